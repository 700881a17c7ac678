#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/layers.h"
#include "engine/math/math.h"
#include "engine/render/texture.h"

namespace pel {
class World;
}

namespace pel::render {

enum class CameraClearFlags : int {
    Skybox = 1,      // no sky box is drawn: the background colour, as SolidColor
    SolidColor = 2,  // the background colour
    Depth = 3,       // keeps what cameras drawn before left (depth cleared)
    Nothing = 4,     // the same as Depth
};

// A camera. Enabled cameras on active objects render every frame, lowest depth first, into
// their target texture or onto the screen; a disabled one renders only when asked (render()).
// It sees the objects whose layer is in its culling mask.
class Camera : public Component {
public:
    // Join and leave the render system's scene collection (final: no subclass may skip it).
    void onEnable() final;
    void onDisable() final;
    void onDestroy() final;

    float depth() const { return mDepth; }
    void setDepth(float depth) { mDepth = depth; }
    std::uint32_t cullingMask() const { return mCullingMask; }
    void setCullingMask(std::uint32_t mask) { mCullingMask = mask; }
    CameraClearFlags clearFlags() const { return mClearFlags; }
    void setClearFlags(CameraClearFlags flags) { mClearFlags = flags; }
    Color backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(Color colour) { mBackgroundColor = colour; }

    // Vertical, in degrees.
    float fieldOfView() const { return mFieldOfView; }
    void setFieldOfView(float degrees) { mFieldOfView = degrees; }
    float nearClipPlane() const { return mNear; }
    void setNearClipPlane(float distance) { mNear = distance; }
    float farClipPlane() const { return mFar; }
    void setFarClipPlane(float distance) { mFar = distance; }
    bool orthographic() const { return mOrthographic; }
    void setOrthographic(bool orthographic) { mOrthographic = orthographic; }
    // Half the view's height in world units.
    float orthographicSize() const { return mOrthographicSize; }
    void setOrthographicSize(float size) { mOrthographicSize = size; }
    // The part of the target drawn into: x, y, width, height, 0..1 from the bottom left.
    // Width over height of the projection: the viewport's unless set.
    float aspect() const;
    void setAspect(float aspect) { mAspect = aspect; }
    void resetAspect() { mAspect = 0; }

    Vec4 rect() const { return mRect; }
    void setRect(Vec4 rect) { mRect = rect; }

    const std::shared_ptr<Texture>& targetTexture() const { return mTarget; }
    // A render-target texture, or null for the screen.
    void setTargetTexture(std::shared_ptr<Texture> target);

    // Renders once, now, into the target texture (also while disabled). False without a
    // target or when the renderer has not started.
    bool render();

    // Pixels of the target (or the screen) and the part of it this camera draws into.
    Vec2 targetSize() const;
    Vec4 pixelRect() const;
    // The view for rays and screen points (perspective; the viewport's size in pixels).
    CameraView view() const;
    Ray screenPointToRay(Vec2 pixel) const;
    Vec3 worldToScreenPoint(Vec3 world) const;

    // The first enabled camera tagged "MainCamera" on an active object, or null.
    static Camera* main(World& world);

private:
    friend void registerRenderComponents();
    // For UI controls bound by name.
    void renderFromControl() { render(); }

    float mDepth = 0;
    std::uint32_t mCullingMask = layers::kEverything;
    CameraClearFlags mClearFlags = CameraClearFlags::Skybox;
    Color mBackgroundColor{49.0f / 255, 77.0f / 255, 121.0f / 255, 0};
    float mFieldOfView = 60;
    float mNear = 0.3f;
    float mFar = 1000;
    bool mOrthographic = false;
    float mOrthographicSize = 5;
    Vec4 mRect{0, 0, 1, 1};
    float mAspect = 0;
    std::shared_ptr<Texture> mTarget;
};

// Enabled cameras on active objects, lowest depth first (equal depths in scene order).
std::vector<Camera*> camerasInDepthOrder(World& world);

}  // namespace pel::render
