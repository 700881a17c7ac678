#include "tools/figures/light_box.h"

#include <array>
#include <string_view>

namespace pel::figures {
namespace {

// Inside, in metres: wide and tall enough for a figure at 1/7.
constexpr float kHalfWidth = 0.19f, kHalfDepth = 0.15f;
constexpr float kBaseTop = 0.03f, kRoofBottom = 0.36f;
// The lamp's colour, which the volume gives what stands inside.
constexpr Vec4 kLight{1.0f, 0.55f, 0.85f, 1};
constexpr float kWall = 0.008f;

// The layer rays pass through: the volume and the marks are no targets.
constexpr int kIgnoreRaycastLayer = 2;

struct Part {
    const char* name;
    Vec3 centre;
    Vec3 half;
    // Where the culling mark looks (into the box); none for the base.
    Vec3 inward;
};

const std::array<Part, 5> kParts{{
    {"Base", {0, kBaseTop / 2, 0}, {kHalfWidth + 0.02f, kBaseTop / 2, kHalfDepth + 0.02f}, {}},
    {"WallBack",
     {0, (kBaseTop + kRoofBottom) / 2, -kHalfDepth - kWall / 2},
     {kHalfWidth + kWall, (kRoofBottom - kBaseTop) / 2, kWall / 2},
     {0, 0, 1}},
    {"WallLeft",
     {kHalfWidth + kWall / 2, (kBaseTop + kRoofBottom) / 2, 0},
     {kWall / 2, (kRoofBottom - kBaseTop) / 2, kHalfDepth},
     {-1, 0, 0}},
    {"WallRight",
     {-kHalfWidth - kWall / 2, (kBaseTop + kRoofBottom) / 2, 0},
     {kWall / 2, (kRoofBottom - kBaseTop) / 2, kHalfDepth},
     {1, 0, 0}},
    {"Roof",
     {0, kRoofBottom + kWall / 2, -kWall / 2},
     {kHalfWidth + kWall, kWall / 2, kHalfDepth + kWall / 2},
     {0, -1, 0}},
}};

// A box of half size `half` around the mesh's own origin (its node stands at `offset`).
MeshData boxMesh(const std::string& name, Vec3 offset, Vec3 half, int material) {
    MeshData mesh;
    mesh.name = name;
    mesh.offset = offset;
    Primitive faces;
    faces.material = material;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            Vec3 normal(0);
            normal[axis] = sign;
            const auto base = static_cast<std::uint32_t>(mesh.positions.size());
            for (Vec2 corner : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}}) {
                Vec3 p(0);
                p[axis] = sign * half[axis];
                p[u] = corner.x * half[u];
                p[v] = corner.y * half[v];
                mesh.positions.push_back(p);
                mesh.normals.push_back(normal);
                mesh.uvs.push_back((corner + Vec2{1}) * 0.5f);
            }
            // Counter-clockwise seen from the side the normal points to.
            const bool flip = sign < 0;
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
                faces.indices.push_back(base + (flip && (i == 1u || i == 3u) ? 4u - i : i));
            }
        }
    }
    mesh.primitives.push_back(std::move(faces));
    return mesh;
}

MaterialDef material(const std::string& name, Vec4 colour, bool unlit) {
    MaterialDef m;
    m.name = name;
    m.color = colour;
    m.shade = Vec4(Vec3(colour) * Vec3(0.75f, 0.72f, 0.8f), 1);
    m.unlit = unlit;
    return m;
}

}  // namespace

ModelData buildLightBox(const std::string& name, Vec4 tint) {
    ModelData model;
    model.name = name;
    model.materials.push_back(material(name + "_Case", tint, false));
    model.materials.push_back(material(name + "_Base", Vec4(Vec3(tint) * 0.55f, 1), false));
    model.materials.push_back(material(name + "_Lamp", kLight, true));
    for (const Part& part : kParts) {
        const std::string_view partName = part.name;
        MeshData mesh = boxMesh(part.name, part.centre, part.half, partName == "Base" ? 1 : 0);
        if (partName == "Roof") {
            // The lamp, a glowing panel under the roof, goes with it.
            MeshData lamp = boxMesh("Lamp", {}, {kHalfWidth * 0.8f, 0.003f, kHalfDepth * 0.8f}, 2);
            for (Vec3& p : lamp.positions) {
                p.y -= part.half.y + 0.003f;
            }
            mesh.append(lamp, 2);
        }
        model.meshes.push_back(std::move(mesh));
    }
    return model;
}

void addLightBoxParts(const TemplateMaker& make, RigJson& root, const RigJson& look) {
    for (const Part& part : kParts) {
        if (part.inward == Vec3{0}) {
            continue;
        }
        const RigJson* shown = nullptr;
        for (const RigJson& child : look["children"]) {
            if (child["name"] == part.name) {
                shown = &child;
            }
        }
        if (shown == nullptr) {
            continue;
        }
        // Culling reads the mark's forward axis; the model's x is mirrored in the engine.
        const Vec3 centre = engineSpace(part.centre);
        const Vec3 inward = engineSpace(part.inward);
        const std::string_view partName = part.name;
        const bool roof = partName == "Roof";
        RigJson mark =
            make.object("WallCulling" + std::string(roof ? partName : partName.substr(4)), centre);
        // Pitch 90 looks down; yaw 90 looks along +x.
        const float yaw = inward.x > 0.5f ? 90.0f : inward.x < -0.5f ? 270.0f : 0.0f;
        mark["rotation"] = roof ? RigJson::array({90, 0, 0}) : RigJson::array({0, yaw, 0});
        mark["layer"] = kIgnoreRaycastLayer;
        mark["components"].push_back(
            make.component("CsWallCulling", {{"CullingObj", {{"ref", shown->at("id")}}}}));
        root["children"].push_back(std::move(mark));
    }
    RigJson volume = make.object("WorldColorVolume", {0, (kBaseTop + kRoofBottom) / 2, 0});
    volume["tag"] = "WorldColorGive";
    volume["layer"] = kIgnoreRaycastLayer;
    volume["components"].push_back(make.component(
        "BoxCollider",
        {{"isTrigger", true},
         {"size", RigJson::array({2 * kHalfWidth, kRoofBottom - kBaseTop, 2 * kHalfDepth})}}));
    volume["components"].push_back(
        make.component("CsWorldColorCollider",
                       {{"WorldColor", RigJson::array({kLight.r, kLight.g, kLight.b, kLight.a})}}));
    root["children"].push_back(std::move(volume));
}

}  // namespace pel::figures
