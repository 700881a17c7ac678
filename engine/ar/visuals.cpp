#include "engine/ar/visuals.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/ar/ar_service.h"
#include "engine/ar/planes.h"
#include "engine/ar/point_cloud.h"
#include "engine/core/layers.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/texture.h"

namespace pel::ar {
namespace {

// A fan around the middle of a convex outline, facing up (+y).
std::shared_ptr<render::Mesh> fanMesh(const std::vector<Vec3>& outline, float lift) {
    auto mesh = std::make_shared<render::Mesh>();
    mesh->name = "ARPlaneMesh";
    Vec3 middle{0};
    for (Vec3 p : outline) {
        middle += p;
    }
    middle /= static_cast<float>(outline.size());
    mesh->positions.push_back(middle + Vec3(0, lift, 0));
    for (Vec3 p : outline) {
        mesh->positions.push_back(p + Vec3(0, lift, 0));
    }
    mesh->normals.assign(mesh->positions.size(), axis::up);
    render::SubMesh fan;
    const auto n = static_cast<std::uint32_t>(outline.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        // Both windings: the outline's direction is the tracker's.
        const std::uint32_t a = 1 + i;
        const std::uint32_t b = 1 + (i + 1) % n;
        fan.indices.insert(fan.indices.end(), {0, a, b, 0, b, a});
    }
    mesh->subMeshes.push_back(std::move(fan));
    return mesh;
}

void giveMaterialIfNone(render::Renderer& renderer, const char* shader, const char* name,
                        Color colour) {
    if (renderer.materialCount() == 0) {
        auto material = render::Material::create(shader, name);
        material->setColor("_Color", colour);
        renderer.setSharedMaterial(std::move(material));
    }
}

}  // namespace

void ArPlaneMeshVisualizer::onLateUpdate() {
    auto* plane = object().getComponent<ArPlane>();
    if (plane == nullptr || plane->boundary.size() < 3) {
        return;
    }
    const auto& boundary = plane->boundary;
    if (boundary.size() == mBuiltPoints && boundary.front() == mBuiltFirst &&
        boundary.back() == mBuiltLast) {
        return;
    }
    mBuiltPoints = boundary.size();
    mBuiltFirst = boundary.front();
    mBuiltLast = boundary.back();
    if (auto* fill = object().getComponent<render::MeshRenderer>()) {
        giveMaterialIfNone(*fill, "Transparent", "ARPlaneFill", fillColor);
        fill->setMesh(fanMesh(boundary, lift));
    }
    if (auto* line = object().getComponent<render::LineRenderer>()) {
        std::vector<Vec3> outline;
        for (Vec3 p : boundary) {
            outline.push_back(p + Vec3(0, 2 * lift, 0));
        }
        giveMaterialIfNone(*line, "Unlit", "ARPlaneLine", lineColor);
        line->setUseWorldSpace(false);
        line->setLoop(true);
        line->setPositions(std::move(outline));
    }
}

void ArPointCloudVisualizer::onLateUpdate() {
    auto* cloud = object().getComponent<ArPointCloud>();
    auto* renderer = object().getComponent<render::MeshRenderer>();
    if (cloud == nullptr || renderer == nullptr || cloud->positions == mBuilt) {
        return;
    }
    mBuilt = cloud->positions;
    if (mBuilt.empty()) {
        // No points yet (or any more): nothing to draw, and no empty mesh to hand on.
        renderer->setMesh(nullptr);
        return;
    }
    giveMaterialIfNone(*renderer, "Unlit", "ARPointCloud", pointColor);
    auto mesh = std::make_shared<render::Mesh>();
    mesh->name = "ARPointCloudMesh";
    render::SubMesh quads;
    const float h = pointSize * 0.5f;
    // One quad across each pair of axes, seen from both sides.
    const Vec3 spans[3][2] = {
        {{h, 0, 0}, {0, h, 0}}, {{0, h, 0}, {0, 0, h}}, {{h, 0, 0}, {0, 0, h}}};
    for (Vec3 p : mBuilt) {
        for (const auto& span : spans) {
            const auto base = static_cast<std::uint32_t>(mesh->positions.size());
            mesh->positions.insert(mesh->positions.end(),
                                   {p - span[0] - span[1], p + span[0] - span[1],
                                    p + span[0] + span[1], p - span[0] + span[1]});
            quads.indices.insert(quads.indices.end(),
                                 {base, base + 1, base + 2, base, base + 2, base + 3, base,
                                  base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    mesh->normals.assign(mesh->positions.size(), axis::up);
    mesh->subMeshes.push_back(std::move(quads));
    renderer->setMesh(std::move(mesh));
}

void ArRoomBackdrop::onUpdate() {
    const ArService& service = world().service<ArService>();
    if (mBuilt && mRevision == service.environmentRevision() &&
        mShownImage == service.cameraImage()) {
        return;
    }
    mBuilt = true;
    mRevision = service.environmentRevision();
    mShownImage = service.cameraImage();
    for (const auto& child : std::vector(object().children())) {
        child->destroy();
    }
    if (mShownImage != nullptr) {
        buildCameraImage();
    } else {
        buildRoom();
    }
}

void ArRoomBackdrop::buildRoom() {
    const ArService& service = world().service<ArService>();
    const int ignoreRays = layers::fromName("Ignore Raycast").value_or(0);
    for (const Surface& surface : service.environment().surfaces) {
        if (surface.outline.size() < 3) {
            continue;
        }
        Object* part = world().createObject(surface.name, &object());
        part->setLayer(ignoreRays);
        auto mesh = std::make_shared<render::Mesh>();
        mesh->name = surface.name;
        for (Vec2 p : surface.outline) {
            mesh->positions.push_back(surface.toSession(p));
        }
        mesh->normals.assign(mesh->positions.size(), surface.normal());
        render::SubMesh faces;
        for (int index : surface.triangles) {
            faces.indices.push_back(static_cast<std::uint32_t>(index));
        }
        // Seen from both sides.
        for (std::size_t i = 0; i + 2 < surface.triangles.size(); i += 3) {
            faces.indices.insert(faces.indices.end(),
                                 {static_cast<std::uint32_t>(surface.triangles[i]),
                                  static_cast<std::uint32_t>(surface.triangles[i + 2]),
                                  static_cast<std::uint32_t>(surface.triangles[i + 1])});
        }
        mesh->subMeshes.push_back(std::move(faces));
        auto* renderer = part->addComponent<render::MeshRenderer>();
        renderer->setMesh(mesh);
        const bool raised =
            surface.alignment == PlaneAlignment::HorizontalUp && surface.origin.y > 0.05f;
        const Color colour = surface.alignment == PlaneAlignment::Vertical ? wallColor
                             : raised                                      ? tableColor
                                                                           : floorColor;
        auto material = render::Material::create("Toon", "ARRoom_" + surface.name);
        material->setColor("_Color", colour);
        renderer->setSharedMaterial(material);
    }
}

void ArRoomBackdrop::buildCameraImage() {
    Object* picture = world().createObject("CameraImage", &object());
    picture->setLayer(layers::fromName("Ignore Raycast").value_or(0));
    auto* renderer = picture->addComponent<render::MeshRenderer>();
    renderer->setMesh(std::make_shared<const render::Mesh>(render::makeQuad()));
    auto material = render::Material::create("Unlit/Texture", "ARCameraImage");
    material->setTexture("_MainTex", mShownImage);
    renderer->setSharedMaterial(material);
}

void ArRoomBackdrop::onLateUpdate() {
    Object* picture = mShownImage != nullptr ? object().findChild("CameraImage") : nullptr;
    const render::Camera* eye = render::Camera::main(world());
    if (picture == nullptr || eye == nullptr) {
        return;
    }
    const int rotation = world().service<ArService>().cameraImageRotation();
    const bool sideways = rotation == 90 || rotation == 270;
    // The picture's shape as it stands upright, and the view's at the picture's distance.
    float aspect = static_cast<float>(mShownImage->width()) /
                   static_cast<float>(std::max(mShownImage->height(), 1));
    if (sideways) {
        aspect = 1 / aspect;
    }
    const float distance = eye->farClipPlane() * 0.9f;
    const float viewHeight = 2 * distance * std::tan(eye->fieldOfView() * 0.5f * kDegToRad);
    const float viewWidth = viewHeight * eye->aspect();
    // Covers the whole view; what sticks out on one side is cut off.
    const float width = std::max(viewWidth, viewHeight * aspect);
    const float height = width / aspect;
    Transform& t = picture->transform();
    const Transform& view = eye->transform();
    t.setPositionAndRotation(
        view.position() + view.forward() * distance,
        view.rotation() * glm::angleAxis(-rotation * kDegToRad, axis::forward));
    t.setLocalScale(sideways ? Vec3{height, width, 1} : Vec3{width, height, 1});
}

}  // namespace pel::ar
