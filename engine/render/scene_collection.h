#pragma once

#include <vector>

namespace pel {
class Object;
}

namespace pel::render {

class Camera;
class Light;
class Renderer;

// What the render system draws: the renderers, cameras and lights that are enabled on active
// objects of the scene. Each joins from its enable hook and leaves from its disable hook, so a
// frame visits only these and the rest of the scene costs it nothing. Lists keep the order of
// joining; where the order shows (equal camera depths, equally bright lights) scene order
// decides.
class SceneCollection {
public:
    void add(Camera& camera);
    void remove(const Camera& camera);
    void add(Renderer& renderer);
    void remove(const Renderer& renderer);
    void add(Light& light);
    void remove(const Light& light);

    const std::vector<Camera*>& cameras() const { return mCameras; }
    const std::vector<Renderer*>& renderers() const { return mRenderers; }
    const std::vector<Light*>& lights() const { return mLights; }

    // Lowest depth first; equal depths in scene order.
    std::vector<Camera*> camerasInDepthOrder() const;
    // The first camera in depth order tagged "MainCamera", or null.
    Camera* mainCamera() const;
    // The first camera in scene order, or null.
    Camera* firstCamera() const;
    // The brightest directional light (the first in scene order of equally bright ones), or null.
    const Light* mainLight() const;

private:
    std::vector<Camera*> mCameras;
    std::vector<Renderer*> mRenderers;
    std::vector<Light*> mLights;
};

// Whether `a` comes before `b` in a walk of the scene (roots in order, each object before its
// children). False for the same object.
bool precedesInScene(const Object& a, const Object& b);

// The order cameras draw in: lower depth first, equal depths in scene order.
bool drawsBefore(const Camera& a, const Camera& b);

}  // namespace pel::render
