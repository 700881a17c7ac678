/*
 * Builds ready-to-use models for props, a figure's retail box and stickers, each as a ModelData
 * with one mesh named "Body". Most props are written as distance fields: buildProp picks
 * materials, hands each field with its bounds and grid spacing to PropBuilder, and the builder
 * appends the resulting triangles to the shared mesh until finish() gives the model away. The item
 * box instead sweeps profiles round an outline, and the figure box and sticker are plain quads
 * with pictures painted in memory. Materials are referred to by their index in the model's list,
 * so the order in which they are added matters throughout.
 */
#include "tools/figures/props.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/figures/field.h"
#include "tools/figures/light_box.h"
#include "tools/figures/paint.h"
#include "tools/figures/shapes.h"

namespace pel::figures {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Collects the pieces of one prop into its mesh "Body", one material per colour name.
class PropBuilder {
public:
    // The model's name has to be set before the first material() call, because every material name
    // is built from it.
    explicit PropBuilder(const std::string& name) {
        mModel.name = name;
        mMesh.name = "Body";
    }

    // Asking again for a suffix gives back the index of the first material with that name; the
    // colour, unlit flag and texture of the later call are then ignored. Two materials that should
    // differ need different suffixes, even within one prop.
    int material(const std::string& suffix, Vec4 colour, bool unlit = false,
                 std::string texture = {}) {
        const std::string name = mModel.name + "_" + suffix;
        if (int existing = mModel.materialIndex(name); existing >= 0) {
            return existing;
        }
        MaterialDef m;
        m.name = name;
        m.color = colour;
        // The shaded tone is the colour darkened unevenly, blue the least, so shadows turn
        // slightly cool. A colour of (0.95, 0.95, 0.93) gives about (0.71, 0.68, 0.74). Alpha is
        // set to 1 whatever the colour's own alpha is.
        m.shade = Vec4(Vec3(colour) * Vec3(0.75f, 0.72f, 0.8f), 1);
        m.unlit = unlit;
        m.texture = std::move(texture);
        mModel.materials.push_back(m);
        // Materials are only ever appended here, so an index handed out earlier stays valid for
        // the builder's lifetime.
        return static_cast<int>(mModel.materials.size()) - 1;
    }

    // Grid spacings below are multiplied by this (coarser for large, plain items).
    void coarsen(float factor) { mCoarsen = factor; }

    void piece(Field field, Vec3 lo, Vec3 hi, float spacing, int material) {
        // The factor in force at the time of the call counts, so coarsen() has to come before the
        // pieces it should affect. For the flower pot, 0.008 times 1.65 gives a grid of 0.0132.
        spacing *= mCoarsen;
        Part part;
        part.add(std::move(field), 0, {});
        MeshData m = surfaceMesh(part, lo, hi, spacing, material);
        // The bounds do double duty: they limit the grid and also set the height range of the UVs.
        // Widening lo.y or hi.y for more margin therefore shifts the texture coordinates too.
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

    // A piece made as a mesh: UVs around the y axis over [y0, y1].
    void mesh(MeshData m, float y0, float y1, int material) {
        // The range is passed in rather than taken from the mesh, so that several meshes stacked
        // into one object can share a single run of v, as the item box's parts do with 0 to rim.
        cylinderUvs(m, y0, y1);
        mMesh.append(m, material);
    }

    ModelData& model() { return mModel; }

    ModelData finish() {
        // Empties the builder: both the mesh and the model are moved out, so nothing may be added
        // afterwards. The explicit move on the return is needed because mModel is a member, which
        // would otherwise be copied.
        mModel.meshes = {std::move(mMesh)};
        return std::move(mModel);
    }

private:
    ModelData mModel;
    MeshData mMesh;
    // Stays at 1 for a kind that never calls coarsen(), such as the wire net, whose spacings are
    // then used as written.
    float mCoarsen = 1;
};

// A five-pointed star facing along z: five tapering arms run from the centre to tips 72 degrees
// apart, the first straight up. Each arm is 0.38 of the radius thick at the centre and `thickness`
// at its tip, so the star reaches slightly beyond `radius`; bounds must allow for that.
float star(Vec3 p, Vec3 centre, float radius, float thickness) {
    float d = 1e9f;
    for (int i = 0; i < 5; ++i) {
        const float a = kPi / 2 + 2 * kPi * static_cast<float>(i) / 5;
        const Vec3 tip = centre + Vec3(std::cos(a), std::sin(a), 0) * radius;
        d = smoothUnion(d, sdRoundCone(p, centre, tip, radius * 0.38f, thickness), 0.004f);
    }
    // The fat middle of the arms would bulge forwards, so the shape is cut to a slab. With the
    // wand's thickness of 0.006 the star ends 0.012 before and behind its centre.
    return std::max(d, std::abs(p.z - centre.z) - thickness * 2);
}

// A point of a profile swept around a rounded rectangle: `out` beyond the rectangle's outline
// (negative inside), height y, and its normal in that (out, up) plane.
struct ProfilePoint {
    float out;
    float y;
    Vec2 normal;
};

// A round stretch of a profile: the arc around `centre` from angle `from` to `to` (radians of
// the normal, 0 pointing out, pi / 2 up).
void profileArc(std::vector<ProfilePoint>& profile, Vec2 centre, float radius, float from, float to,
                int steps) {
    // Both ends are included, giving steps + 1 points, so `steps` must be at least 1. The plinth's
    // lower edge, centre (-0.008, 0.008) and radius 0.008 from -pi / 2 to 0, starts underneath at
    // (-0.008, 0) and ends on the outside at (0, 0.008).
    for (int i = 0; i <= steps; ++i) {
        const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
        const Vec2 n{std::cos(a), std::sin(a)};
        profile.push_back({centre.x + n.x * radius, centre.y + n.y * radius, n});
    }
}

// The outline of a rounded rectangle of half size `half` and corner radius `corner` around the y
// axis: each point's corner centre and outward direction (x, z), in turn from +x towards +z, the
// last point the first one's neighbour.
struct Outline {
    std::vector<Vec2> centres;
    std::vector<Vec2> normals;
    float corner;
    Vec3 at(std::size_t i, float out, float y) const {
        // Moving along the normal from the corner centre changes the corner's radius, not its
        // centre, so outlines at different `out` stay parallel. `out` must stay above -corner or
        // the points cross over their centres: the item box's corner of 0.06 with out = -0.038
        // still leaves a radius of 0.022.
        const Vec2 p = centres[i] + normals[i] * (corner + out);
        return {p.x, y, p.y};
    }
};

Outline roundedOutline(Vec2 half, float corner, int cornerSteps) {
    Outline o{{}, {}, corner};
    // Quarter k covers the angles from k to k + 1 times 90 degrees, and the signs pick the
    // matching corner: (+, +), (-, +), (-, -), (+, -). The corner must not be larger than either
    // half size, or the centres change sides.
    for (int k = 0; k < 4; ++k) {
        const Vec2 centre{(k == 0 || k == 3 ? 1.0f : -1.0f) * (half.x - corner),
                          (k < 2 ? 1.0f : -1.0f) * (half.y - corner)};
        for (int i = 0; i <= cornerSteps; ++i) {
            // The end of one quarter and the start of the next have the same normal but different
            // centres, so the gap between them is the straight side and needs no points of its
            // own. Eight steps per corner give 4 * 9 = 36 points.
            const float a =
                kPi / 2 *
                (static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(cornerSteps));
            o.centres.push_back(centre);
            o.normals.push_back({std::cos(a), std::sin(a)});
        }
    }
    return o;
}

// A profile swept once around the outline, facing out where the profile runs up its outside; a
// point repeated with another normal makes a crease.
MeshData sweep(const Outline& outline, const std::vector<ProfilePoint>& profile) {
    MeshData m;
    const std::size_t ring = outline.centres.size();
    for (std::size_t i = 0; i < ring; ++i) {
        for (const ProfilePoint& q : profile) {
            // Vertices are stored column by column: profile point j at outline point i has index i
            // * rows + j, which the index arithmetic further down relies on.
            m.positions.push_back(outline.at(i, q.out, q.y));
            // The profile's normal lies in the (out, up) plane. Its out part is turned into the
            // outline's direction and its up part becomes y, so a normal of (0, 1) points straight
            // up at every outline point.
            const Vec2 n = outline.normals[i] * q.normal.x;
            m.normals.push_back(glm::normalize(Vec3(n.x, q.normal.y, n.y)));
        }
    }
    Primitive strip;
    const auto rows = static_cast<std::uint32_t>(profile.size());
    for (std::uint32_t i = 0; i < ring; ++i) {
        // The last column connects back to the first, closing the ring without a doubled seam
        // column.
        const std::uint32_t next = (i + 1) % static_cast<std::uint32_t>(ring);
        for (std::uint32_t j = 0; j + 1 < rows; ++j) {
            // Two points in the same place enclose no area and exist only to change the normal, so
            // no triangles are made between them. The comparison is exact, so a repeated point
            // must carry identical numbers.
            if (profile[j].out == profile[j + 1].out && profile[j].y == profile[j + 1].y) {
                continue;
            }
            // a and b lie on this column, b further along the profile, and d and c beside them on
            // the next. At the +x side, b is above a and d lies towards +z, so triangle a, b, c
            // faces +x, outwards. A profile run the other way would turn the surface inside out.
            const std::uint32_t a = i * rows + j, b = a + 1, c = next * rows + j + 1,
                                d = next * rows + j;
            for (std::uint32_t v : {a, b, c, a, c, d}) {
                strip.indices.push_back(v);
            }
        }
    }
    m.primitives.push_back(std::move(strip));
    return m;
}

// The flat face inside the outline at `out`, height y, facing up or down.
MeshData cap(const Outline& outline, float out, float y, bool up) {
    MeshData m;
    const Vec3 normal{0, up ? 1.0f : -1.0f, 0};
    // The centre is vertex 0 and the outline follows from index 1. A fan from the middle covers
    // the face without overlaps because a rounded rectangle is convex.
    m.positions.push_back({0, y, 0});
    for (std::size_t i = 0; i < outline.centres.size(); ++i) {
        m.positions.push_back(outline.at(i, out, y));
    }
    // The cap has vertices of its own instead of sharing those of the wall it meets, which keeps
    // the edge between them sharp in the shading.
    m.normals.assign(m.positions.size(), normal);
    Primitive fan;
    const auto ring = static_cast<std::uint32_t>(outline.centres.size());
    for (std::uint32_t i = 0; i < ring; ++i) {
        const std::uint32_t a = 1 + i, b = 1 + (i + 1) % ring;
        // The outline turns from +x towards +z, so centre, b, a faces up and centre, a, b faces
        // down.
        for (std::uint32_t v : {0u, up ? b : a, up ? a : b}) {
            fan.indices.push_back(v);
        }
    }
    m.primitives.push_back(std::move(fan));
    return m;
}

// Box sizes: half width and depth, height, card thickness, and the window in the front.
constexpr float kBoxX = 0.36f, kBoxZ = 0.25f, kBoxY = 1.75f, kCard = 0.012f;
// The window leaves a sill of 0.33 below and a head of 0.22 above in a front 1.75 high. These
// numbers steer both the cut-out in the mesh and the backdrop in the print, so the two stay
// aligned when they change.
constexpr float kWindowX = 0.25f, kWindowY0 = 0.33f, kWindowY1 = 1.53f;
// The print covers the front, seen straight on: u by x over [-kPrintX, kPrintX], v by y over
// [0, kBoxY] from the top.
constexpr float kPrintX = 0.37f;

// Depth is ignored, so the insert behind the window shows the same part of the picture as the
// front would there. It also means that a side wall, with its constant x, stretches a single
// column of the print across its depth.
Vec2 printUv(Vec3 p) {
    // kPrintX is a little more than kBoxX, so the front's left edge at x = -0.36 has u = 0.01 /
    // 0.74, about 0.014, just inside the picture. The window's top left corner (-0.25, 1.53) lands
    // at about (0.162, 0.126).
    return {(p.x + kPrintX) / (2 * kPrintX), 1 - p.y / kBoxY};
}

// Adds the quad a, b, c, d (counter-clockwise seen from its front) with the front print's UVs.
void addQuad(MeshData& mesh, std::vector<std::uint32_t>& indices, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    // Taken before the corners are pushed, so the indices point at this quad's own vertices in a
    // mesh that many faces share.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    // The normal follows from the corner order, so a quad given clockwise would be lit as well as
    // wound the wrong way. The quad must have an area, or there is no direction to normalize.
    const Vec3 n = glm::normalize(glm::cross(b - a, d - a));
    for (Vec3 p : {a, b, c, d}) {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        mesh.uvs.push_back(printUv(p));
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
        indices.push_back(base + i);
    }
}

// An axis-aligned face of the box: the rectangle [lo, hi] in the plane `axis` = at, facing
// `sign` along that axis.
void addFace(MeshData& mesh, std::vector<std::uint32_t>& indices, int axis, float at, float sign,
             Vec2 lo, Vec2 hi) {
    // The two in-plane axes follow in cyclic order, so u cross v points along +axis. This decides
    // how `lo` and `hi` are read: (y, z) for a side wall, (z, x) for top and bottom, and (x, y)
    // for front and back.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    auto corner = [&](float cu, float cv) {
        Vec3 p(0);
        p[axis] = at;
        p[u] = cu;
        p[v] = cv;
        return p;
    };
    const Vec3 a = corner(lo.x, lo.y), b = corner(hi.x, lo.y), c = corner(hi.x, hi.y),
               d = corner(lo.x, hi.y);
    // The corners run counter-clockwise as seen from the positive side. For a face that looks the
    // other way they are passed in reverse, which flips winding and normal together.
    if (sign > 0) {
        addQuad(mesh, indices, a, b, c, d);
    } else {
        addQuad(mesh, indices, a, d, c, b);
    }
}

// The colour a material shows in a print: a textured lit material (the face) as the skin, a
// textured unlit one (eyes, lines) as the line colour.
Vec3 printColour(const ModelData& model, const MaterialDef& m) {
    if (m.texture.empty()) {
        return Vec3(m.color);
    }
    if (m.unlit) {
        return {0.25f, 0.18f, 0.22f};
    }
    // The skin is found by its name, the model's name followed by "_Skin". A model without such a
    // material gets a white face in the print.
    const int skin = model.materialIndex(model.name + "_Skin");
    return skin >= 0 ? Vec3(model.materials[static_cast<std::size_t>(skin)].color) : Vec3(1);
}

// A flat-shaded front view of the model at rest over the pixel rectangle [lo, hi), fitted
// whole; nearer surfaces cover farther ones.
void printModel(render::Image& image, glm::ivec2 lo, glm::ivec2 hi, const ModelData& model) {
    // The bounds start inside out so that the first vertex sets both. Mesh offsets are included
    // here and again when drawing; leaving them out in one place would push parts out of the
    // frame.
    Vec3 min(1e9f), max(-1e9f);
    for (const MeshData& mesh : model.meshes) {
        for (Vec3 p : mesh.positions) {
            min = glm::min(min, p + mesh.offset);
            max = glm::max(max, p + mesh.offset);
        }
    }
    const Vec2 room = Vec2(hi - lo);
    // The tighter of the two directions decides, and 0.94 leaves about 3 percent free at either
    // end of it. A figure 0.5 wide and 1.6 tall in 173 by 351 pixels is limited by its height:
    // 0.94 * 351 / 1.6 is about 206 pixels per unit.
    const float scale = 0.94f * std::min(room.x / (max.x - min.x), room.y / (max.y - min.y));
    const Vec2 centre = Vec2(lo) + room * 0.5f;
    auto toPixel = [&](Vec3 p) {
        // Picture rows grow downwards, so y is negated. z is kept in model units because it serves
        // only to compare depths.
        return Vec3(centre.x + (p.x - (min.x + max.x) * 0.5f) * scale,
                    centre.y - (p.y - (min.y + max.y) * 0.5f) * scale, p.z);
    };
    // The viewer is on the +z side, so a larger z is nearer and the buffer starts far below any
    // real depth. It covers the whole image, not just the rectangle, so that it can be indexed by
    // picture coordinates.
    std::vector<float> depth(static_cast<std::size_t>(image.width * image.height), -1e9f);
    for (const MeshData& mesh : model.meshes) {
        for (const Primitive& prim : mesh.primitives) {
            const Vec3 colour =
                printColour(model, model.materials[static_cast<std::size_t>(prim.material)]);
            for (std::size_t t = 0; t + 2 < prim.indices.size(); t += 3) {
                Vec3 w[3], s[3];
                for (int k = 0; k < 3; ++k) {
                    w[k] =
                        mesh.positions[prim.indices[t + static_cast<std::size_t>(k)]] + mesh.offset;
                    s[k] = toPixel(w[k]);
                }
                // Twice the triangle's signed area in pixels. The sign depends on which way the
                // triangle faces, and dividing by it later makes the weights positive inside
                // either way, so both sides of a surface are drawn.
                const float area =
                    (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
                // Triangles seen edge-on cover no pixels and would lead to a division by zero in
                // the weights.
                if (std::abs(area) < 1e-6f) {
                    continue;
                }
                // Taken from the model positions, not the pixel ones, whose flipped y and
                // different scale would give a wrong direction.
                const Vec3 n = glm::normalize(glm::cross(w[1] - w[0], w[2] - w[0]));
                // Brightness runs from 0.55 for surfaces turned away from the light to 1 for those
                // facing it. A surface looking straight at the viewer gets about 0.94.
                const float light =
                    0.55f +
                    0.45f * std::max(glm::dot(n, glm::normalize(Vec3(-0.3f, 0.5f, 1))), 0.0f);
                const render::Rgba8 pixel{
                    static_cast<std::uint8_t>(std::min(colour.r * light, 1.0f) * 255),
                    static_cast<std::uint8_t>(std::min(colour.g * light, 1.0f) * 255),
                    static_cast<std::uint8_t>(std::min(colour.b * light, 1.0f) * 255), 255};
                // The triangle's bounding box is cut to the target rectangle, which keeps the
                // figure within the window and the writes within the picture. The loops include
                // their upper ends, hence hi - 1.
                const int x0 = std::max(lo.x, static_cast<int>(std::min({s[0].x, s[1].x, s[2].x})));
                const int x1 =
                    std::min(hi.x - 1, static_cast<int>(std::max({s[0].x, s[1].x, s[2].x})));
                const int y0 = std::max(lo.y, static_cast<int>(std::min({s[0].y, s[1].y, s[2].y})));
                const int y1 =
                    std::min(hi.y - 1, static_cast<int>(std::max({s[0].y, s[1].y, s[2].y})));
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x) {
                        // Sampling at the pixel's centre decides coverage, so neighbouring
                        // triangles meet without a systematic half-pixel shift.
                        const Vec2 q(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                        // The weights say how close the pixel is to each corner and add up to 1.
                        // They serve twice: a negative one means the pixel is outside, and
                        // together they blend the corners' depths.
                        const float b0 =
                            ((s[1].x - q.x) * (s[2].y - q.y) - (s[2].x - q.x) * (s[1].y - q.y)) /
                            area;
                        const float b1 =
                            ((s[2].x - q.x) * (s[0].y - q.y) - (s[0].x - q.x) * (s[2].y - q.y)) /
                            area;
                        const float b2 = 1 - b0 - b1;
                        if (b0 < 0 || b1 < 0 || b2 < 0) {
                            continue;
                        }
                        const float z = b0 * s[0].z + b1 * s[1].z + b2 * s[2].z;
                        float& nearest = depth[static_cast<std::size_t>(y * image.width + x)];
                        // At equal depth the pixel already drawn stays. This settles pixels on an
                        // edge shared by two triangles, which pass the inside test for both.
                        if (z > nearest) {
                            nearest = z;
                            image.setPixel(x, y, pixel);
                        }
                    }
                }
            }
        }
    }
}

// The print on a figure box: a gradient in the tint with stars and a name band, and in the
// window's part a backdrop with a glow; `figure`, when given, is printed on the backdrop.
render::Image boxPrint(Vec4 tint, const ModelData* figure) {
    render::Image image = render::Image::filled(256, 512, {255, 255, 255, 255});
    // v runs down from the top, so the window's upper edge kWindowY1 gives the smaller v and
    // belongs to windowLo.
    const Vec2 windowLo = printUv({-kWindowX, kWindowY1, 0}),
               windowHi = printUv({kWindowX, kWindowY0, 0});
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        // The tint is mixed a quarter towards white at the top and three quarters at the bottom.
        Vec4 c = glm::mix(tint, Vec4(1), 0.25f + 0.5f * uv.y);
        // The backdrop reaches past the window by 0.03 in u and 0.02 in v, about 0.022 and 0.035
        // on the box. Looking in at a slant, one still sees backdrop on the insert behind the
        // window's edge; on the front the same margin shows as a dark frame.
        const bool window = uv.x > windowLo.x - 0.03f && uv.x < windowHi.x + 0.03f &&
                            uv.y > windowLo.y - 0.02f && uv.y < windowHi.y + 0.02f;
        if (window) {
            c = glm::mix(tint, Vec4(0.15f, 0.1f, 0.2f, 1), 0.55f);
            const float glow = ellipseCover(uv, {0.5f, 0.45f}, {0.3f, 0.32f}, 1.0f);
            c = glm::mix(c, Vec4(1, 0.95f, 0.8f, 1), glow * 0.45f);
        }
        // The band lies between heights 0.21 and 0.07 on the box, clear of the backdrop, which
        // ends at v of about 0.83.
        const float band = uv.y > 0.88f && uv.y < 0.96f ? 1.0f : 0.0f;
        c = glm::mix(c, Vec4(0.15f, 0.12f, 0.25f, 1), band);
        // Six small ellipses from u = 0.12 to 0.87, alternating between v = 0.06 and 0.08, which
        // keeps them above the backdrop's top at about 0.106.
        for (int i = 0; i < 6; ++i) {
            const Vec2 s{0.12f + 0.15f * static_cast<float>(i),
                         0.06f + 0.02f * static_cast<float>(i % 2)};
            c = glm::mix(c, Vec4(1, 0.9f, 0.4f, 1), ellipseCover(uv, s, {0.02f, 0.01f}, 0.5f));
        }
        return c;
    });
    // Drawn last, since the painting above covers the whole picture and would wipe the figure out.
    if (figure != nullptr) {
        // In pixels the window runs from (41, 64) to (214, 415) after truncation, so the figure
        // gets 173 by 351 of the 256 by 512.
        const glm::ivec2 size(image.width, image.height);
        printModel(image, glm::ivec2(windowLo * Vec2(size)), glm::ivec2(windowHi * Vec2(size)),
                   *figure);
    }
    return image;
}

}  // namespace

ModelData buildProp(PropKind kind, const std::string& name, Vec4 tint) {
    PropBuilder b(name);
    const Vec4 white{0.95f, 0.95f, 0.93f, 1};
    const Vec4 metal{0.7f, 0.72f, 0.76f, 1}, dark{0.18f, 0.18f, 0.22f, 1};
    // Each case sets its coarseness, asks for a material and passes its index along with each
    // piece. There is no default: a kind without a case would leave with an empty mesh and no
    // materials.
    switch (kind) {
        case PropKind::LightBox:
            return buildLightBox(name, tint);  // walls of their own, which it hides one by one
        case PropKind::FlowerPot: {
            b.coarsen(1.65f);
            const int pot = b.material("Pot", tint);
            b.piece(
                [](Vec3 p) {
                    // The wall widens from a radius of 0.085 at the ground to 0.12 at height 0.2.
                    // The clamp stops the widening outside that range, so the radius stays
                    // sensible in the margins of the grid.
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
                        // Stems fan out evenly with a turn of 0.3 radians, and i % 3 varies their
                        // heights: 0.33, 0.37, 0.41, 0.33, 0.37.
                        const float a = 2 * kPi * static_cast<float>(i) / 5 + 0.3f;
                        const Vec3 top{0.06f * std::cos(a),
                                       0.33f + 0.04f * static_cast<float>(i % 3),
                                       0.06f * std::sin(a)};
                        d = std::min(d, sdRoundCone(p, {0, 0.19f, 0}, top, 0.006f, 0.004f));
                        // A leaf's centre starts at height 0.25, follows 0.4 of its stem's run and
                        // is swung 0.03 to the side. For the first stem, 0.14 long in height, that
                        // puts it at 0.25 + 0.056 = 0.306.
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
                // The same angles and heights as the stems, only 0.005 higher, so that each
                // blossom sits on its stem's tip. A change to one formula needs the same change in
                // the other.
                const float a = 2 * kPi * static_cast<float>(i) / 5 + 0.3f;
                const Vec3 c{0.06f * std::cos(a), 0.335f + 0.04f * static_cast<float>(i % 3),
                             0.06f * std::sin(a)};
                // Each blossom gets a small grid of its own around its centre instead of one grid
                // over all five. The petals reach 0.02 + 0.016 = 0.036 from the centre, within the
                // bounds of 0.05.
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
            b.coarsen(1.10f);
            const int m = b.material("Wood", tint);
            b.piece(
                [](Vec3 p) {
                    float d = sdRoundBox(p, {0, 0.44f, 0}, {0.21f, 0.025f, 0.2f}, 0.015f);
                    // For each side the loop joins two legs and one back post to the seat. The
                    // factor 1.08 spreads the feet, from 0.17 under the seat to about 0.184 on the
                    // floor, and the posts lean back from z = -0.17 to -0.21.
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
                            d, sdRoundCone(p, {x, 0.46f, -0.18f}, {x, 0.8f, -0.2f}, 0.015f, 0.015f),
                            0.008f);
                    }
                    return d;
                },
                {-0.26f, -0.02f, -0.26f}, {0.26f, 0.96f, 0.25f}, 0.011f, m);
            const int cushion = b.material("Cushion", {0.85f, 0.35f, 0.4f, 1});
            b.piece(
                [](Vec3 p) {
                    // The cushion's underside at 0.46 lies below the seat's top at 0.465, so the
                    // separate meshes overlap and no gap shows between them.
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
                    // The radius grows downwards, from 0.07 at height 0.62 to 0.15 at 0.42.
                    // Because the wall slopes, rho - r overstates the true distance by about 8
                    // percent, and the factor 0.9 makes up for it.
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
                    // Centred just above the base's top at 0.06, the disc sinks slightly into it,
                    // so the two surfaces do not lie in the same plane.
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
                    // Shifting the sample point forwards bends the shape backwards: the cone leans
                    // towards -z by 0.02 at half height and by 0.08 at the tip. The square keeps
                    // the foot upright where it meets the brim.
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
                    // The strap is a ring of radius 0.11 around the top of the body, 0.016 thick
                    // and 0.02 deep. Taking the maximum with -q.y removes its lower half, leaving
                    // an arch that peaks at 0.278, below the upper bound of 0.3.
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
                    // Wells at x = -0.24, -0.12, 0, 0.12 and 0.24. Each cutter spans heights 0.03
                    // to 0.11, so it breaks through the top at 0.08 and leaves a floor 0.03 thick.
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
                    // Swapping y and z lays the cylinder's axis along the view direction, with the
                    // lens centred at height 0.05. In these coordinates the front is +y, where the
                    // second, narrower cylinder cuts a recess 0.006 deep.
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
                    // The inner box is much deeper than the outer one, 0.05 against 0.015, so
                    // subtracting it opens the frame right through instead of hollowing it.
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
                    // The remainder is the signed distance to the nearest multiple of the cell, so
                    // two formulas describe endlessly many wires. At x = 0.15 it is 0.017,
                    // measured from the wire at 0.133.
                    const float gx = std::abs(std::remainder(p.x, cell));
                    const float gy = std::abs(std::remainder(p.y - 0.5f, cell));
                    const float wires =
                        std::min(std::sqrt(gx * gx + p.z * p.z), std::sqrt(gy * gy + p.z * p.z)) -
                        0.007f;
                    // Cuts the endless grid to a rectangle 0.01 larger on each side than the
                    // frame's opening, so the wires' ends vanish inside the frame.
                    return std::max(wires, sdRoundBox(p, {0, 0.5f, 0}, {0.58f, 0.4f, 0.02f}, 0));
                },
                {-0.6f, 0.09f, -0.02f}, {0.6f, 0.91f, 0.02f}, 0.011f, wire);
            break;
        }
        case PropKind::DestroyBox: {
            b.coarsen(1.00f);
            const int m = b.material("Bin", tint);
            b.piece(
                [](Vec3 p) {
                    // The inner box is raised by 0.04 and reaches above the outer one's top at
                    // 0.36, which leaves the bin open above, with a floor 0.04 thick and walls of
                    // 0.02.
                    const float outer = sdRoundBox(p, {0, 0.18f, 0}, {0.16f, 0.18f, 0.16f}, 0.02f);
                    const float inner = sdRoundBox(p, {0, 0.22f, 0}, {0.14f, 0.18f, 0.14f}, 0.015f);
                    return smoothUnion(std::max(outer, -inner),
                                       sdTorus(p, {0, 0.36f, 0}, 0.152f, 0.014f), 0.008f);
                },
                {-0.19f, -0.02f, -0.19f}, {0.19f, 0.39f, 0.19f}, 0.009f, m);
            const int mark = b.material("Mark", white, true);
            b.piece(
                [](Vec3 p) {
                    const float a = sdRoundCone(p, {-0.06f, 0.12f, 0.166f}, {0.06f, 0.26f, 0.166f},
                                                0.014f, 0.014f);
                    const float c = sdRoundCone(p, {0.06f, 0.12f, 0.166f}, {-0.06f, 0.26f, 0.166f},
                                                0.014f, 0.014f);
                    // The crossed strokes are flattened to a slab from z = 0.16 to 0.172, so the
                    // mark rests on the bin's front wall and stands out a little.
                    return std::max(std::min(a, c), std::abs(p.z - 0.166f) - 0.006f);
                },
                {-0.09f, 0.09f, 0.14f}, {0.09f, 0.29f, 0.19f}, 0.0016f, mark);
            break;
        }
        case PropKind::ItemBox: {
            // A display case on a plinth, made as profiles swept around its rounded outline:
            // the buttons' tray lies in the dark recess of its top, the hidden page inside the
            // closed body.
            const Outline outline = roundedOutline({0.38f, 0.25f}, 0.06f, 8);
            // Plinth: 3 cm high, edges rounded by 8 mm; the case stands 1.6 cm in from its edge.
            const float plinthTop = 0.03f, plinthRound = 0.008f, side = -0.016f;
            // Rim: 1.5 cm above the top, its inside wall 3.8 cm in from the plinth's edge.
            const float rim = kItemBoxTop + 0.015f, inner = -0.038f;
            // The profile is split into several sweeps because they differ in material, and
            // because separate vertices keep the joints between them sharp. Each one has to end
            // exactly where the next begins, and all run up the outside so that their faces point
            // outwards.
            std::vector<ProfilePoint> plinth;
            profileArc(plinth, {-plinthRound, plinthRound}, plinthRound, -kPi / 2, 0, 4);
            profileArc(plinth, {-plinthRound, plinthTop - plinthRound}, plinthRound, 0, kPi / 2, 4);
            // The last stretch is the flat ledge from the plinth's rounded edge in to the foot of
            // the case.
            plinth.push_back({side, plinthTop, {0, 1}});
            // The case's side, round the lid's seam a bead of trim, the rim and the recess's
            // wall.
            const float seam = 0.083f, bead = 0.004f;
            std::vector<ProfilePoint> lower{{side, plinthTop, {1, 0}}, {side, seam - bead, {1, 0}}};
            std::vector<ProfilePoint> trim;
            // A half circle bulging 0.004 out of the wall. It starts at height 0.079, where the
            // lower wall ends, and finishes at 0.087, where the upper one starts.
            profileArc(trim, {side, seam}, bead, -kPi / 2, kPi / 2, 8);
            std::vector<ProfilePoint> upper{{side, seam + bead, {1, 0}}};
            profileArc(upper, {side - 0.012f, rim - 0.012f}, 0.012f, 0, kPi / 2, 6);
            // From the outer rounding the profile crosses a flat top, from out = -0.028 to -0.033,
            // then turns down over a tighter edge. Going down on the inside, the same winding rule
            // makes the recess's wall face the middle.
            profileArc(upper, {inner + 0.005f, rim - 0.005f}, 0.005f, kPi / 2, kPi, 3);
            upper.push_back({inner, kItemBoxTop, {-1, 0}});
            const Vec4 deep{0.2f, 0.17f, 0.26f, 1}, brass{0.8f, 0.56f, 0.24f, 1};
            const int base = b.material("Base", deep);
            b.mesh(sweep(outline, plinth), 0, rim, base);
            // Closes the underside; its outline at -plinthRound is the one on which the plinth's
            // first arc starts.
            b.mesh(cap(outline, -plinthRound, 0, false), 0, rim, base);
            const int body = b.material("Case", tint);
            b.mesh(sweep(outline, lower), 0, rim, body);
            b.mesh(sweep(outline, upper), 0, rim, body);
            const int trimMaterial = b.material("Trim", brass);
            b.mesh(sweep(outline, trim), 0, rim, trimMaterial);
            // The case's front wall is at z = 0.25 - 0.016 = 0.234, so this plate is half sunk
            // into it and stands 0.005 proud. Its top at 0.069 stays below the bead.
            b.piece(
                [](Vec3 p) {
                    return sdRoundBox(p, {0, 0.055f, 0.234f}, {0.07f, 0.014f, 0.005f}, 0.004f);
                },
                {-0.08f, 0.035f, 0.22f}, {0.08f, 0.075f, 0.245f}, 0.003f, trimMaterial);
            // The floor of the recess, meeting the last point of the upper profile. Inset has the
            // same colour as Base but its own name, and so remains a separate material.
            b.mesh(cap(outline, inner, kItemBoxTop, true), 0, rim, b.material("Inset", deep));
            break;
        }
    }
    return b.finish();
}

ModelData buildFigureBox(const std::string& name, Vec4 tint, const ModelData& figure) {
    ModelData model;
    model.name = name;
    // The order fixes the indices: material 0 is the print with the figure, 1 the print without
    // it, and the window added afterwards is 2. The primitives further down name 0 and 2 as plain
    // numbers.
    for (bool in : {true, false}) {
        const std::string image = name + (in ? "_in" : "_out");
        model.images.push_back({image, pngBytes(boxPrint(tint, in ? &figure : nullptr))});
        MaterialDef m;
        m.name = name + (in ? "_In" : "_Out");
        m.texture = image;
        m.shade = {0.8f, 0.78f, 0.85f, 1};
        model.materials.push_back(m);
    }
    // Clear film with two glints across it, so that the window reads as glazed.
    render::Image film = render::Image::filled(64, 128, {0, 0, 0, 0});
    paint(film, {0, 0}, {1, 1}, [](Vec2 uv) {
        // Lines of equal value run slantwise, so both glints cross the film diagonally: a broad
        // one around 0.35 and a narrow one around 0.47, each fading linearly to its edges.
        const float across = uv.x * 0.5f + uv.y;
        const float glint = std::max(std::clamp(1 - std::abs(across - 0.35f) / 0.05f, 0.0f, 1.0f),
                                     std::clamp(1 - std::abs(across - 0.47f) / 0.02f, 0.0f, 1.0f));
        const float alpha = 0.12f + 0.4f * glint;
        // Colour is multiplied by alpha. Where a glint peaks, alpha is 0.12 + 0.4 = 0.52 and red
        // is 0.88 * 0.52, about 0.46; elsewhere the film keeps a faint 0.12.
        return Vec4(Vec3(0.88f, 0.94f, 1.0f) * alpha, alpha);
    });
    model.images.push_back({name + "_glass", pngBytes(film)});
    MaterialDef glass;
    glass.name = name + "_Window";
    glass.texture = name + "_glass";
    glass.blend = true;
    model.materials.push_back(glass);

    MeshData mesh;
    mesh.name = "Body";
    Primitive card{{}, 0};
    // Refers into `card`, so all faces that use it must be added before the primitive is moved
    // into the mesh.
    std::vector<std::uint32_t>& i = card.indices;
    const float x = kBoxX, z = kBoxZ, h = kBoxY, t = kCard;
    // The printed insert stands in the box's middle, not at its back, so that the window shows
    // it also from the side.
    const float insert = -0.04f;
    // Outside: the front around the window, back, sides, top and bottom.
    addFace(mesh, i, 2, z, 1, {-x, 0}, {-kWindowX, h});
    // The side strips run the full height, and the two strips after them fill only the width
    // between, so the four meet at the window without overlapping.
    addFace(mesh, i, 2, z, 1, {kWindowX, 0}, {x, h});
    addFace(mesh, i, 2, z, 1, {-kWindowX, 0}, {kWindowX, kWindowY0});
    addFace(mesh, i, 2, z, 1, {-kWindowX, kWindowY1}, {kWindowX, h});
    addFace(mesh, i, 2, -z, -1, {-x, 0}, {x, h});
    for (float sign : {-1.0f, 1.0f}) {
        addFace(mesh, i, 0, sign * x, sign, {0, -z}, {h, z});
        // The window's edges through the card, and the inside walls seen through it.
        addFace(mesh, i, 0, sign * kWindowX, -sign, {kWindowY0, z - t}, {kWindowY1, z});
        // The inner walls lie one card thickness inside the outer ones and start at the insert,
        // which hides whatever is behind it. They face the middle, hence -sign.
        addFace(mesh, i, 0, sign * (x - t), -sign, {t, insert}, {h - t, z - t});
    }
    addFace(mesh, i, 1, h, 1, {-z, -x}, {z, x});
    addFace(mesh, i, 1, 0, -1, {-z, -x}, {z, x});
    // The sill faces up and the head faces down, both into the opening, and each is as deep as the
    // card is thick.
    addFace(mesh, i, 1, kWindowY0, 1, {z - t, -kWindowX}, {z, kWindowX});
    addFace(mesh, i, 1, kWindowY1, -1, {z - t, -kWindowX}, {z, kWindowX});
    addFace(mesh, i, 1, t, 1, {insert, -x + t}, {z - t, x - t});
    addFace(mesh, i, 1, h - t, -1, {insert, -x + t}, {z - t, x - t});
    // The insert, printed like the front: the window's part of the print is what shows.
    addFace(mesh, i, 2, insert, 1, {-x + t, t}, {x - t, h - t});
    mesh.primitives.push_back(std::move(card));
    // The pane needs its own primitive because it uses the blended material, though its vertices
    // go into the same mesh.
    Primitive pane{{}, 2};
    // Set in the middle of the card's thickness. addFace gives it the front print's UVs, so only
    // the film's part from about (0.16, 0.13) to (0.84, 0.81) is seen, not the whole picture.
    addFace(mesh, pane.indices, 2, z - t * 0.5f, 1, {-kWindowX, kWindowY0}, {kWindowX, kWindowY1});
    mesh.primitives.push_back(std::move(pane));
    model.meshes.push_back(std::move(mesh));
    return model;
}

ModelData buildSticker(const std::string& name, const std::string& shape, Vec4 colour) {
    ModelData model;
    model.name = name;
    const std::string imageName = name + "_image";
    render::Image image = render::Image::filled(128, 128, {0, 0, 0, 0});
    paint(image, {0, 0}, {1, 1}, [&](Vec2 uv) {
        // Maps the picture to -1 to 1 in both directions, with y still pointing down. A shape name
        // other than "heart" gives the star.
        const Vec2 q = (uv - Vec2(0.5f)) * 2.0f;
        float d;  // negative inside the shape, in units of the half size
        if (shape == "heart") {
            // Inigo Quilez's heart, tip down.
            const Vec2 h{std::abs(q.x) * 0.6f, (0.75f - q.y) * 0.6f};
            // Mirroring by abs leaves one half to solve, with the tip at the origin. Beyond the
            // line h.x + h.y = 1 the outline is an arc around (0.25, 0.75); below it, the nearer
            // of the notch at (0, 1) and the diagonal side counts.
            if (h.x + h.y > 1) {
                d = glm::length(h - Vec2(0.25f, 0.75f)) - std::sqrt(2.0f) / 4;
            } else {
                const Vec2 toTop = h - Vec2(0, 1);
                const Vec2 toMid = h - Vec2(0.5f * std::max(h.x + h.y, 0.0f));
                // Points with h.x > h.y lie outside the diagonal and are positive. The picture's
                // centre has h = (0, 0.45), which gives -0.318, and about -0.53 once the scale is
                // undone.
                d = std::sqrt(std::min(glm::dot(toTop, toTop), glm::dot(toMid, toMid))) *
                    (h.x > h.y ? 1.0f : -1.0f);
            }
            // The heart was computed at 0.6 of its size, so the distance is scaled back; without
            // this the border would differ in width from the star's.
            d /= 0.6f;
        } else {
            d = starDistance(q);
        }
        const float edge = edgeCover(d, 0.025f);
        // The coloured area ends 0.1 inside the outline, and what remains is a white border, 0.004
        // wide on the finished sticker.
        const float fill = edgeCover(d + 0.1f, 0.025f);
        const Vec4 c = glm::mix(Vec4(1), colour, fill);
        // Again multiplied by alpha, so pixels outside the shape are fully zero. The alpha of
        // `colour` has no effect; only the outline decides what is see-through.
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
    // Counter-clockwise from the lower left as seen from +z, so the sticker faces +z, centred on
    // the origin and 0.08 across.
    quad.positions = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    quad.normals.assign(4, Vec3(0, 0, 1));
    // The lower corners get v = 1 because the picture's first row is its top; this keeps the
    // heart's tip pointing down.
    quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    quad.primitives.push_back({{0, 1, 2, 0, 2, 3}, 0});
    model.meshes.push_back(std::move(quad));
    return model;
}

}  // namespace pel::figures
