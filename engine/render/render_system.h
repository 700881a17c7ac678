#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/result.h"
#include "engine/core/world.h"
#include "engine/math/math.h"
#include "engine/render/asset_cache.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/scene_collection.h"
#include "engine/render/texture.h"

namespace pel::text {
class FontLibrary;
}

namespace pel::render {

class Camera;
class Light;
class Renderer;

// A lookup over the registry's loaded bundles, the most recently loaded first.
AssetLookup lookupInRegistry(const assets::BundleRegistry& registry);

// Wires a world's renderer to what it draws from: assets by name from the registry's bundles
// (also while nothing is drawn: renderers read their meshes' blend shapes), and the main camera
// as the camera through which the UI hits world-space canvases.
void connectRenderer(World& world, const assets::BundleRegistry& bundles);

struct RenderStats {
    std::int64_t frames = 0;
    int cameras = 0;      // cameras drawn in the last frame
    int renderables = 0;  // renderers drawn in the last frame
    int uiDraws = 0;      // overlay draws (UI batches, the flash) in the last frame
    int textures = 0;     // GPU textures alive after the last frame (render targets included)
};

// The renderer of a world (world.service<RenderSystem>()). Until it is started it only keeps
// the asset lookup, the flash colour and the scene collection, so worlds without graphics cost
// nothing.
//
// Once started, every frame (FrameHook::Render): the cameras with a target texture, then the
// screen's cameras, lowest depth first, each drawing the renderers its culling mask lets
// through; then the screen-space UI canvases in draw order; then the full-screen flash.
//
// It is told what to draw: renderers, cameras and lights join its scene collection while they
// are enabled on active objects (their enable and disable hooks add and remove them), so a
// frame costs what is drawn, whatever else the scene holds.
class RenderSystem {
public:
    explicit RenderSystem(World& world);
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // Draws into an offscreen surface of the device's screen size, each frame finished before
    // the next starts. Needs an X display (Xvfb for headless runs).
    Result<void> startOffscreen();
    // Draws into a native window (an X11 window id); the host keeps the device's screen size
    // equal to the window's.
    Result<void> startWindow(void* nativeWindow);
    bool isStarted() const;
    // Lets go of the surface (before its window closes); start again to draw.
    void stop();

    // Draws one frame now; the Render frame hook calls it.
    void renderFrame();
    // The next frame's picture as it appears on the screen (rows top first), given to `done`
    // once it is read back (at the end of that frame when offscreen). That frame is drawn also
    // when only read frames are.
    void readNextFrame(std::function<void(Result<Image>)> done);
    // Headless runs that keep only some frames draw only those: a frame nobody reads is drawn
    // only when a camera draws into a texture. The frames drawn, photos and what the app sees
    // stay the same.
    void setDrawOnlyFramesRead(bool only) { mDrawOnlyFramesRead = only; }

    // Renders one camera now into its target texture (with the world-space UI of the last
    // frame, as a drawn frame leaves it); renderers of `leaveOut` and its subtree are not drawn
    // into it (they stay in the scene for every other view).
    Result<void> renderCamera(Camera& camera, const Object* leaveOut = nullptr);
    // The pixels of a render-target texture (rows top first), given to `done` once the GPU has
    // drawn what it was asked to before: offscreen in the next Render frame hook (it waits for
    // the GPU), in a window a frame or two later. The frame thread does not wait for it.
    void readPixelsLater(const std::shared_ptr<Texture>& target,
                         std::function<void(Result<Image>)> done);
    // The same, read back now (waits for the GPU).
    Result<Image> readPixels(const std::shared_ptr<Texture>& target);

    // A colour drawn over the whole screen after everything else; alpha 0 draws nothing.
    Color flashColor() const { return mFlash; }
    void setFlashColor(Color colour) { mFlash = colour; }
    // Added to the toon materials' lighting (the AR light estimate sets it).
    Color ambientColor() const { return mAmbient; }
    void setAmbientColor(Color colour) { mAmbient = colour; }

    // ---- assets by name (fields of renderers, UI images, fonts) ----
    void setAssetLookup(AssetLookup lookup);
    // An image asset as a texture, or a texture registered under the name.
    std::shared_ptr<Texture> findTexture(std::string_view name);
    // Through the world's asset resolver (assets::BundleAssets), in the loaded bundles; null
    // when missing or unusable. A mesh: "Model#Mesh", or a mesh asset's first mesh.
    std::shared_ptr<const Mesh> findMesh(std::string_view name);
    // A material asset (JSON, see parseMaterial).
    std::shared_ptr<Material> findMaterial(std::string_view name);
    // Textures made at run time that UI raw images and materials name (the AR camera image).
    void registerTexture(std::string name, std::shared_ptr<Texture> texture);
    text::FontLibrary& fonts();

    const RenderStats& stats() const { return mStats; }

    // ---- what is drawn ----
    const SceneCollection& scene() const { return mScene; }
    // From the components' hooks: joining when enabled on an active object, leaving when
    // disabled (or deactivated); `release` when destroyed frees what drew them.
    void add(Renderer& renderer);
    void remove(const Renderer& renderer);
    void release(const Renderer& renderer);
    void add(Camera& camera);
    void remove(const Camera& camera);
    void release(const Camera& camera);
    void add(Light& light);
    void remove(const Light& light);

    struct Impl;

private:
    World& mWorld;
    World::HookId mHook = 0;
    Color mFlash{0};
    Color mAmbient{0};
    bool mDrawOnlyFramesRead = false;
    SceneCollection mScene;
    detail::AssetCache mAssets;
    std::unique_ptr<text::FontLibrary> mFonts;
    std::unique_ptr<Impl> mImpl;
    RenderStats mStats;
};

}  // namespace pel::render
