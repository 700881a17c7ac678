#pragma once

// Inside engine/render only: the Filament renderable of each renderer that draws, kept up to
// date frame by frame: meshes, skinning (bones), blend shapes (GPU slots or CPU blending) and
// lines (their ribbon rebuilt every frame).

#include <memory>
#include <unordered_map>

#include <utils/Entity.h>

#include "engine/math/math.h"
#include "engine/render/backend.h"
#include "engine/render/gpu_cache.h"
#include "engine/render/renderers.h"

namespace pel::render::detail {

class Renderables {
public:
    Renderables(Backend& backend, ResourceCache& cache);
    ~Renderables();
    Renderables(const Renderables&) = delete;
    Renderables& operator=(const Renderables&) = delete;

    // The renderer's entity, brought up to this frame (made on first use); lines face `eye`.
    struct Synced {
        utils::Entity entity;
        bool drawable = false;  // false without a mesh, or with one that cannot be drawn
    };
    Synced sync(Renderer& renderer, Vec3 eye);
    // The renderer's entity, if it has one.
    const utils::Entity* entity(const Renderer& renderer) const;
    // Frees the renderer's Filament objects; its entity must be out of every scene.
    void release(const Renderer& renderer);

private:
    struct Proxy;
    filament::Engine& engine() { return mBackend.engine(); }
    void buildMesh(Proxy& proxy, MeshRenderer& renderer);
    void updateMaterials(Proxy& proxy, const Renderer& renderer);
    void updateBones(Proxy& proxy, const SkinnedMeshRenderer& renderer);
    void updateMorph(Proxy& proxy, const SkinnedMeshRenderer& renderer);
    void updateLine(Proxy& proxy, const LineRenderer& line, Vec3 eye);
    void destroy(Proxy& proxy);
    void destroyRenderable(Proxy& proxy);

    Backend& mBackend;
    ResourceCache& mCache;
    std::shared_ptr<Material> mDefaultMaterial;
    std::unordered_map<const Renderer*, std::unique_ptr<Proxy>> mProxies;
};

}  // namespace pel::render::detail
