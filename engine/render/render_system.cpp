#include "engine/render/render_system.h"

#include <algorithm>

#include <filament/Renderer.h>
#include <filament/SwapChain.h>

#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/render/backend.h"
#include "engine/render/camera.h"
#include "engine/render/gpu_cache.h"
#include "engine/render/overlay.h"
#include "engine/render/readback.h"
#include "engine/render/renderables.h"
#include "engine/render/renderers.h"
#include "engine/render/ui_batcher.h"
#include "engine/render/views.h"
#include "engine/text/font_library.h"
#include "engine/ui/ui_system.h"

namespace pel::render {

// The drawing side, made when the system starts: Filament's renderer and surface, and the
// Filament objects for what the scene collection holds.
struct RenderSystem::Impl {
    Impl(RenderSystem& owner, World& world, std::shared_ptr<detail::Backend> backend);
    ~Impl();

    filament::Engine& engine() { return backend->engine(); }
    Vec2 screenSize() const;
    Result<void> makeSwapChain(void* nativeWindow);
    void setScreenClear(bool clear);
    // Brings the light and the registered renderers' renderables up to this frame.
    void sync();
    // Takes a renderer out of every camera's scene; with `free` its renderable goes too.
    void hide(const Renderer& renderer, bool free);

    // Waits for the GPU once every member below has let its Filament objects go.
    struct FlushLast {
        detail::Backend& backend;
        ~FlushLast() { backend.engine().flushAndWait(); }
    };

    RenderSystem& owner;
    World& world;
    std::shared_ptr<detail::Backend> backend;
    FlushLast flushLast{*backend};
    detail::ResourceCache cache;
    detail::Renderables renderables;
    detail::Views views;
    detail::Overlay overlay;
    detail::UiBatcher ui;
    filament::Renderer* renderer = nullptr;
    filament::SwapChain* swapChain = nullptr;
    bool offscreen = true;
    Vec2 surfaceSize{0};
    // The registered renderers' entities, as of the last sync.
    std::vector<detail::SceneEntity> drawn;
    std::vector<detail::FrameReader> frameReaders;
    // The world-space UI of the last frame when it was not drawn.
    std::optional<std::vector<detail::SpriteBatch>> undrawnWorldUi;
};

RenderSystem::Impl::Impl(RenderSystem& system, World& w, std::shared_ptr<detail::Backend> b)
    : owner(system),
      world(w),
      backend(std::move(b)),
      cache(*backend),
      renderables(*backend, cache),
      views(*backend, cache),
      overlay(*backend),
      ui(w, system, *backend, cache) {
    renderer = engine().createRenderer();
}

RenderSystem::Impl::~Impl() {
    filament::Engine& e = engine();
    e.flushAndWait();
    if (swapChain != nullptr) {
        e.destroy(swapChain);
    }
    e.destroy(renderer);
}

Vec2 RenderSystem::Impl::screenSize() const {
    const Vec2 size = world.service<Device>().screenSize();
    return glm::max(glm::round(size), Vec2{1});
}

Result<void> RenderSystem::Impl::makeSwapChain(void* nativeWindow) {
    filament::Engine& e = engine();
    if (swapChain != nullptr) {
        e.destroy(swapChain);
        swapChain = nullptr;
    }
    surfaceSize = screenSize();
    if (nativeWindow != nullptr) {
        offscreen = false;
        swapChain = e.createSwapChain(nativeWindow);
    } else {
        offscreen = true;
        swapChain = e.createSwapChain(static_cast<std::uint32_t>(surfaceSize.x),
                                      static_cast<std::uint32_t>(surfaceSize.y),
                                      filament::SwapChain::CONFIG_READABLE);
    }
    if (swapChain == nullptr) {
        return Error{"no drawing surface can be made"};
    }
    return {};
}

void RenderSystem::Impl::setScreenClear(bool clear) {
    filament::Renderer::ClearOptions options;
    options.clearColor = {0, 0, 0, 1};
    options.clear = clear;
    renderer->setClearOptions(options);
}

void RenderSystem::Impl::sync() {
    const SceneCollection& scene = owner.mScene;
    // The brightest directional light lights the toon materials.
    detail::Lighting lighting;
    if (const Light* main = scene.mainLight()) {
        lighting.toLight = -main->transform().forward();
        lighting.color = Vec3(main->color()) * main->intensity();
    }
    lighting.ambient = Vec3(owner.ambientColor());
    cache.setLighting(lighting);

    // Lines face the main camera (else the first camera of the scene).
    const Camera* facing = scene.mainCamera();
    if (facing == nullptr) {
        facing = scene.firstCamera();
    }
    const Vec3 eye = facing != nullptr ? facing->transform().position() : Vec3{0, 0, -10};
    drawn.clear();
    for (Renderer* r : scene.renderers()) {
        const detail::Renderables::Synced synced = renderables.sync(*r, eye);
        drawn.push_back({synced.entity, r->object().layer(), synced.drawable});
    }
    cache.prune();
}

void RenderSystem::Impl::hide(const Renderer& r, bool free) {
    if (const utils::Entity* entity = renderables.entity(r)) {
        views.removeEverywhere(*entity);
        if (free) {
            renderables.release(r);
        }
    }
}

// ---------------------------------------------------------------------------------------------

AssetLookup lookupInRegistry(const assets::BundleRegistry& registry) {
    return
        [&registry](std::string_view name, assets::AssetKind kind) -> std::optional<assets::Asset> {
            std::vector<assets::Bundle> bundles = registry.loadedBundles();
            for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
                if (auto asset = it->asset(name, kind)) {
                    return asset;
                }
            }
            return std::nullopt;
        };
}

void connectRenderer(World& world, const assets::BundleRegistry& bundles) {
    world.service<RenderSystem>().setAssetLookup(lookupInRegistry(bundles));
    world.service<assets::BundleAssets>().setRegistry(&bundles);
    world.service<ui::UiSystem>().setWorldCamera([&world]() -> std::optional<CameraView> {
        if (Camera* main = Camera::main(world)) {
            return main->view();
        }
        return std::nullopt;
    });
}

RenderSystem::RenderSystem(World& world)
    : mWorld(world), mFonts(std::make_unique<text::FontLibrary>()) {
    mHook = world.addHook(FrameHook::Render, [this] { renderFrame(); });
}

RenderSystem::~RenderSystem() {
    mWorld.removeHook(mHook);
    mImpl.reset();
}

Result<void> RenderSystem::startOffscreen() {
    return startWindow(nullptr);
}

Result<void> RenderSystem::startWindow(void* nativeWindow) {
    if (!mImpl) {
        auto backend = detail::Backend::acquire();
        if (!backend) {
            return backend.error();
        }
        mImpl = std::make_unique<Impl>(*this, mWorld, *backend);
    }
    return mImpl->makeSwapChain(nativeWindow);
}

void RenderSystem::stop() {
    mImpl.reset();
}

bool RenderSystem::isStarted() const {
    return mImpl != nullptr && mImpl->swapChain != nullptr;
}

void RenderSystem::renderFrame() {
    if (!isStarted()) {
        return;
    }
    Impl& impl = *mImpl;
    if (impl.offscreen && impl.surfaceSize != impl.screenSize()) {
        if (auto made = impl.makeSwapChain(nullptr); !made) {
            log::error("Renderer: {}", made.error().message);
            return;
        }
    }
    // Targets first, then the screen; lowest depth first within each.
    std::vector<Camera*> order = mScene.camerasInDepthOrder();
    const auto screenCameras = std::stable_partition(
        order.begin(), order.end(), [](const Camera* c) { return c->targetTexture() != nullptr; });
    const bool drawsIntoTextures = screenCameras != order.begin();
    if (mDrawOnlyFramesRead && impl.frameReaders.empty() && !drawsIntoTextures) {
        // The UI is still built as for a drawn frame: glyphs enter the atlas in the same order,
        // so later frames look the same, and a camera rendered on demand shows this frame's
        // world-space UI. What the frame queued (uploads, releases) still reaches the GPU.
        impl.undrawnWorldUi = std::move(impl.ui.build().world);
        impl.engine().flushAndWait();
        return;
    }
    impl.undrawnWorldUi.reset();
    impl.sync();
    // The UI first: world-space canvases are drawn by the cameras.
    impl.overlay.prepare(impl.ui.build(), mFlash, impl.screenSize());
    std::vector<filament::View*> views;
    for (Camera* camera : order) {
        views.push_back(&impl.views.prepare(*camera, {impl.drawn, impl.overlay.worldEntities()}));
    }

    // The screen starts black (its first camera may keep what is there); always drawn, also
    // when Filament would rather skip a frame, so runs are deterministic.
    impl.setScreenClear(true);
    impl.renderer->beginFrame(impl.swapChain);
    for (filament::View* view : views) {
        impl.renderer->render(view);
    }
    impl.renderer->render(&impl.overlay.view());
    if (!impl.frameReaders.empty()) {
        detail::readScreen(*impl.renderer, impl.screenSize(), std::move(impl.frameReaders));
        impl.frameReaders.clear();
    }
    impl.renderer->endFrame();
    if (impl.offscreen) {
        impl.engine().flushAndWait();
    }
    ++mStats.frames;
    mStats.cameras = static_cast<int>(views.size());
    mStats.renderables = static_cast<int>(std::count_if(
        impl.drawn.begin(), impl.drawn.end(), [](const auto& item) { return item.drawn; }));
    mStats.uiDraws = static_cast<int>(impl.overlay.drawCount());
    mStats.textures = static_cast<int>(impl.cache.textureCount());
}

void RenderSystem::readNextFrame(std::function<void(Result<Image>)> done) {
    if (!isStarted()) {
        done(Error{"the renderer has not started"});
        return;
    }
    mImpl->frameReaders.push_back(std::move(done));
}

Result<void> RenderSystem::renderCamera(Camera& camera, const Object* leaveOut) {
    if (!isStarted()) {
        return Error{"the renderer has not started"};
    }
    const std::shared_ptr<Texture>& target = camera.targetTexture();
    if (target == nullptr || !target->isRenderTarget()) {
        return Error{"camera " + camera.object().name() + " has no target texture"};
    }
    Impl& impl = *mImpl;
    impl.sync();
    if (impl.undrawnWorldUi) {
        impl.overlay.prepareWorld(*impl.undrawnWorldUi);
        impl.undrawnWorldUi.reset();
    }
    std::vector<detail::SceneEntity> kept;
    if (leaveOut != nullptr) {
        // A camera's scene keeps what it was given before: the left-out entities are given as
        // not drawn, which takes them out of this view until its next render.
        kept = impl.drawn;
        const auto& renderers = mScene.renderers();
        for (std::size_t i = 0; i < renderers.size() && i < kept.size(); ++i) {
            const Object& owner = renderers[i]->object();
            if (&owner == leaveOut || owner.isChildOf(*leaveOut)) {
                kept[i].drawn = false;
            }
        }
    }
    filament::View& view = impl.views.prepare(
        camera, {leaveOut != nullptr ? kept : impl.drawn, impl.overlay.worldEntities()});
    // Clearing would wipe what cameras drawn before into the same target left there.
    impl.setScreenClear(false);
    impl.renderer->renderStandaloneView(&view);
    if (!camera.object().activeInHierarchy()) {
        // Views are kept for cameras in the scene, whose destroy hook frees them.
        impl.views.release(camera);
    }
    return {};
}

void RenderSystem::readPixelsLater(const std::shared_ptr<Texture>& target,
                                   std::function<void(Result<Image>)> done) {
    if (!isStarted()) {
        done(Error{"the renderer has not started"});
        return;
    }
    filament::RenderTarget* rt = mImpl->cache.renderTarget(target);
    if (rt == nullptr) {
        done(Error{"not a render-target texture"});
        return;
    }
    // The texture stays alive until its pixels are back.
    detail::readTarget(
        *mImpl->renderer, *rt, target->width(), target->height(),
        [target, done = std::move(done)](Result<Image> image) { done(std::move(image)); });
}

Result<Image> RenderSystem::readPixels(const std::shared_ptr<Texture>& target) {
    std::optional<Result<Image>> read;
    readPixelsLater(target, [&read](Result<Image> image) { read = std::move(image); });
    if (!read && isStarted()) {
        mImpl->engine().flushAndWait();
    }
    if (!read) {
        return Error{"the pixels could not be read back"};
    }
    return std::move(*read);
}

// ---- what is drawn ----

void RenderSystem::add(Renderer& renderer) {
    mScene.add(renderer);
}

void RenderSystem::remove(const Renderer& renderer) {
    mScene.remove(renderer);
    if (mImpl) {
        mImpl->hide(renderer, false);
    }
}

void RenderSystem::release(const Renderer& renderer) {
    mScene.remove(renderer);
    if (mImpl) {
        mImpl->hide(renderer, true);
    }
}

void RenderSystem::add(Camera& camera) {
    mScene.add(camera);
}

void RenderSystem::remove(const Camera& camera) {
    mScene.remove(camera);
}

void RenderSystem::release(const Camera& camera) {
    mScene.remove(camera);
    if (mImpl) {
        mImpl->views.release(camera);
    }
}

void RenderSystem::add(Light& light) {
    mScene.add(light);
}

void RenderSystem::remove(const Light& light) {
    mScene.remove(light);
}

// ---- assets ----

void RenderSystem::setAssetLookup(AssetLookup lookup) {
    mAssets.setLookup(std::move(lookup));
    mFonts->setLookup(
        [this](std::string_view name) { return mAssets.find(name, assets::AssetKind::Font); });
}

std::shared_ptr<Texture> RenderSystem::findTexture(std::string_view name) {
    return mAssets.findTexture(name, mWorld.service<assets::BundleAssets>());
}

std::shared_ptr<const Mesh> RenderSystem::findMesh(std::string_view name) {
    auto mesh = mWorld.service<assets::BundleAssets>().find<const Mesh>(nullptr, name);
    return mesh ? *mesh : nullptr;
}

std::shared_ptr<Material> RenderSystem::findMaterial(std::string_view name) {
    auto material = mWorld.service<assets::BundleAssets>().find<Material>(nullptr, name);
    return material ? *material : nullptr;
}

void RenderSystem::registerTexture(std::string name, std::shared_ptr<Texture> texture) {
    mAssets.registerTexture(std::move(name), std::move(texture));
}

text::FontLibrary& RenderSystem::fonts() {
    return *mFonts;
}

}  // namespace pel::render
