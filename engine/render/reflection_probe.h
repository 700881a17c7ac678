#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/layers.h"
#include "engine/math/math.h"
#include "engine/render/texture.h"

namespace pel::render {

class Camera;

// Captures the scene around its object into six square faces (+x, −x, +y, −y, +z, −z), for
// what reflects its surroundings. A render is asked for with renderProbe() and draws one face
// per frame, in the late steps, so a capture does not stall a frame; it finishes at once, with
// nothing drawn, while the renderer has not started.
class ReflectionProbe : public Component {
public:
    static constexpr int kFaceCount = 6;

    int resolution() const { return mResolution; }
    // Pixels a side of each face, 16 to 2048; takes effect with the next render.
    void setResolution(int pixels);
    Color backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(Color colour) { mBackgroundColor = colour; }

    // Starts a render from the first face (a render under way is taken over) and returns its
    // identity.
    int renderProbe();
    // Whether the render with that identity, or a later one, has drawn every face.
    bool isFinishedRendering(int renderId) const;
    // Faces in the order above; null before the first render.
    const std::shared_ptr<Texture>& face(int index) const;

    void onCreate() override;
    void onLateUpdate() override;

private:
    friend void registerRenderComponents();
    // The camera of the faces: disabled, so it draws only when the probe asks.
    Camera& eye();

    int mResolution = 128;
    float mNear = 0.1f;
    float mFar = 100;
    std::uint32_t mCullingMask = layers::kEverything;
    Color mBackgroundColor{0, 0, 0, 1};
    Ref<Camera> mEye;
    std::array<std::shared_ptr<Texture>, kFaceCount> mFaces;
    int mLastId = 0;
    int mFinishedId = 0;
    int mNextFace = 0;
};

}  // namespace pel::render
