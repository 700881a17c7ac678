/*
 * Models a shape as a set of distance fields and turns it into a mesh that can follow a skeleton.
 * The fields are blended into one distance, surfaceMesh samples that into triangles, and skinMesh
 * then asks a Part which bones lie near each vertex, so the part has to be kept until skinning is
 * done. The binding and UV functions need the mesh's positions to be in place already.
 */
#include "tools/figures/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pel::figures {

Vec3 Frame::local(Vec3 p) const {
    const Vec3 d = p - origin;
    return {glm::dot(d, x), glm::dot(d, y), glm::dot(d, z)};
}

void Part::add(Field field, float blend, std::vector<int> bones) {
    shapes.push_back({std::move(field), blend, std::move(bones)});
}

float Part::distance(Vec3 p) const {
    // Each shape joins the union of those before it, using its own blend. With no shapes the
    // result is at least 1e9, far outside. A point 2 cm inside the union and 1 cm inside the cut
    // gives max(-0.02, 0.01), which is outside.
    float d = 1e9f;
    for (const Shape& shape : shapes) {
        d = smoothUnion(d, shape.field(p), shape.blend);
    }
    return cut ? std::max(d, -cut(p)) : d;
}

// The returned field points back at this part, which has to stay alive and in place while it is
// used.
Field Part::field() const {
    return [this](Vec3 p) { return distance(p); };
}

std::vector<int> Part::bonesNear(Vec3 p, float reach) const {
    std::vector<float> d;
    float nearest = 1e9f;
    for (const Shape& shape : shapes) {
        d.push_back(shape.field(p));
        nearest = std::min(nearest, d.back());
    }
    std::vector<int> bones;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (d[i] <= nearest + reach) {
            for (int bone : shapes[i].bones) {
                if (std::find(bones.begin(), bones.end(), bone) == bones.end()) {
                    bones.push_back(bone);
                }
            }
        }
    }
    return bones;
}

MeshData surfaceMesh(const Part& part, Vec3 lo, Vec3 hi, float spacing, int material) {
    Surface surface = polygonise(part.field(), lo, hi, spacing);
    MeshData mesh;
    mesh.positions = std::move(surface.positions);
    mesh.normals = std::move(surface.normals);
    mesh.primitives.push_back({std::move(surface.indices), material});
    return mesh;
}

namespace {

float segmentDistance(Vec3 p, const Bone& bone) {
    const Vec3 ab = bone.tail - bone.head;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0 ? std::clamp(glm::dot(p - bone.head, ab) / len2, 0.0f, 1.0f) : 0;
    return glm::distance(p, bone.head + ab * t);
}

}  // namespace

void skinMesh(MeshData& mesh, const Skeleton& skeleton, const Part& part) {
    mesh.joints.assign(mesh.positions.size(), glm::u16vec4{0});
    mesh.weights.assign(mesh.positions.size(), Vec4{0});
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3 p = mesh.positions[v];
        std::vector<std::pair<float, int>> ranked;
        for (int bone : part.bonesNear(p, 0.02f)) {
            const float d = segmentDistance(p, skeleton.bones[static_cast<std::size_t>(bone)]);
            // The small term keeps a vertex lying on a bone from dividing by zero. Bones 1 and 2
            // cm away end up with weights of about 0.94 and 0.06.
            const float d2 = d * d + 1e-6f;
            ranked.emplace_back(1.0f / (d2 * d2), bone);
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        // The cut to four comes before the sum, or the weights kept would add up to less than one.
        ranked.resize(std::min<std::size_t>(ranked.size(), 4));
        float sum = 0;
        for (const auto& r : ranked) {
            sum += r.first;
        }
        for (std::size_t k = 0; k < ranked.size(); ++k) {
            mesh.joints[v][static_cast<int>(k)] = static_cast<std::uint16_t>(ranked[k].second);
            mesh.weights[v][static_cast<int>(k)] = ranked[k].first / sum;
        }
    }
}

void bindRigid(MeshData& mesh, int bone) {
    mesh.joints.assign(mesh.positions.size(),
                       glm::u16vec4{static_cast<std::uint16_t>(bone), 0, 0, 0});
    mesh.weights.assign(mesh.positions.size(), Vec4{1, 0, 0, 0});
}

void cylinderUvs(MeshData& mesh, float y0, float y1) {
    mesh.uvs.resize(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3 p = mesh.positions[i];
        // +z maps to u = 0.5 and +x to 0.75, with the seam at -z; v runs from 0 at y1 to 1 at y0,
        // and the two heights must differ.
        const float angle = std::atan2(p.x, p.z);
        mesh.uvs[i] = {0.5f + angle / (2 * std::numbers::pi_v<float>),
                       std::clamp((y1 - p.y) / (y1 - y0), 0.0f, 1.0f)};
    }
}

}  // namespace pel::figures
