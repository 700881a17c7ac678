#pragma once

// Inside engine/render only: a Filament view, scene and camera for each engine camera, set up
// from the camera (viewport, projection, pose, clearing, target) and filled with what its
// culling mask lets through.

#include <initializer_list>
#include <span>
#include <unordered_map>

#include <filament/Camera.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <utils/Entity.h>

#include "engine/math/math.h"
#include "engine/render/backend.h"
#include "engine/render/camera.h"
#include "engine/render/gpu_cache.h"

namespace pel::render::detail {

// Something a camera may draw: an entity on a layer, drawn this frame or not.
struct SceneEntity {
    utils::Entity entity;
    int layer = 0;
    bool drawn = false;
};

// Pixels x, y, width, height from the bottom left, at least one wide and high.
filament::Viewport viewport(Vec4 rect);

class Views {
public:
    Views(Backend& backend, ResourceCache& cache) : mBackend(backend), mCache(cache) {}
    ~Views();
    Views(const Views&) = delete;
    Views& operator=(const Views&) = delete;

    // The camera's view, made on first use and set up for this frame: its scene holds the
    // drawn entities whose layer is in the culling mask.
    filament::View& prepare(const Camera& camera,
                            std::initializer_list<std::span<const SceneEntity>> entities);
    // Takes the entity out of every camera's scene.
    void removeEverywhere(utils::Entity entity);
    // Frees the camera's view.
    void release(const Camera& camera);

private:
    struct CameraView {
        utils::Entity cameraEntity;
        filament::Camera* camera = nullptr;
        filament::View* view = nullptr;
        filament::Scene* scene = nullptr;
        filament::Skybox* skybox = nullptr;
        Color skyColor{-1};
    };
    filament::Engine& engine() { return mBackend.engine(); }
    CameraView make();
    void destroy(CameraView& view);

    Backend& mBackend;
    ResourceCache& mCache;
    std::unordered_map<const Camera*, CameraView> mViews;
};

}  // namespace pel::render::detail
