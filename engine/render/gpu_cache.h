#pragma once

// Inside engine/render only: Filament objects for the engine's textures, materials and meshes,
// made on first use, brought up to date on later uses and dropped once their source is gone.

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <backend/BufferDescriptor.h>
#include <backend/PixelBufferDescriptor.h>
#include <filament/Box.h>
#include <filament/IndexBuffer.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderTarget.h>
#include <filament/Texture.h>
#include <filament/VertexBuffer.h>

#include "engine/render/backend.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/morph_slots.h"
#include "engine/render/texture.h"

namespace pel::render::detail {

// A buffer descriptor that owns its bytes until Filament has uploaded them.
template <class T>
filament::backend::BufferDescriptor ownedBuffer(std::vector<T>&& data) {
    auto* heap = new std::vector<T>(std::move(data));
    return filament::backend::BufferDescriptor(
        heap->data(), heap->size() * sizeof(T),
        [](void*, std::size_t, void* user) { delete static_cast<std::vector<T>*>(user); }, heap);
}

// Pixels that Filament owns until uploaded; rows packed without padding.
inline filament::backend::PixelBufferDescriptor ownedPixels(
    std::vector<std::uint8_t>&& data, filament::backend::PixelDataFormat format) {
    auto* heap = new std::vector<std::uint8_t>(std::move(data));
    return filament::backend::PixelBufferDescriptor(
        heap->data(), heap->size(), format, filament::backend::PixelDataType::UBYTE, 1, 0, 0, 0,
        [](void*, std::size_t, void* user) {
            delete static_cast<std::vector<std::uint8_t>*>(user);
        },
        heap);
}

// The main light as the toon program sees it, in the engine's space.
struct Lighting {
    Vec3 toLight = normalizeOrZero(Vec3{-0.3f, 0.8f, -0.5f});
    Vec3 color{1};
    Vec3 ambient{0};
};

struct GpuMesh {
    filament::VertexBuffer* vertices = nullptr;
    filament::IndexBuffer* indices = nullptr;
    struct Primitive {
        std::size_t offset = 0;
        std::size_t count = 0;
    };
    std::vector<Primitive> primitives;  // one per sub-mesh
    filament::Box bounds;
};

// Vertex buffers: 0 positions, 1 tangent frames, 2 UVs, then bone indices and weights (skinned
// meshes), then kGpuMorphSlots position offsets (when morphSlots). Positions are the mesh's or
// `positions` when given.
filament::VertexBuffer* buildVertexBuffer(filament::Engine& engine, const Mesh& mesh,
                                          bool morphSlots, std::span<const Vec3> positions = {});
// The buffer index of the first morph slot in such a vertex buffer.
int morphSlotBuffer(const Mesh& mesh);
std::vector<filament::math::float3> filamentPositions(std::span<const Vec3> positions);

class ResourceCache {
public:
    explicit ResourceCache(Backend& backend) : mBackend(backend) {}
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // The white texture for null.
    filament::Texture* texture(const std::shared_ptr<Texture>& texture);
    filament::TextureSampler sampler(const Texture* texture) const;
    // Null for a texture that is not a render target.
    filament::RenderTarget* renderTarget(const std::shared_ptr<Texture>& texture);
    // The instance for a material, its values applied; toon instances are also lit.
    filament::MaterialInstance* instance(const std::shared_ptr<Material>& material);
    // Null for a mesh that fails validation (logged once).
    const GpuMesh* mesh(const std::shared_ptr<const Mesh>& mesh);

    // The light for toon instances, applied to every one now and to new ones later.
    void setLighting(const Lighting& lighting);

    // Destroys what belongs to sources that no longer exist.
    void prune();
    std::size_t textureCount() const { return mTextures.size(); }

private:
    struct TextureEntry {
        std::weak_ptr<const Texture> source;
        filament::Texture* texture = nullptr;
        filament::Texture* depth = nullptr;
        filament::RenderTarget* target = nullptr;
        std::uint64_t version = 0;
        int width = 0;
        int height = 0;
    };
    struct MaterialEntry {
        std::weak_ptr<const Material> source;
        filament::MaterialInstance* instance = nullptr;
        ShaderProgram program = ShaderProgram::Toon;
        std::uint64_t version = 0;
    };
    struct MeshEntry {
        std::weak_ptr<const Mesh> source;
        GpuMesh gpu;
        bool failed = false;
    };

    TextureEntry& textureEntry(const std::shared_ptr<Texture>& texture);
    void destroy(TextureEntry& entry);
    void applyValues(filament::MaterialInstance& instance, const Material& material);
    void applyLighting(filament::MaterialInstance& instance);

    Backend& mBackend;
    Lighting mLighting;
    std::unordered_map<const Texture*, TextureEntry> mTextures;
    std::unordered_map<const Material*, MaterialEntry> mMaterials;
    std::unordered_map<const Mesh*, MeshEntry> mMeshes;
};

}  // namespace pel::render::detail
