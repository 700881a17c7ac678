#include "engine/render/render_system.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include <filament/Camera.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/SwapChain.h>
#include <filament/TransformManager.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <utils/EntityManager.h>

#include "engine/assets/bundle_assets.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/render/backend.h"
#include "engine/render/camera.h"
#include "engine/render/dynamic_mesh.h"
#include "engine/render/gpu_cache.h"
#include "engine/render/renderers.h"
#include "engine/render/ui_batcher.h"
#include "engine/text/font_library.h"
#include "engine/ui/ui_system.h"

namespace pel::render {

using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;

namespace {

// What a frame draws: enabled components on active objects, in scene order.
struct Collected {
    std::vector<Camera*> cameras;
    std::vector<Renderer*> renderers;
    std::vector<Light*> lights;
};

void collect(const Object& object, Collected& out) {
    if (!object.activeInHierarchy() || object.isDestroyed()) {
        return;
    }
    for (const auto& c : object.components()) {
        if (c->isDestroyed() || !c->enabled()) {
            continue;
        }
        if (auto* camera = dynamic_cast<Camera*>(c.get())) {
            out.cameras.push_back(camera);
        } else if (auto* renderer = dynamic_cast<Renderer*>(c.get())) {
            out.renderers.push_back(renderer);
        } else if (auto* light = dynamic_cast<Light*>(c.get())) {
            out.lights.push_back(light);
        }
    }
    for (const auto& child : object.children()) {
        collect(*child, out);
    }
}

filament::Viewport viewport(Vec4 rect) {
    return filament::Viewport(static_cast<std::int32_t>(std::lround(rect.x)),
                              static_cast<std::int32_t>(std::lround(rect.y)),
                              static_cast<std::uint32_t>(std::max(1L, std::lround(rect.z))),
                              static_cast<std::uint32_t>(std::max(1L, std::lround(rect.w))));
}

// Filament takes at most this many bones a renderable.
constexpr std::size_t kMaxBones = 255;

}  // namespace

// ---------------------------------------------------------------------------------------------

struct RenderSystem::Impl {
    struct RenderableProxy {
        Ref<Component> owner;
        utils::Entity entity;
        std::shared_ptr<const Mesh> mesh;
        std::vector<std::shared_ptr<Material>> materials;  // kept alive while drawn
        std::shared_ptr<Material> lineMaterial;
        bool skinned = false;
        bool morph = false;
        filament::VertexBuffer* ownVertices = nullptr;
        std::array<int, detail::kGpuMorphSlots> slots{-1, -1, -1, -1};
        bool cpuMorphed = false;
        std::vector<float> appliedWeights;
        bool weightsApplied = false;
        std::unique_ptr<detail::DynamicMesh> line;
        int layer = 0;
        bool drawn = false;  // in this frame
    };
    struct CameraProxy {
        Ref<Component> owner;
        utils::Entity cameraEntity;
        filament::Camera* camera = nullptr;
        filament::View* view = nullptr;
        filament::Scene* scene = nullptr;
        filament::Skybox* skybox = nullptr;
        Color skyColor{-1};
    };

    Impl(World& world, std::shared_ptr<detail::Backend> backend);
    ~Impl();

    filament::Engine& engine() { return backend->engine(); }
    Vec2 screenSize() const;
    Result<void> makeSwapChain(void* nativeWindow);

    void setScreenClear(bool clear) {
        filament::Renderer::ClearOptions options;
        options.clearColor = {0, 0, 0, 1};
        options.clear = clear;
        renderer->setClearOptions(options);
    }
    void sync();
    void syncRenderer(Renderer& renderer, const Collected& all);
    void buildMesh(RenderableProxy& proxy, MeshRenderer& renderer);
    void updateBones(RenderableProxy& proxy, SkinnedMeshRenderer& renderer);
    void updateMorph(RenderableProxy& proxy, SkinnedMeshRenderer& renderer);
    void updateLine(RenderableProxy& proxy, LineRenderer& line, const Collected& all);
    void destroyProxy(RenderableProxy& proxy);
    CameraProxy& prepareCamera(Camera& camera);
    void destroyCamera(CameraProxy& proxy);
    void prepareOverlay();
    void prepareWorldUi(const std::vector<detail::SpriteBatch>& batches);

    World& world;
    std::shared_ptr<detail::Backend> backend;
    detail::ResourceCache cache;
    filament::Renderer* renderer = nullptr;
    filament::SwapChain* swapChain = nullptr;
    bool offscreen = true;
    Vec2 surfaceSize{0};
    std::shared_ptr<Material> defaultMaterial = Material::create("Toon", "Default-Material");
    std::unordered_map<const Component*, RenderableProxy> renderables;
    std::unordered_map<const Component*, CameraProxy> cameras;
    Collected frame;

    // Screen-space UI and the flash: pixels, drawn by an orthographic camera after everything.
    utils::Entity overlayCameraEntity;
    filament::Camera* overlayCamera = nullptr;
    filament::View* overlayView = nullptr;
    filament::Scene* overlayScene = nullptr;
    std::vector<std::unique_ptr<detail::DynamicMesh>> overlayPool;
    std::size_t overlayUsed = 0;
    // World-space UI, drawn by the cameras whose mask holds the canvas's layer.
    std::vector<std::unique_ptr<detail::DynamicMesh>> worldUiPool;
    std::vector<int> worldUiLayers;
    std::unique_ptr<detail::UiBatcher> ui;
    std::vector<std::function<void(Result<Image>)>> frameReaders;
    RenderSystem* owner = nullptr;
};

RenderSystem::Impl::Impl(World& w, std::shared_ptr<detail::Backend> b)
    : world(w), backend(std::move(b)), cache(*backend) {
    filament::Engine& e = engine();
    renderer = e.createRenderer();

    overlayCameraEntity = utils::EntityManager::get().create();
    overlayCamera = e.createCamera(overlayCameraEntity);
    overlayScene = e.createScene();
    overlayView = e.createView();
    overlayView->setScene(overlayScene);
    overlayView->setCamera(overlayCamera);
    overlayView->setBlendMode(filament::View::BlendMode::TRANSLUCENT);
    overlayView->setPostProcessingEnabled(false);
    overlayView->setShadowingEnabled(false);
}

RenderSystem::Impl::~Impl() {
    filament::Engine& e = engine();
    e.flushAndWait();
    for (auto& [key, proxy] : renderables) {
        destroyProxy(proxy);
    }
    for (auto& [key, proxy] : cameras) {
        destroyCamera(proxy);
    }
    overlayPool.clear();
    worldUiPool.clear();
    ui.reset();
    e.destroy(overlayView);
    e.destroy(overlayScene);
    e.destroyCameraComponent(overlayCameraEntity);
    utils::EntityManager::get().destroy(overlayCameraEntity);
    if (swapChain != nullptr) {
        e.destroy(swapChain);
    }
    e.destroy(renderer);
    e.flushAndWait();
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

void RenderSystem::Impl::destroyProxy(RenderableProxy& proxy) {
    filament::Engine& e = engine();
    for (auto& [key, camera] : cameras) {
        camera.scene->remove(proxy.entity);
    }
    if (proxy.line) {
        proxy.line.reset();  // destroys its own entity
    } else {
        e.destroy(proxy.entity);
        utils::EntityManager::get().destroy(proxy.entity);
    }
    if (proxy.ownVertices != nullptr) {
        e.destroy(proxy.ownVertices);
        proxy.ownVertices = nullptr;
    }
}

void RenderSystem::Impl::destroyCamera(CameraProxy& proxy) {
    filament::Engine& e = engine();
    e.destroy(proxy.view);
    e.destroy(proxy.scene);
    if (proxy.skybox != nullptr) {
        e.destroy(proxy.skybox);
    }
    e.destroyCameraComponent(proxy.cameraEntity);
    utils::EntityManager::get().destroy(proxy.cameraEntity);
}

void RenderSystem::Impl::buildMesh(RenderableProxy& proxy, MeshRenderer& meshRenderer) {
    filament::Engine& e = engine();
    proxy.mesh = meshRenderer.mesh();
    const detail::GpuMesh* gpu = proxy.mesh ? cache.mesh(proxy.mesh) : nullptr;
    if (gpu == nullptr) {
        return;
    }
    const Mesh& mesh = *proxy.mesh;
    auto* skinnedRenderer = dynamic_cast<SkinnedMeshRenderer*>(&meshRenderer);
    proxy.skinned = skinnedRenderer != nullptr && mesh.isSkinned();
    if (proxy.skinned && mesh.bindPoses.size() > kMaxBones) {
        log::error("Mesh {} has {} bones, more than the {} the renderer takes; drawn unskinned",
                   mesh.name, mesh.bindPoses.size(), kMaxBones);
        proxy.skinned = false;
    }
    proxy.morph = skinnedRenderer != nullptr && !mesh.blendShapes.empty();
    filament::VertexBuffer* vertices = gpu->vertices;
    if (proxy.morph) {
        proxy.ownVertices = detail::buildVertexBuffer(e, mesh, true);
        vertices = proxy.ownVertices;
    }
    filament::RenderableManager::Builder builder(gpu->primitives.size());
    builder.boundingBox(gpu->bounds)
        .culling(!proxy.skinned && !proxy.morph)
        .castShadows(false)
        .receiveShadows(false);
    for (std::size_t i = 0; i < gpu->primitives.size(); ++i) {
        builder.geometry(i, filament::RenderableManager::PrimitiveType::TRIANGLES, vertices,
                         gpu->indices, gpu->primitives[i].offset, gpu->primitives[i].count);
        builder.material(i, cache.instance(defaultMaterial));
    }
    if (proxy.skinned) {
        builder.skinning(mesh.bindPoses.size());
    }
    if (proxy.morph) {
        builder.morphing(true);
    }
    builder.build(e, proxy.entity);
    e.getTransformManager().create(proxy.entity);
    proxy.slots.fill(-1);
    proxy.cpuMorphed = false;
    proxy.weightsApplied = false;
}

void RenderSystem::Impl::updateBones(RenderableProxy& proxy, SkinnedMeshRenderer& smr) {
    const Mesh& mesh = *proxy.mesh;
    const Mat4 toRenderer = glm::inverse(smr.transform().localToWorld());
    std::vector<mat4f> bones(mesh.bindPoses.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Mat4 m{1};
        if (i < smr.bones().size()) {
            if (Object* bone = smr.bones()[i].get()) {
                m = toRenderer * bone->transform().localToWorld() * mesh.bindPoses[i];
            }
        }
        bones[i] = detail::toFilament(m);
    }
    auto& rm = engine().getRenderableManager();
    rm.setBones(rm.getInstance(proxy.entity), bones.data(), bones.size());
}

void RenderSystem::Impl::updateMorph(RenderableProxy& proxy, SkinnedMeshRenderer& smr) {
    const Mesh& mesh = *proxy.mesh;
    std::vector<float> weights = smr.blendShapeWeights();
    weights.resize(mesh.blendShapes.size(), 0.0f);
    if (proxy.weightsApplied && weights == proxy.appliedWeights) {
        return;
    }
    filament::Engine& e = engine();
    auto& rm = e.getRenderableManager();
    auto ri = rm.getInstance(proxy.entity);
    std::vector<int> active;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] != 0) {
            active.push_back(static_cast<int>(i));
        }
    }
    const int slotBase = detail::morphSlotBuffer(mesh);
    if (active.size() <= static_cast<std::size_t>(detail::kGpuMorphSlots)) {
        if (proxy.cpuMorphed) {
            proxy.ownVertices->setBufferAt(
                e, 0, detail::ownedBuffer(detail::filamentPositions(mesh.positions)));
            proxy.cpuMorphed = false;
        }
        auto inSlots = [&](int shape) {
            return std::find(proxy.slots.begin(), proxy.slots.end(), shape) != proxy.slots.end();
        };
        for (int shape : active) {
            if (inSlots(shape)) {
                continue;
            }
            // A slot whose shape is no longer active takes the new one.
            for (int slot = 0; slot < detail::kGpuMorphSlots; ++slot) {
                const int held = proxy.slots[static_cast<std::size_t>(slot)];
                if (held < 0 || weights[static_cast<std::size_t>(held)] == 0) {
                    proxy.slots[static_cast<std::size_t>(slot)] = shape;
                    std::vector<float4> deltas(mesh.vertexCount());
                    const auto& source = mesh.blendShapes[static_cast<std::size_t>(shape)];
                    for (std::size_t v = 0; v < deltas.size(); ++v) {
                        deltas[v] = float4{detail::toFilament(source.deltaPositions[v]), 0};
                    }
                    proxy.ownVertices->setBufferAt(e, static_cast<std::uint8_t>(slotBase + slot),
                                                   detail::ownedBuffer(std::move(deltas)));
                    break;
                }
            }
        }
        float4 slotWeights{0};
        for (int slot = 0; slot < detail::kGpuMorphSlots; ++slot) {
            const int held = proxy.slots[static_cast<std::size_t>(slot)];
            slotWeights[slot] = held >= 0 ? weights[static_cast<std::size_t>(held)] / 100.0f : 0;
        }
        rm.setMorphWeights(ri, slotWeights);
    } else {
        // More shapes than the GPU blends: blend the positions here.
        std::vector<Vec3> positions = mesh.positions;
        for (int shape : active) {
            const float w = weights[static_cast<std::size_t>(shape)] / 100.0f;
            const auto& deltas = mesh.blendShapes[static_cast<std::size_t>(shape)].deltaPositions;
            for (std::size_t v = 0; v < positions.size(); ++v) {
                positions[v] += deltas[v] * w;
            }
        }
        proxy.ownVertices->setBufferAt(e, 0,
                                       detail::ownedBuffer(detail::filamentPositions(positions)));
        proxy.cpuMorphed = true;
        rm.setMorphWeights(ri, float4{0});
    }
    proxy.appliedWeights = std::move(weights);
    proxy.weightsApplied = true;
}

void RenderSystem::Impl::updateLine(RenderableProxy& proxy, LineRenderer& line,
                                    const Collected& all) {
    if (!proxy.line) {
        proxy.line = std::make_unique<detail::DynamicMesh>(*backend);
        proxy.line->setDepthTest(true);
    }
    proxy.entity = proxy.line->entity();
    std::shared_ptr<Material> material = line.sharedMaterial();
    proxy.lineMaterial = material;
    Color tint{1};
    std::shared_ptr<Texture> texture;
    if (material) {
        tint = material->isSet("_Color") ? material->getColor("_Color") : Color{1};
        if (material->isSet("_TintColor")) {
            tint *= material->getColor("_TintColor");
        }
        texture = material->getTexture("_MainTex");
    }
    proxy.line->setTexture(cache.texture(texture), cache.sampler(texture.get()));

    // Faces the main camera (else the first camera drawn).
    Vec3 eye{0, 0, -10};
    if (Camera* main = Camera::main(world)) {
        eye = main->transform().position();
    } else if (!all.cameras.empty()) {
        eye = all.cameras.front()->transform().position();
    }
    std::vector<Vec3> points = line.positions();
    if (!line.useWorldSpace()) {
        for (Vec3& p : points) {
            p = line.transform().transformPoint(p);
        }
    }
    if (line.loop() && points.size() > 2) {
        points.push_back(points.front());
    }
    std::vector<detail::SpriteVertex> vertices;
    std::vector<std::uint32_t> indices;
    const std::size_t n = points.size();
    for (std::size_t i = 0; n >= 2 && i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const Vec3 along = points[std::min(i + 1, n - 1)] - points[i > 0 ? i - 1 : 0];
        Vec3 side = normalizeOrZero(glm::cross(along, eye - points[i]));
        side *= lerp(line.startWidth(), line.endWidth(), t) * 0.5f;
        const std::uint32_t colour =
            detail::packColor(glm::mix(line.startColor(), line.endColor(), t) * tint);
        vertices.push_back({detail::toFilament(points[i] - side), {t, 0}, colour});
        vertices.push_back({detail::toFilament(points[i] + side), {t, 1}, colour});
        if (i > 0) {
            const auto b = static_cast<std::uint32_t>(2 * i - 2);
            indices.insert(indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
        }
    }
    proxy.line->update(std::move(vertices), std::move(indices), mat4f());
}

void RenderSystem::Impl::syncRenderer(Renderer& component, const Collected& all) {
    RenderableProxy& proxy = renderables[&component];
    if (proxy.owner.get() != &component) {
        if (proxy.owner.rawTarget() != nullptr) {
            destroyProxy(proxy);  // a renderer that had the same address
        }
        proxy = RenderableProxy{};
        proxy.owner = Ref<Component>(&component);
        // Lines bring their own entity; meshes get one here.
        if (dynamic_cast<LineRenderer*>(&component) == nullptr) {
            proxy.entity = utils::EntityManager::get().create();
        }
    }
    proxy.layer = component.object().layer();
    filament::Engine& e = engine();

    if (auto* line = dynamic_cast<LineRenderer*>(&component)) {
        updateLine(proxy, *line, all);
        proxy.drawn = true;
        return;
    }
    auto* meshRenderer = dynamic_cast<MeshRenderer*>(&component);
    if (meshRenderer == nullptr) {
        return;
    }
    if (proxy.mesh != meshRenderer->mesh()) {
        // A new mesh: a new renderable.
        e.destroy(proxy.entity);
        if (proxy.ownVertices != nullptr) {
            e.destroy(proxy.ownVertices);
            proxy.ownVertices = nullptr;
        }
        buildMesh(proxy, *meshRenderer);
    }
    auto& rm = e.getRenderableManager();
    if (!rm.hasComponent(proxy.entity)) {
        return;  // no mesh, or one that cannot be drawn
    }
    auto ri = rm.getInstance(proxy.entity);
    proxy.materials.clear();
    const std::vector<std::shared_ptr<Material>> assigned = component.sharedMaterials();
    const std::size_t primitives = rm.getPrimitiveCount(ri);
    for (std::size_t i = 0; i < primitives; ++i) {
        std::shared_ptr<Material> material =
            assigned.empty() ? nullptr : assigned[std::min(i, assigned.size() - 1)];
        if (!material) {
            material = defaultMaterial;
        }
        rm.setMaterialInstanceAt(ri, i, cache.instance(material));
        proxy.materials.push_back(std::move(material));
    }
    auto& tm = e.getTransformManager();
    tm.setTransform(tm.getInstance(proxy.entity),
                    detail::toFilament(component.transform().localToWorld()));
    if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(&component)) {
        if (proxy.skinned) {
            updateBones(proxy, *skinned);
        }
        if (proxy.morph) {
            updateMorph(proxy, *skinned);
        }
    }
    proxy.drawn = true;
}

void RenderSystem::Impl::sync() {
    frame = Collected{};
    for (Object* root : world.roots()) {
        collect(*root, frame);
    }

    // The brightest directional light lights the toon materials.
    detail::Lighting lighting;
    const Light* main = nullptr;
    for (const Light* light : frame.lights) {
        if (light->type() == LightType::Directional &&
            (main == nullptr || light->intensity() > main->intensity())) {
            main = light;
        }
    }
    if (main != nullptr) {
        lighting.toLight = -main->transform().forward();
        lighting.color = Vec3(main->color()) * main->intensity();
    }
    lighting.ambient = Vec3(owner->ambientColor());
    cache.setLighting(lighting);

    for (auto& [key, proxy] : renderables) {
        proxy.drawn = false;
    }
    for (Renderer* r : frame.renderers) {
        syncRenderer(*r, frame);
    }
    // Renderers gone, disabled or on inactive objects leave the scenes; gone ones are freed.
    for (auto it = renderables.begin(); it != renderables.end();) {
        RenderableProxy& proxy = it->second;
        if (proxy.owner.get() == nullptr) {
            destroyProxy(proxy);
            it = renderables.erase(it);
            continue;
        }
        if (!proxy.drawn) {
            for (auto& [key, camera] : cameras) {
                camera.scene->remove(proxy.entity);
            }
        }
        ++it;
    }
    for (auto it = cameras.begin(); it != cameras.end();) {
        if (it->second.owner.get() == nullptr) {
            destroyCamera(it->second);
            it = cameras.erase(it);
        } else {
            ++it;
        }
    }
    cache.prune();
}

RenderSystem::Impl::CameraProxy& RenderSystem::Impl::prepareCamera(Camera& camera) {
    filament::Engine& e = engine();
    CameraProxy& proxy = cameras[&camera];
    if (proxy.owner.get() != &camera) {
        if (proxy.view != nullptr) {
            destroyCamera(proxy);
        }
        proxy = CameraProxy{};
        proxy.owner = Ref<Component>(&camera);
        proxy.cameraEntity = utils::EntityManager::get().create();
        proxy.camera = e.createCamera(proxy.cameraEntity);
        proxy.scene = e.createScene();
        proxy.view = e.createView();
        proxy.view->setScene(proxy.scene);
        proxy.view->setCamera(proxy.camera);
        proxy.view->setPostProcessingEnabled(false);
        proxy.view->setShadowingEnabled(false);
        // Front faces wind clockwise on the screen in the engine's convention; mirroring z
        // into Filament's space leaves the screen picture, and so the winding, as it was.
        proxy.view->setFrontFaceWindingInverted(true);
    }
    const Vec4 rect = camera.pixelRect();
    proxy.view->setViewport(viewport(rect));
    const double aspect = camera.aspect();
    const double nearPlane = std::max(camera.nearClipPlane(), 1e-4f);
    const double farPlane = std::max<double>(camera.farClipPlane(), nearPlane + 1e-3);
    if (camera.orthographic()) {
        const double h = camera.orthographicSize();
        proxy.camera->setProjection(filament::Camera::Projection::ORTHO, -h * aspect, h * aspect,
                                    -h, h, nearPlane, farPlane);
    } else {
        proxy.camera->setProjection(std::clamp(camera.fieldOfView(), 1.0f, 179.0f), aspect,
                                    nearPlane, farPlane, filament::Camera::Fov::VERTICAL);
    }
    const Transform& t = camera.transform();
    proxy.camera->setModelMatrix(
        detail::toFilament(composeTrs(t.position(), t.rotation(), Vec3{1})));

    const bool clears = camera.clearFlags() == CameraClearFlags::Skybox ||
                        camera.clearFlags() == CameraClearFlags::SolidColor;
    proxy.view->setBlendMode(clears ? filament::View::BlendMode::OPAQUE
                                    : filament::View::BlendMode::TRANSLUCENT);
    if (clears && proxy.skyColor != camera.backgroundColor()) {
        if (proxy.skybox != nullptr) {
            e.destroy(proxy.skybox);
        }
        const Color c = camera.backgroundColor();
        proxy.skybox = filament::Skybox::Builder().color({c.r, c.g, c.b, c.a}).build(e);
        proxy.skyColor = c;
    }
    proxy.scene->setSkybox(clears ? proxy.skybox : nullptr);
    proxy.view->setRenderTarget(cache.renderTarget(camera.targetTexture()));

    const std::uint32_t mask = camera.cullingMask();
    for (auto& [key, r] : renderables) {
        if (r.drawn && (mask & layers::bit(r.layer)) != 0) {
            proxy.scene->addEntity(r.entity);
        } else {
            proxy.scene->remove(r.entity);
        }
    }
    for (std::size_t i = 0; i < worldUiPool.size(); ++i) {
        const bool shown = i < worldUiLayers.size() && (mask & layers::bit(worldUiLayers[i])) != 0;
        if (shown) {
            proxy.scene->addEntity(worldUiPool[i]->entity());
        } else {
            proxy.scene->remove(worldUiPool[i]->entity());
        }
    }
    return proxy;
}

void RenderSystem::Impl::prepareWorldUi(const std::vector<detail::SpriteBatch>& batches) {
    worldUiLayers.clear();
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (i == worldUiPool.size()) {
            worldUiPool.push_back(std::make_unique<detail::DynamicMesh>(*backend));
            worldUiPool.back()->setDepthTest(true);
        }
        const detail::SpriteBatch& batch = batches[i];
        detail::DynamicMesh& mesh = *worldUiPool[i];
        mesh.setTexture(batch.texture != nullptr ? batch.texture : &backend->whiteTexture(),
                        batch.sampler, batch.coverage);
        mesh.update(batch.vertices, batch.indices, mat4f(), batch.sortCenter);
        worldUiLayers.push_back(batch.layer);
    }
    // Pooled meshes beyond this frame's batches stay out of every scene (no layer listed).
}

void RenderSystem::Impl::prepareOverlay() {
    const Vec2 size = screenSize();
    detail::UiBatcher::Batches built = ui->build();
    std::vector<detail::SpriteBatch> batches = std::move(built.screen);
    prepareWorldUi(built.world);
    const Color flash = owner->flashColor();
    if (flash.a > 0) {
        detail::SpriteBatch batch;
        const std::uint32_t c = detail::packColor(flash);
        batch.vertices = {{{0, 0, 0}, {0, 0}, c},
                          {{size.x, 0, 0}, {1, 0}, c},
                          {{size.x, size.y, 0}, {1, 1}, c},
                          {{0, size.y, 0}, {0, 1}, c}};
        batch.indices = {0, 1, 2, 0, 2, 3};
        batches.push_back(std::move(batch));
    }
    // Later batches nearer the camera: transparent drawing goes back to front.
    const std::size_t count = batches.size();
    overlayCamera->setProjection(filament::Camera::Projection::ORTHO, 0, size.x, 0, size.y, 0,
                                 static_cast<double>(count) + 2);
    overlayView->setViewport(viewport(Vec4{0, 0, size.x, size.y}));
    for (std::size_t i = 0; i < count; ++i) {
        if (i == overlayPool.size()) {
            overlayPool.push_back(std::make_unique<detail::DynamicMesh>(*backend));
            overlayPool.back()->setDepthTest(false);
        }
        detail::SpriteBatch& batch = batches[i];
        detail::DynamicMesh& mesh = *overlayPool[i];
        mesh.setTexture(batch.texture != nullptr ? batch.texture : &backend->whiteTexture(),
                        batch.sampler, batch.coverage);
        mesh.setClip(batch.clip);
        const float z = -static_cast<float>(count - i);
        mesh.update(std::move(batch.vertices), std::move(batch.indices),
                    mat4f::translation(float3{0, 0, z}), float3{size.x / 2, size.y / 2, 0});
        overlayScene->addEntity(mesh.entity());
    }
    for (std::size_t i = count; i < overlayPool.size(); ++i) {
        overlayScene->remove(overlayPool[i]->entity());
    }
    overlayUsed = count;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A screen read-back in flight: Filament fills the pixels and then calls back on this thread.
struct ScreenRead {
    Image image;
    std::vector<std::function<void(Result<Image>)>> readers;
};

}  // namespace

void RenderSystem::readScreen(Impl& impl) {
    const Vec2 size = impl.screenSize();
    auto* request = new ScreenRead();
    request->image.width = static_cast<int>(size.x);
    request->image.height = static_cast<int>(size.y);
    request->image.pixels.resize(static_cast<std::size_t>(request->image.width) *
                                 static_cast<std::size_t>(request->image.height) * 4);
    request->readers = std::move(impl.frameReaders);
    impl.frameReaders.clear();
    impl.renderer->readPixels(
        0, 0, static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y),
        filament::backend::PixelBufferDescriptor(
            request->image.pixels.data(), request->image.pixels.size(),
            filament::backend::PixelDataFormat::RGBA, filament::backend::PixelDataType::UBYTE,
            [](void*, std::size_t, void* user) {
                // Filament's read-back already turns the rows top first.
                std::unique_ptr<ScreenRead> done(static_cast<ScreenRead*>(user));
                for (auto& reader : done->readers) {
                    reader(done->image);
                }
            },
            request));
}

struct RenderSystem::AssetCache {
    // Keyed by the asset's bytes: the same name in two bundles is two assets. The asset is
    // kept, so its bytes (and the key) stay valid while the entry exists.
    struct Entry {
        assets::Asset asset;
        std::weak_ptr<const void> value;
        bool failed = false;  // reported once, not tried again
    };
    std::map<std::pair<const std::uint8_t*, assets::AssetKind>, Entry> entries;
    std::unordered_map<std::string, std::shared_ptr<Texture>> registered;

    void prune() {
        std::erase_if(entries, [](const auto& item) {
            return !item.second.failed && item.second.value.expired();
        });
    }
};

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
    : mWorld(world),
      mFonts(std::make_unique<text::FontLibrary>()),
      mAssets(std::make_unique<AssetCache>()) {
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
        mImpl = std::make_unique<Impl>(mWorld, *backend);
        mImpl->owner = this;
        mImpl->ui =
            std::make_unique<detail::UiBatcher>(mWorld, *this, *mImpl->backend, mImpl->cache);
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
    filament::Engine& e = impl.engine();
    if (impl.offscreen && impl.surfaceSize != impl.screenSize()) {
        if (auto made = impl.makeSwapChain(nullptr); !made) {
            log::error("Renderer: {}", made.error().message);
            return;
        }
    }
    mAssets->prune();
    impl.sync();
    // Targets first, then the screen; lowest depth first within each.
    std::vector<Camera*> order = impl.frame.cameras;
    std::stable_sort(order.begin(), order.end(), [](const Camera* a, const Camera* b) {
        const bool ta = a->targetTexture() != nullptr;
        const bool tb = b->targetTexture() != nullptr;
        return ta != tb ? ta : a->depth() < b->depth();
    });
    // The UI first: world-space canvases are drawn by the cameras.
    impl.prepareOverlay();
    std::vector<filament::View*> views;
    for (Camera* camera : order) {
        views.push_back(impl.prepareCamera(*camera).view);
    }

    // The screen starts black (its first camera may keep what is there); always drawn, also
    // when Filament would rather skip a frame, so runs are deterministic.
    impl.setScreenClear(true);
    impl.renderer->beginFrame(impl.swapChain);
    for (filament::View* view : views) {
        impl.renderer->render(view);
    }
    impl.renderer->render(impl.overlayView);
    if (!impl.frameReaders.empty()) {
        readScreen(impl);
    }
    impl.renderer->endFrame();
    if (impl.offscreen) {
        e.flushAndWait();
    }
    ++mStats.frames;
    mStats.cameras = static_cast<int>(views.size());
    mStats.renderables =
        static_cast<int>(std::count_if(impl.renderables.begin(), impl.renderables.end(),
                                       [](const auto& item) { return item.second.drawn; }));
    mStats.uiDraws = static_cast<int>(impl.overlayUsed);
}

void RenderSystem::readNextFrame(std::function<void(Result<Image>)> done) {
    if (!isStarted()) {
        done(Error{"the renderer has not started"});
        return;
    }
    mImpl->frameReaders.push_back(std::move(done));
}

Result<void> RenderSystem::renderCamera(Camera& camera) {
    if (!isStarted()) {
        return Error{"the renderer has not started"};
    }
    const std::shared_ptr<Texture>& target = camera.targetTexture();
    if (target == nullptr || !target->isRenderTarget()) {
        return Error{"camera " + camera.object().name() + " has no target texture"};
    }
    mImpl->sync();
    Impl::CameraProxy& proxy = mImpl->prepareCamera(camera);
    // Clearing would wipe what cameras drawn before into the same target left there.
    mImpl->setScreenClear(false);
    mImpl->renderer->renderStandaloneView(proxy.view);
    return {};
}

Result<Image> RenderSystem::readPixels(const std::shared_ptr<Texture>& target) {
    if (!isStarted()) {
        return Error{"the renderer has not started"};
    }
    filament::RenderTarget* rt = mImpl->cache.renderTarget(target);
    if (rt == nullptr) {
        return Error{"not a render-target texture"};
    }
    Image image;
    image.width = target->width();
    image.height = target->height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    bool read = false;
    mImpl->renderer->readPixels(
        rt, 0, 0, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
        filament::backend::PixelBufferDescriptor(
            image.pixels.data(), image.pixels.size(), filament::backend::PixelDataFormat::RGBA,
            filament::backend::PixelDataType::UBYTE,
            [](void*, std::size_t, void* user) { *static_cast<bool*>(user) = true; }, &read));
    mImpl->engine().flushAndWait();
    if (!read) {
        return Error{"the pixels could not be read back"};
    }
    return image;
}

// ---- assets ----

void RenderSystem::setAssetLookup(AssetLookup lookup) {
    mLookup = std::move(lookup);
    mFonts->setLookup([this](std::string_view name) -> std::optional<assets::Asset> {
        return mLookup ? mLookup(name, assets::AssetKind::Font) : std::nullopt;
    });
}

template <class T>
std::shared_ptr<T> RenderSystem::findAsset(
    std::string_view name, assets::AssetKind kind,
    const std::function<std::shared_ptr<T>(const assets::Asset&)>& make) {
    std::optional<assets::Asset> asset = mLookup ? mLookup(name, kind) : std::nullopt;
    if (!asset) {
        return nullptr;
    }
    const auto key = std::make_pair(asset->bytes().data(), kind);
    if (auto it = mAssets->entries.find(key); it != mAssets->entries.end()) {
        if (it->second.failed) {
            return nullptr;
        }
        if (auto existing = it->second.value.lock()) {
            return std::static_pointer_cast<T>(std::const_pointer_cast<void>(existing));
        }
    }
    std::shared_ptr<T> made = make(*asset);
    mAssets->entries.insert_or_assign(key, AssetCache::Entry{*asset, made, made == nullptr});
    return made;
}

std::shared_ptr<Texture> RenderSystem::findTexture(std::string_view name) {
    if (auto it = mAssets->registered.find(std::string(name)); it != mAssets->registered.end()) {
        return it->second;
    }
    return findAsset<Texture>(name, assets::AssetKind::Image,
                              [&](const assets::Asset& asset) -> std::shared_ptr<Texture> {
                                  auto texture = Texture::fromEncoded(asset.bytes(), asset.name());
                                  if (!texture) {
                                      log::error("Image not usable: {}", texture.error().message);
                                      return nullptr;
                                  }
                                  return *texture;
                              });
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
    if (texture == nullptr) {
        mAssets->registered.erase(name);
    } else {
        mAssets->registered[std::move(name)] = std::move(texture);
    }
}

text::FontLibrary& RenderSystem::fonts() {
    return *mFonts;
}

}  // namespace pel::render
