#pragma once

// Inside engine/render only: what is drawn over the cameras' pictures. Screen-space UI and the
// flash colour are drawn in pixels by an orthographic view after everything else; world-space
// UI batches become entities that the cameras draw (see Views).

#include <memory>
#include <vector>

#include <filament/Camera.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <utils/Entity.h>

#include "engine/math/math.h"
#include "engine/render/backend.h"
#include "engine/render/dynamic_mesh.h"
#include "engine/render/ui_batcher.h"
#include "engine/render/views.h"

namespace pel::render::detail {

class Overlay {
public:
    explicit Overlay(Backend& backend);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Sets this frame up: the batches, and over them the flash unless its alpha is 0, on a
    // screen of `size` pixels.
    void prepare(UiBatcher::Batches batches, Color flash, Vec2 size);
    // Only the world-space batches (those the cameras draw).
    void prepareWorld(const std::vector<SpriteBatch>& batches);

    filament::View& view() { return *mView; }
    // Overlay draws (screen batches and the flash) of the last frame.
    std::size_t drawCount() const { return mUsed; }
    // The world-space UI entities with their canvases' layers (pooled ones unused this frame
    // are not drawn).
    const std::vector<SceneEntity>& worldEntities() const { return mWorldEntities; }

private:
    Backend& mBackend;
    utils::Entity mCameraEntity;
    filament::Camera* mCamera = nullptr;
    filament::View* mView = nullptr;
    filament::Scene* mScene = nullptr;
    std::vector<std::unique_ptr<DynamicMesh>> mScreenPool;
    std::size_t mUsed = 0;
    std::vector<std::unique_ptr<DynamicMesh>> mWorldPool;
    std::vector<SceneEntity> mWorldEntities;
};

}  // namespace pel::render::detail
