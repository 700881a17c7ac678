#include "tools/figures/props.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/figures/field.h"
#include "tools/figures/paint.h"
#include "tools/figures/shapes.h"

namespace pel::figures {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Collects the pieces of one prop into its mesh "Body", one material per colour name.
class PropBuilder {
public:
    explicit PropBuilder(const std::string& name) {
        mModel.name = name;
        mMesh.name = "Body";
    }

    int material(const std::string& suffix, Vec4 colour, bool unlit = false,
                 std::string texture = {}) {
        const std::string name = mModel.name + "_" + suffix;
        if (int existing = mModel.materialIndex(name); existing >= 0) {
            return existing;
        }
        MaterialDef m;
        m.name = name;
        m.color = colour;
        m.shade = Vec4(Vec3(colour) * Vec3(0.75f, 0.72f, 0.8f), 1);
        m.unlit = unlit;
        m.texture = std::move(texture);
        mModel.materials.push_back(m);
        return static_cast<int>(mModel.materials.size()) - 1;
    }

    // Grid spacings below are multiplied by this (coarser for large, plain items).
    void coarsen(float factor) { mCoarsen = factor; }

    void piece(Field field, Vec3 lo, Vec3 hi, float spacing, int material) {
        spacing *= mCoarsen;
        Part part;
        part.add(std::move(field), 0, {});
        MeshData m = surfaceMesh(part, lo, hi, spacing, material);
        cylinderUvs(m, lo.y, hi.y);
        mMesh.append(m, material);
    }

    // A front-projected piece: UV u by x over [lo.x, hi.x], v by y.
    void frontPiece(Field field, Vec3 lo, Vec3 hi, float spacing, int material) {
        spacing *= mCoarsen;
        Part part;
        part.add(std::move(field), 0, {});
        MeshData m = surfaceMesh(part, lo, hi, spacing, material);
        m.uvs.resize(m.positions.size());
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
            const Vec3 p = m.positions[i];
            m.uvs[i] = {(p.x - lo.x) / (hi.x - lo.x), (hi.y - p.y) / (hi.y - lo.y)};
        }
        mMesh.append(m, material);
    }

    ModelData& model() { return mModel; }

    ModelData finish() {
        mModel.meshes = {std::move(mMesh)};
        return std::move(mModel);
    }

private:
    ModelData mModel;
    MeshData mMesh;
    float mCoarsen = 1;
};

float star(Vec3 p, Vec3 centre, float radius, float thickness) {
    float d = 1e9f;
    for (int i = 0; i < 5; ++i) {
        const float a = kPi / 2 + 2 * kPi * static_cast<float>(i) / 5;
        const Vec3 tip = centre + Vec3(std::cos(a), std::sin(a), 0) * radius;
        d = smoothUnion(d, sdRoundCone(p, centre, tip, radius * 0.38f, thickness), 0.004f);
    }
    return std::max(d, std::abs(p.z - centre.z) - thickness * 2);
}

// The print on a figure box: a gradient in the tint, a window frame and stars; `open`
// greys the window (the figure is out).
render::Image boxPrint(Vec4 tint, bool open) {
    render::Image image = render::Image::filled(128, 256, {255, 255, 255, 255});
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        Vec4 c = glm::mix(tint, Vec4(1), 0.25f + 0.5f * uv.y);
        const bool window = std::abs(uv.x - 0.5f) < 0.36f && uv.y > 0.12f && uv.y < 0.82f;
        if (window) {
            c = open ? Vec4(0.82f, 0.84f, 0.88f, 1)
                     : glm::mix(tint, Vec4(0.15f, 0.1f, 0.2f, 1), 0.55f);
            const float glow = ellipseCover(uv, {0.5f, 0.45f}, {0.25f, 0.3f}, 1.0f);
            if (!open) {
                c = glm::mix(c, Vec4(1, 0.95f, 0.8f, 1), glow * 0.5f);
            }
        }
        const float band = uv.y > 0.86f && uv.y < 0.95f ? 1.0f : 0.0f;
        c = glm::mix(c, Vec4(0.15f, 0.12f, 0.25f, 1), band);
        for (int i = 0; i < 6; ++i) {
            const Vec2 s{0.12f + 0.15f * static_cast<float>(i),
                         0.06f + 0.02f * static_cast<float>(i % 2)};
            c = glm::mix(c, Vec4(1, 0.9f, 0.4f, 1), ellipseCover(uv, s, {0.02f, 0.01f}, 0.5f));
        }
        return c;
    });
    return image;
}

}  // namespace

ModelData buildProp(PropKind kind, const std::string& name, Vec4 tint) {
    PropBuilder b(name);
    const Vec4 white{0.95f, 0.95f, 0.93f, 1};
    const Vec4 metal{0.7f, 0.72f, 0.76f, 1}, dark{0.18f, 0.18f, 0.22f, 1};
    switch (kind) {
        case PropKind::FlowerPot: {
            b.coarsen(1.65f);
            const int pot = b.material("Pot", tint);
            b.piece(
                [](Vec3 p) {
                    const float t = std::clamp(p.y / 0.2f, 0.0f, 1.0f);
                    const float body =
                        sdCylinder(p, {0, 0.1f, 0}, 0.085f + 0.035f * t, 0.1f, 0.01f);
                    return smoothUnion(body, sdTorus(p, {0, 0.2f, 0}, 0.118f, 0.014f), 0.01f);
                },
                {-0.16f, -0.02f, -0.16f}, {0.16f, 0.24f, 0.16f}, 0.008f, pot);
            const int soil = b.material("Soil", {0.3f, 0.2f, 0.12f, 1});
            b.piece(
                [](Vec3 p) {
                    return sdCylinder(p, {0, 0.19f, 0}, 0.11f, 0.008f, 0.004f);
                },
                {-0.13f, 0.17f, -0.13f}, {0.13f, 0.21f, 0.13f}, 0.008f, soil);
            const int leaf = b.material("Leaf", {0.35f, 0.65f, 0.3f, 1});
            b.piece(
                [](Vec3 p) {
                    float d = 1e9f;
                    for (int i = 0; i < 5; ++i) {
                        const float a = 2 * kPi * static_cast<float>(i) / 5 + 0.3f;
                        const Vec3 top{0.06f * std::cos(a),
                                       0.33f + 0.04f * static_cast<float>(i % 3),
                                       0.06f * std::sin(a)};
                        d = std::min(d, sdRoundCone(p, {0, 0.19f, 0}, top, 0.006f, 0.004f));
                        const Vec3 leafC = Vec3(0, 0.25f, 0) + (top - Vec3(0, 0.19f, 0)) * 0.4f +
                                           Vec3(std::cos(a + 1), 0, std::sin(a + 1)) * 0.03f;
                        d = smoothUnion(d, sdEllipsoid(p, leafC, {0.03f, 0.008f, 0.03f}), 0.01f);
                    }
                    return d;
                },
                {-0.14f, 0.17f, -0.14f}, {0.14f, 0.42f, 0.14f}, 0.006f, leaf);
            const int petal = b.material("Petal", {1.0f, 0.75f, 0.85f, 1});
            const int heart = b.material("Heart", {1.0f, 0.85f, 0.3f, 1});
            for (int i = 0; i < 5; ++i) {
                const float a = 2 * kPi * static_cast<float>(i) / 5 + 0.3f;
                const Vec3 c{0.06f * std::cos(a), 0.335f + 0.04f * static_cast<float>(i % 3),
                             0.06f * std::sin(a)};
                b.piece(
                    [=](Vec3 p) {
                        float d = 1e9f;
                        for (int k = 0; k < 6; ++k) {
                            const float pa = 2 * kPi * static_cast<float>(k) / 6;
                            d = smoothUnion(
                                d,
                                sdEllipsoid(p, c + Vec3(std::cos(pa), 0, std::sin(pa)) * 0.02f,
                                            {0.016f, 0.006f, 0.016f}),
                                0.006f);
                        }
                        return d;
                    },
                    c - Vec3(0.05f), c + Vec3(0.05f), 0.005f, petal);
                b.piece([=](Vec3 p) { return sdSphere(p, c + Vec3(0, 0.004f, 0), 0.009f); },
                        c - Vec3(0.02f), c + Vec3(0.02f), 0.004f, heart);
            }
            break;
        }
        case PropKind::Chair: {
            b.coarsen(2.00f);
            const int m = b.material("Wood", tint);
            b.piece(
                [](Vec3 p) {
                    float d = sdRoundBox(p, {0, 0.44f, 0}, {0.21f, 0.025f, 0.2f}, 0.015f);
                    for (float x : {-0.17f, 0.17f}) {
                        for (float z : {-0.16f, 0.16f}) {
                            d = smoothUnion(d,
                                            sdRoundCone(p, {x * 1.08f, 0, z * 1.08f}, {x, 0.43f, z},
                                                        0.018f, 0.022f),
                                            0.01f);
                        }
                        d = smoothUnion(d,
                                        sdRoundCone(p, {x, 0.44f, -0.17f},
                                                    {x * 1.05f, 0.92f, -0.21f}, 0.02f, 0.018f),
                                        0.01f);
                    }
                    d = smoothUnion(
                        d, sdRoundBox(p, {0, 0.84f, -0.2f}, {0.19f, 0.06f, 0.015f}, 0.012f), 0.01f);
                    for (float x : {-0.08f, 0.0f, 0.08f}) {
                        d = smoothUnion(
                            d, sdRoundCone(p, {x, 0.46f, -0.18f}, {x, 0.8f, -0.2f}, 0.012f, 0.012f),
                            0.008f);
                    }
                    return d;
                },
                {-0.26f, -0.02f, -0.26f}, {0.26f, 0.96f, 0.25f}, 0.011f, m);
            const int cushion = b.material("Cushion", {0.85f, 0.35f, 0.4f, 1});
            b.piece(
                [](Vec3 p) {
                    return sdRoundBox(p, {0, 0.485f, 0.01f}, {0.18f, 0.025f, 0.17f}, 0.022f);
                },
                {-0.22f, 0.44f, -0.2f}, {0.22f, 0.53f, 0.22f}, 0.009f, cushion);
            break;
        }
        case PropKind::Lamp: {
            b.coarsen(1.90f);
            const int m = b.material("Metal", metal);
            b.piece(
                [](Vec3 p) {
                    float d = sdCylinder(p, {0, 0.015f, 0}, 0.1f, 0.015f, 0.008f);
                    d = smoothUnion(d, sdRoundCone(p, {0, 0.02f, 0}, {0, 0.42f, 0}, 0.014f, 0.009f),
                                    0.02f);
                    return d;
                },
                {-0.12f, -0.02f, -0.12f}, {0.12f, 0.44f, 0.12f}, 0.007f, m);
            const int shade = b.material("Shade", tint);
            b.piece(
                [](Vec3 p) {
                    const float t = std::clamp((0.62f - p.y) / 0.2f, 0.0f, 1.0f);
                    const float r = 0.07f + 0.08f * t;
                    const float rho = std::sqrt(p.x * p.x + p.z * p.z);
                    // A closed drum: a thin shell is finer than the grid.
                    return std::max((rho - r) * 0.9f, std::abs(p.y - 0.52f) - 0.1f);
                },
                {-0.18f, 0.4f, -0.18f}, {0.18f, 0.64f, 0.18f}, 0.008f, shade);
            const int bulb = b.material("Bulb", {1.0f, 0.95f, 0.7f, 1}, true);
            b.piece(
                [](Vec3 p) {
                    return sdSphere(p, {0, 0.46f, 0}, 0.04f);
                },
                {-0.05f, 0.41f, -0.05f}, {0.05f, 0.51f, 0.05f}, 0.006f, bulb);
            break;
        }
        case PropKind::OrnamentPlate: {
            b.coarsen(2.20f);
            const int m = b.material("Base", tint);
            b.piece(
                [](Vec3 p) {
                    const float disc = sdCylinder(p, {0, 0.03f, 0}, 0.34f, 0.03f, 0.012f);
                    return smoothUnion(disc, sdTorus(p, {0, 0.055f, 0}, 0.33f, 0.012f), 0.01f);
                },
                {-0.37f, -0.02f, -0.37f}, {0.37f, 0.09f, 0.37f}, 0.012f, m);
            const int top = b.material("Top", white);
            b.piece(
                [](Vec3 p) {
                    return sdCylinder(p, {0, 0.062f, 0}, 0.3f, 0.004f, 0.002f);
                },
                {-0.32f, 0.05f, -0.32f}, {0.32f, 0.075f, 0.32f}, 0.01f, top);
            break;
        }
        case PropKind::Hat: {
            b.coarsen(1.90f);
            const int m = b.material("Felt", tint);
            b.piece(
                [](Vec3 p) {
                    const float brim = sdCylinder(p, {0, 0.008f, 0}, 0.2f, 0.006f, 0.005f);
                    const float t = std::clamp(p.y / 0.3f, 0.0f, 1.0f);
                    const Vec3 bent = p - Vec3(0, 0, -0.08f * t * t);
                    const float cone = sdRoundCone(bent, {0, 0.0f, 0}, {0, 0.3f, 0}, 0.11f, 0.01f);
                    return smoothUnion(brim, cone, 0.02f);
                },
                {-0.22f, -0.02f, -0.22f}, {0.22f, 0.33f, 0.22f}, 0.008f, m);
            const int band = b.material("Band", {1.0f, 0.85f, 0.35f, 1});
            b.piece(
                [](Vec3 p) {
                    return std::min(sdTorus(p, {0, 0.035f, 0}, 0.1f, 0.012f),
                                    star(p, {0.0f, 0.07f, 0.105f}, 0.03f, 0.004f));
                },
                {-0.14f, 0.0f, -0.14f}, {0.14f, 0.11f, 0.13f}, 0.004f, band);
            break;
        }
        case PropKind::Wand: {
            b.coarsen(1.50f);
            const int m = b.material("Stick", white);
            b.piece(
                [](Vec3 p) {
                    return sdRoundCone(p, {0, 0, 0}, {0, 0.32f, 0}, 0.009f, 0.006f);
                },
                {-0.02f, -0.02f, -0.02f}, {0.02f, 0.34f, 0.02f}, 0.003f, m);
            const int s = b.material("Star", tint);
            b.piece(
                [](Vec3 p) {
                    return star(p, {0, 0.37f, 0}, 0.055f, 0.006f);
                },
                {-0.07f, 0.3f, -0.03f}, {0.07f, 0.44f, 0.03f}, 0.003f, s);
            break;
        }
        case PropKind::Bag: {
            b.coarsen(1.45f);
            const int m = b.material("Leather", tint);
            b.piece(
                [](Vec3 p) {
                    const float body = sdRoundBox(p, {0, 0.08f, 0}, {0.1f, 0.08f, 0.035f}, 0.025f);
                    const float flap =
                        sdRoundBox(p, {0, 0.13f, 0.035f}, {0.095f, 0.035f, 0.006f}, 0.005f);
                    const Vec3 q = p - Vec3(0, 0.16f, 0);
                    const float strap =
                        std::max(std::abs(std::sqrt(q.x * q.x + q.y * q.y) - 0.11f) - 0.008f,
                                 std::abs(q.z) - 0.01f);
                    return std::min({body, flap, std::max(strap, -q.y)});
                },
                {-0.14f, -0.02f, -0.06f}, {0.14f, 0.3f, 0.06f}, 0.006f, m);
            const int clasp = b.material("Clasp", {1.0f, 0.85f, 0.35f, 1});
            b.piece(
                [](Vec3 p) {
                    return sdSphere(p, {0, 0.115f, 0.045f}, 0.012f);
                },
                {-0.02f, 0.09f, 0.02f}, {0.02f, 0.14f, 0.07f}, 0.003f, clasp);
            break;
        }
        case PropKind::SprayStand: {
            b.coarsen(1.70f);
            const int m = b.material("Stand", tint);
            b.piece(
                [](Vec3 p) {
                    float d = sdRoundBox(p, {0, 0.04f, 0}, {0.3f, 0.04f, 0.08f}, 0.015f);
                    for (int i = 0; i < 5; ++i) {
                        d = smoothSubtract(
                            d, sdCylinder(p, {-0.24f + 0.12f * i, 0.07f, 0}, 0.045f, 0.04f, 0.005f),
                            0.006f);
                    }
                    return d;
                },
                {-0.33f, -0.02f, -0.11f}, {0.33f, 0.1f, 0.11f}, 0.008f, m);
            break;
        }
        case PropKind::StillCamera: {
            b.coarsen(1.40f);
            const int body = b.material("Body", dark);
            b.piece(
                [](Vec3 p) {
                    float d = sdRoundBox(p, {0, 0.05f, 0}, {0.07f, 0.045f, 0.03f}, 0.012f);
                    d = smoothUnion(
                        d, sdRoundBox(p, {-0.03f, 0.1f, 0}, {0.02f, 0.01f, 0.02f}, 0.005f), 0.006f);
                    return d;
                },
                {-0.09f, -0.01f, -0.05f}, {0.09f, 0.13f, 0.05f}, 0.004f, body);
            const int lens = b.material("Lens", metal);
            b.piece(
                [](Vec3 p) {
                    const Vec3 q{p.x, p.z - 0.04f, p.y - 0.05f};
                    return std::max(sdCylinder(q, {0, 0, 0}, 0.028f, 0.018f, 0.004f),
                                    -sdCylinder(q, {0, 0.018f, 0}, 0.018f, 0.006f, 0));
                },
                {-0.04f, 0.01f, 0.0f}, {0.04f, 0.09f, 0.07f}, 0.003f, lens);
            const int button = b.material("Button", {0.9f, 0.25f, 0.25f, 1});
            b.piece(
                [](Vec3 p) {
                    return sdCylinder(p, {0.045f, 0.098f, 0}, 0.01f, 0.005f, 0.002f);
                },
                {0.03f, 0.085f, -0.015f}, {0.06f, 0.11f, 0.015f}, 0.0025f, button);
            break;
        }
        case PropKind::WireNet: {
            const int frame = b.material("Frame", tint);
            b.piece(
                [](Vec3 p) {
                    const float outer = sdRoundBox(p, {0, 0.5f, 0}, {0.6f, 0.42f, 0.015f}, 0.01f);
                    const float inner = sdRoundBox(p, {0, 0.5f, 0}, {0.57f, 0.39f, 0.05f}, 0.005f);
                    float d = std::max(outer, -inner);
                    for (float x : {-0.5f, 0.5f}) {
                        d = std::min(d, sdRoundCone(p, {x, 0, 0}, {x, 0.1f, 0}, 0.02f, 0.016f));
                        d = std::min(d,
                                     sdRoundBox(p, {x, 0.01f, 0}, {0.05f, 0.01f, 0.12f}, 0.006f));
                    }
                    return d;
                },
                {-0.64f, -0.02f, -0.14f}, {0.64f, 0.95f, 0.14f}, 0.009f, frame);
            const int wire = b.material("Wire", metal);
            b.piece(
                [](Vec3 p) {
                    const float cell = 0.133f;
                    const float gx = std::abs(std::remainder(p.x, cell));
                    const float gy = std::abs(std::remainder(p.y - 0.5f, cell));
                    const float wires =
                        std::min(std::sqrt(gx * gx + p.z * p.z), std::sqrt(gy * gy + p.z * p.z)) -
                        0.007f;
                    return std::max(wires, sdRoundBox(p, {0, 0.5f, 0}, {0.58f, 0.4f, 0.02f}, 0));
                },
                {-0.6f, 0.09f, -0.02f}, {0.6f, 0.91f, 0.02f}, 0.011f, wire);
            break;
        }
        case PropKind::DestroyBox: {
            b.coarsen(2.20f);
            const int m = b.material("Bin", tint);
            b.piece(
                [](Vec3 p) {
                    const float outer = sdRoundBox(p, {0, 0.18f, 0}, {0.16f, 0.18f, 0.16f}, 0.02f);
                    const float inner =
                        sdRoundBox(p, {0, 0.22f, 0}, {0.145f, 0.18f, 0.145f}, 0.015f);
                    return smoothUnion(std::max(outer, -inner),
                                       sdTorus(p, {0, 0.36f, 0}, 0.155f, 0.01f), 0.01f);
                },
                {-0.19f, -0.02f, -0.19f}, {0.19f, 0.39f, 0.19f}, 0.009f, m);
            const int mark = b.material("Mark", white, true);
            b.piece(
                [](Vec3 p) {
                    const float a = sdRoundCone(p, {-0.06f, 0.12f, 0.166f}, {0.06f, 0.26f, 0.166f},
                                                0.014f, 0.014f);
                    const float c = sdRoundCone(p, {0.06f, 0.12f, 0.166f}, {-0.06f, 0.26f, 0.166f},
                                                0.014f, 0.014f);
                    return std::max(std::min(a, c), std::abs(p.z - 0.166f) - 0.006f);
                },
                {-0.09f, 0.09f, 0.14f}, {0.09f, 0.29f, 0.19f}, 0.0016f, mark);
            break;
        }
        case PropKind::ItemBox: {
            b.coarsen(2.40f);
            const int m = b.material("Case", tint);
            b.piece(
                [](Vec3 p) {
                    float d = sdRoundBox(p, {0, 0.3f, 0}, {0.42f, 0.3f, 0.2f}, 0.03f);
                    for (float z : {0.2f, -0.2f}) {  // the two faces, each recessed for its buttons
                        d = smoothSubtract(
                            d, sdRoundBox(p, {0, 0.3f, z}, {0.37f, 0.25f, 0.02f}, 0.01f), 0.01f);
                    }
                    return d;
                },
                {-0.46f, -0.02f, -0.24f}, {0.46f, 0.63f, 0.24f}, 0.012f, m);
            const int slot = b.material("Slot", white);
            b.piece(
                [](Vec3 p) {
                    float d = 1e9f;
                    for (float z : {0.19f, -0.19f}) {
                        for (int i = 0; i < 9; ++i) {
                            const Vec3 c{-0.24f + 0.24f * static_cast<float>(i % 3),
                                         0.46f - 0.16f * static_cast<float>(i / 3), z};
                            d = std::min(d, sdRoundBox(p, c, {0.09f, 0.06f, 0.008f}, 0.006f));
                        }
                    }
                    return d;
                },
                {-0.36f, 0.08f, -0.21f}, {0.36f, 0.55f, 0.21f}, 0.008f, slot);
            break;
        }
        case PropKind::FigureBox: {
            for (bool open : {false, true}) {
                const std::string image = name + (open ? "_out" : "_in");
                b.model().images.push_back({image, pngBytes(boxPrint(tint, open))});
            }
            const int m = b.material("In", Vec4(1), false, name + "_in");
            b.material("Out", Vec4(1), false, name + "_out");
            b.frontPiece(
                [](Vec3 p) {
                    return sdRoundBox(p, {0, 0.875f, 0}, {0.36f, 0.875f, 0.25f}, 0.02f);
                },
                {-0.38f, -0.02f, -0.27f}, {0.38f, 1.77f, 0.27f}, 0.03f, m);
            break;
        }
    }
    return b.finish();
}

ModelData buildSticker(const std::string& name, const std::string& shape, Vec4 colour) {
    ModelData model;
    model.name = name;
    const std::string imageName = name + "_image";
    render::Image image = render::Image::filled(128, 128, {0, 0, 0, 0});
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        const Vec2 q = (uv - Vec2(0.5f)) * 2.0f;
        float d;  // negative inside the shape, in units of the half size
        if (shape == "heart") {
            // Inigo Quilez's heart, tip down.
            const Vec2 h{std::abs(q.x) * 0.6f, (0.75f - q.y) * 0.6f};
            if (h.x + h.y > 1) {
                d = glm::length(h - Vec2(0.25f, 0.75f)) - std::sqrt(2.0f) / 4;
            } else {
                const Vec2 toTop = h - Vec2(0, 1);
                const Vec2 toMid = h - Vec2(0.5f * std::max(h.x + h.y, 0.0f));
                d = std::sqrt(std::min(glm::dot(toTop, toTop), glm::dot(toMid, toMid))) *
                    (h.x > h.y ? 1.0f : -1.0f);
            }
            d /= 0.6f;
        } else {
            const float a = std::atan2(q.y, q.x) + kPi / 2;
            const float k = std::cos(std::remainder(a, 2 * kPi / 5));
            d = glm::length(q) - (0.45f + 0.45f * std::pow(k, 8.0f));
        }
        const float edge = std::clamp(0.5f - d * 40.0f, 0.0f, 1.0f);
        const float fill = std::clamp(0.5f - (d + 0.1f) * 40.0f, 0.0f, 1.0f);
        const Vec4 c = glm::mix(Vec4(1), colour, fill);
        return Vec4(Vec3(c) * edge, edge);
    });
    model.images.push_back({imageName, pngBytes(image)});
    MaterialDef m;
    m.name = name + "_Sticker";
    m.texture = imageName;
    m.unlit = true;
    m.blend = true;
    model.materials.push_back(m);
    MeshData quad;
    quad.name = "Body";
    const float s = 0.04f;
    quad.positions = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    quad.normals.assign(4, Vec3(0, 0, 1));
    quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    quad.primitives.push_back({{0, 1, 2, 0, 2, 3}, 0});
    model.meshes.push_back(std::move(quad));
    return model;
}

}  // namespace pel::figures
