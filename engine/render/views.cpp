#include "engine/render/views.h"

#include <algorithm>
#include <cmath>

#include <utils/EntityManager.h>

#include "engine/core/layers.h"
#include "engine/core/transform.h"

namespace pel::render::detail {

filament::Viewport viewport(Vec4 rect) {
    return filament::Viewport(static_cast<std::int32_t>(std::lround(rect.x)),
                              static_cast<std::int32_t>(std::lround(rect.y)),
                              static_cast<std::uint32_t>(std::max(1L, std::lround(rect.z))),
                              static_cast<std::uint32_t>(std::max(1L, std::lround(rect.w))));
}

Views::~Views() {
    for (auto& [key, view] : mViews) {
        destroy(view);
    }
}

Views::CameraView Views::make() {
    filament::Engine& e = engine();
    CameraView v;
    v.cameraEntity = utils::EntityManager::get().create();
    v.camera = e.createCamera(v.cameraEntity);
    v.scene = e.createScene();
    v.view = e.createView();
    v.view->setScene(v.scene);
    v.view->setCamera(v.camera);
    v.view->setPostProcessingEnabled(false);
    v.view->setShadowingEnabled(false);
    // Front faces wind clockwise on the screen in the engine's convention; mirroring z into
    // Filament's space leaves the screen picture, and so the winding, as it was.
    v.view->setFrontFaceWindingInverted(true);
    return v;
}

void Views::destroy(CameraView& v) {
    filament::Engine& e = engine();
    e.destroy(v.view);
    e.destroy(v.scene);
    if (v.skybox != nullptr) {
        e.destroy(v.skybox);
    }
    e.destroyCameraComponent(v.cameraEntity);
    utils::EntityManager::get().destroy(v.cameraEntity);
}

void Views::release(const Camera& camera) {
    if (auto it = mViews.find(&camera); it != mViews.end()) {
        destroy(it->second);
        mViews.erase(it);
    }
}

void Views::removeEverywhere(utils::Entity entity) {
    for (auto& [key, v] : mViews) {
        v.scene->remove(entity);
    }
}

filament::View& Views::prepare(const Camera& camera,
                               std::initializer_list<std::span<const SceneEntity>> entities) {
    filament::Engine& e = engine();
    auto [it, made] = mViews.try_emplace(&camera);
    CameraView& v = it->second;
    if (made) {
        v = make();
    }
    v.view->setViewport(viewport(camera.pixelRect()));
    const double aspect = camera.aspect();
    const double nearPlane = std::max(camera.nearClipPlane(), 1e-4f);
    const double farPlane = std::max<double>(camera.farClipPlane(), nearPlane + 1e-3);
    if (camera.orthographic()) {
        const double h = camera.orthographicSize();
        v.camera->setProjection(filament::Camera::Projection::ORTHO, -h * aspect, h * aspect, -h, h,
                                nearPlane, farPlane);
    } else {
        v.camera->setProjection(std::clamp(camera.fieldOfView(), 1.0f, 179.0f), aspect, nearPlane,
                                farPlane, filament::Camera::Fov::VERTICAL);
    }
    const Transform& t = camera.transform();
    v.camera->setModelMatrix(toFilament(composeTrs(t.position(), t.rotation(), Vec3{1})));

    const bool clears = camera.clearFlags() == CameraClearFlags::Skybox ||
                        camera.clearFlags() == CameraClearFlags::SolidColor;
    v.view->setBlendMode(clears ? filament::View::BlendMode::OPAQUE
                                : filament::View::BlendMode::TRANSLUCENT);
    if (clears && v.skyColor != camera.backgroundColor()) {
        if (v.skybox != nullptr) {
            e.destroy(v.skybox);
        }
        const Color c = camera.backgroundColor();
        v.skybox = filament::Skybox::Builder().color({c.r, c.g, c.b, c.a}).build(e);
        v.skyColor = c;
    }
    v.scene->setSkybox(clears ? v.skybox : nullptr);
    v.view->setRenderTarget(mCache.renderTarget(camera.targetTexture()));

    const std::uint32_t mask = camera.cullingMask();
    for (std::span<const SceneEntity> list : entities) {
        for (const SceneEntity& item : list) {
            if (item.drawn && (mask & layers::bit(item.layer)) != 0) {
                v.scene->addEntity(item.entity);
            } else {
                v.scene->remove(item.entity);
            }
        }
    }
    return *v.view;
}

}  // namespace pel::render::detail
