#include "engine/render/renderables.h"

#include <algorithm>
#include <vector>

#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <utils/EntityManager.h>

#include "engine/core/log.h"
#include "engine/render/dynamic_mesh.h"
#include "engine/render/morph_slots.h"
#include "engine/render/ribbon.h"

namespace pel::render::detail {

using filament::math::float4;
using filament::math::mat4f;

namespace {

// Filament takes at most this many bones a renderable.
constexpr std::size_t kMaxBones = 255;

}  // namespace

struct Renderables::Proxy {
    utils::Entity entity;
    std::shared_ptr<const Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;  // kept alive while drawn
    bool skinned = false;
    bool morph = false;
    filament::VertexBuffer* ownVertices = nullptr;  // morphing meshes: their own positions
    MorphSlots slots = kNoMorphSlots;
    bool cpuMorphed = false;
    std::vector<float> appliedWeights;
    bool weightsApplied = false;
    std::unique_ptr<DynamicMesh> line;  // lines: their geometry, with its own entity
    std::shared_ptr<Material> lineMaterial;
};

Renderables::Renderables(Backend& backend, ResourceCache& cache)
    : mBackend(backend),
      mCache(cache),
      mDefaultMaterial(Material::create("Toon", "Default-Material")) {}

Renderables::~Renderables() {
    for (auto& [key, proxy] : mProxies) {
        destroy(*proxy);
    }
}

const utils::Entity* Renderables::entity(const Renderer& renderer) const {
    auto it = mProxies.find(&renderer);
    return it != mProxies.end() ? &it->second->entity : nullptr;
}

void Renderables::release(const Renderer& renderer) {
    if (auto it = mProxies.find(&renderer); it != mProxies.end()) {
        destroy(*it->second);
        mProxies.erase(it);
    }
}

void Renderables::destroyRenderable(Proxy& proxy) {
    filament::Engine& e = engine();
    e.destroy(proxy.entity);
    if (proxy.ownVertices != nullptr) {
        e.destroy(proxy.ownVertices);
        proxy.ownVertices = nullptr;
    }
}

void Renderables::destroy(Proxy& proxy) {
    if (proxy.line) {
        proxy.line.reset();  // destroys its own entity
        return;
    }
    destroyRenderable(proxy);
    utils::EntityManager::get().destroy(proxy.entity);
}

Renderables::Synced Renderables::sync(Renderer& renderer, Vec3 eye) {
    std::unique_ptr<Proxy>& slot = mProxies[&renderer];
    auto* line = componentCast<LineRenderer>(renderer);
    if (!slot) {
        slot = std::make_unique<Proxy>();
        if (line != nullptr) {
            slot->line = std::make_unique<DynamicMesh>(mBackend);
            slot->line->setDepthTest(true);
            slot->entity = slot->line->entity();
        } else {
            slot->entity = utils::EntityManager::get().create();
        }
    }
    Proxy& proxy = *slot;
    if (line != nullptr) {
        updateLine(proxy, *line, eye);
        return {proxy.entity, true};
    }
    auto* meshRenderer = componentCast<MeshRenderer>(renderer);
    if (meshRenderer == nullptr) {
        return {proxy.entity, false};
    }
    if (proxy.mesh != meshRenderer->mesh()) {
        // A new mesh: a new renderable on the same entity.
        destroyRenderable(proxy);
        buildMesh(proxy, *meshRenderer);
    }
    filament::Engine& e = engine();
    if (!e.getRenderableManager().hasComponent(proxy.entity)) {
        return {proxy.entity, false};  // no mesh, or one that cannot be drawn
    }
    updateMaterials(proxy, renderer);
    auto& tm = e.getTransformManager();
    tm.setTransform(tm.getInstance(proxy.entity), toFilament(renderer.transform().localToWorld()));
    if (auto* skinned = componentCast<SkinnedMeshRenderer>(renderer)) {
        if (proxy.skinned) {
            updateBones(proxy, *skinned);
        }
        if (proxy.morph) {
            updateMorph(proxy, *skinned);
        }
    }
    return {proxy.entity, true};
}

void Renderables::buildMesh(Proxy& proxy, MeshRenderer& meshRenderer) {
    filament::Engine& e = engine();
    proxy.mesh = meshRenderer.mesh();
    const GpuMesh* gpu = proxy.mesh ? mCache.mesh(proxy.mesh) : nullptr;
    if (gpu == nullptr) {
        return;
    }
    const Mesh& mesh = *proxy.mesh;
    const bool skinnedRenderer = componentCast<SkinnedMeshRenderer>(meshRenderer) != nullptr;
    proxy.skinned = skinnedRenderer && mesh.isSkinned();
    if (proxy.skinned && mesh.bindPoses.size() > kMaxBones) {
        log::error("Mesh {} has {} bones, more than the {} the renderer takes; drawn unskinned",
                   mesh.name, mesh.bindPoses.size(), kMaxBones);
        proxy.skinned = false;
    }
    proxy.morph = skinnedRenderer && !mesh.blendShapes.empty();
    filament::VertexBuffer* vertices = gpu->vertices;
    if (proxy.morph) {
        proxy.ownVertices = buildVertexBuffer(e, mesh, true);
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
        builder.material(i, mCache.instance(mDefaultMaterial));
    }
    if (proxy.skinned) {
        builder.skinning(mesh.bindPoses.size());
    }
    if (proxy.morph) {
        builder.morphing(true);
    }
    builder.build(e, proxy.entity);
    e.getTransformManager().create(proxy.entity);
    proxy.slots = kNoMorphSlots;
    proxy.cpuMorphed = false;
    proxy.weightsApplied = false;
}

void Renderables::updateMaterials(Proxy& proxy, const Renderer& renderer) {
    auto& rm = engine().getRenderableManager();
    auto ri = rm.getInstance(proxy.entity);
    proxy.materials.clear();
    const std::vector<std::shared_ptr<Material>> assigned = renderer.sharedMaterials();
    const std::size_t primitives = rm.getPrimitiveCount(ri);
    for (std::size_t i = 0; i < primitives; ++i) {
        std::shared_ptr<Material> material =
            assigned.empty() ? nullptr : assigned[std::min(i, assigned.size() - 1)];
        if (!material) {
            material = mDefaultMaterial;
        }
        rm.setMaterialInstanceAt(ri, i, mCache.instance(material));
        proxy.materials.push_back(std::move(material));
    }
}

void Renderables::updateBones(Proxy& proxy, const SkinnedMeshRenderer& smr) {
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
        bones[i] = toFilament(m);
    }
    auto& rm = engine().getRenderableManager();
    rm.setBones(rm.getInstance(proxy.entity), bones.data(), bones.size());
}

void Renderables::updateMorph(Proxy& proxy, const SkinnedMeshRenderer& smr) {
    const Mesh& mesh = *proxy.mesh;
    std::vector<float> weights = smr.blendShapeWeights();
    weights.resize(mesh.blendShapes.size(), 0.0f);
    if (proxy.weightsApplied && weights == proxy.appliedWeights) {
        return;
    }
    filament::Engine& e = engine();
    auto& rm = e.getRenderableManager();
    auto ri = rm.getInstance(proxy.entity);
    const std::vector<int> active = activeShapes(weights);
    if (active.size() <= static_cast<std::size_t>(kGpuMorphSlots)) {
        if (proxy.cpuMorphed) {
            proxy.ownVertices->setBufferAt(e, 0, ownedBuffer(filamentPositions(mesh.positions)));
            proxy.cpuMorphed = false;
        }
        const int slotBase = morphSlotBuffer(mesh);
        for (int slot : assignMorphSlots(proxy.slots, weights)) {
            const auto& source = mesh.blendShapes[static_cast<std::size_t>(
                proxy.slots[static_cast<std::size_t>(slot)])];
            std::vector<float4> deltas(mesh.vertexCount());
            for (std::size_t v = 0; v < deltas.size(); ++v) {
                deltas[v] = float4{toFilament(source.deltaPositions[v]), 0};
            }
            proxy.ownVertices->setBufferAt(e, static_cast<std::uint8_t>(slotBase + slot),
                                           ownedBuffer(std::move(deltas)));
        }
        const auto factors = slotWeights(proxy.slots, weights);
        rm.setMorphWeights(ri, float4{factors[0], factors[1], factors[2], factors[3]});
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
        proxy.ownVertices->setBufferAt(e, 0, ownedBuffer(filamentPositions(positions)));
        proxy.cpuMorphed = true;
        rm.setMorphWeights(ri, float4{0});
    }
    proxy.appliedWeights = std::move(weights);
    proxy.weightsApplied = true;
}

void Renderables::updateLine(Proxy& proxy, const LineRenderer& line, Vec3 eye) {
    std::shared_ptr<Material> material = line.sharedMaterial();
    proxy.lineMaterial = material;
    RibbonStyle style{line.startWidth(), line.endWidth(), line.startColor(), line.endColor(),
                      Color{1}};
    std::shared_ptr<Texture> texture;
    if (material) {
        style.tint = material->isSet("_Color") ? material->getColor("_Color") : Color{1};
        if (material->isSet("_TintColor")) {
            style.tint *= material->getColor("_TintColor");
        }
        texture = material->getTexture("_MainTex");
    }
    proxy.line->setTexture(mCache.texture(texture), mCache.sampler(texture.get()));

    std::vector<Vec3> points = line.positions();
    if (!line.useWorldSpace()) {
        for (Vec3& p : points) {
            p = line.transform().transformPoint(p);
        }
    }
    Ribbon ribbon = buildRibbon(std::move(points), line.loop(), eye, style);
    std::vector<SpriteVertex> vertices;
    vertices.reserve(ribbon.vertices.size());
    for (const RibbonVertex& v : ribbon.vertices) {
        vertices.push_back({toFilament(v.position), {v.uv.x, v.uv.y}, packColor(v.color)});
    }
    proxy.line->update(std::move(vertices), std::move(ribbon.indices), mat4f());
}

}  // namespace pel::render::detail
