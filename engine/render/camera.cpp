#include "engine/render/camera.h"

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/render_system.h"

namespace pel::render {

void Camera::onEnable() {
    world().service<RenderSystem>().add(*this);
}

void Camera::onDisable() {
    if (auto* system = world().findService<RenderSystem>()) {
        system->remove(*this);
    }
}

void Camera::onDestroy() {
    if (auto* system = world().findService<RenderSystem>()) {
        system->release(*this);
    }
}

void Camera::setTargetTexture(std::shared_ptr<Texture> target) {
    if (target != nullptr && !target->isRenderTarget()) {
        log::warning("Camera {}: texture {} is not a render target; drawing to the screen",
                     object().name(), target->name());
        target = nullptr;
    }
    mTarget = std::move(target);
}

bool Camera::render() {
    auto rendered = world().service<RenderSystem>().renderCamera(*this);
    if (!rendered) {
        log::warning("Camera {} did not render: {}", object().name(), rendered.error().message);
        return false;
    }
    return true;
}

Vec2 Camera::targetSize() const {
    if (mTarget != nullptr) {
        return {static_cast<float>(mTarget->width()), static_cast<float>(mTarget->height())};
    }
    return world().service<Device>().screenSize();
}

Vec4 Camera::pixelRect() const {
    const Vec2 size = targetSize();
    const Vec2 min = glm::clamp(Vec2{mRect.x, mRect.y}, Vec2{0}, Vec2{1});
    const Vec2 max = glm::clamp(Vec2{mRect.x + mRect.z, mRect.y + mRect.w}, Vec2{0}, Vec2{1});
    return {min.x * size.x, min.y * size.y, (max.x - min.x) * size.x, (max.y - min.y) * size.y};
}

float Camera::aspect() const {
    if (mAspect > 0) {
        return mAspect;
    }
    const Vec4 rect = pixelRect();
    return rect.z / std::max(rect.w, 1.0f);
}

CameraView Camera::view() const {
    CameraView v;
    v.position = transform().position();
    v.rotation = transform().rotation();
    v.verticalFovDegrees = mFieldOfView;
    v.nearPlane = mNear;
    v.farPlane = mFar;
    const Vec4 rect = pixelRect();
    v.screenSize = {std::max(rect.z, 1.0f), std::max(rect.w, 1.0f)};
    v.aspect = mAspect;
    return v;
}

Ray Camera::screenPointToRay(Vec2 pixel) const {
    const Vec4 rect = pixelRect();
    return pel::screenPointToRay(view(), pixel - Vec2{rect.x, rect.y});
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    const Vec4 rect = pixelRect();
    return pel::worldToScreenPoint(view(), world) + Vec3{rect.x, rect.y, 0};
}

// An enabled camera makes the world's render system, so without one there is no camera.
Camera* Camera::main(World& world) {
    const RenderSystem* system = world.findService<RenderSystem>();
    return system != nullptr ? system->scene().mainCamera() : nullptr;
}

std::vector<Camera*> camerasInDepthOrder(World& world) {
    const RenderSystem* system = world.findService<RenderSystem>();
    return system != nullptr ? system->scene().camerasInDepthOrder() : std::vector<Camera*>{};
}

}  // namespace pel::render
