#include "engine/render/gpu_cache.h"

#include <algorithm>
#include <cmath>

#include <filament/TextureSampler.h>
#include <geometry/SurfaceOrientation.h>
#include <math/quat.h>

#include "engine/core/log.h"

namespace pel::render::detail {

using filament::math::float2;
using filament::math::float3;
using filament::math::float4;
using filament::math::quatf;
using filament::math::ushort4;

namespace {

float4 toFloat4(Vec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// The first of the two names that is set, or the first name.
std::string_view pick(const Material& m, std::string_view a, std::string_view b) {
    return !m.isSet(a) && m.isSet(b) ? b : a;
}

Vec4 colourOr(const Material& m, std::string_view a, std::string_view b, Vec4 fallback) {
    const std::string_view name = pick(m, a, b);
    return m.isSet(name) ? m.getVector(name) : fallback;
}

float floatOr(const Material& m, std::string_view name, float fallback) {
    return m.isSet(name) ? m.getFloat(name) : fallback;
}

std::vector<quatf> tangentFrames(const Mesh& mesh) {
    std::vector<Vec3> source = mesh.normals;
    if (source.size() != mesh.positions.size()) {
        Mesh copy;
        copy.positions = mesh.positions;
        copy.subMeshes = mesh.subMeshes;
        copy.recalculateNormals();
        source = std::move(copy.normals);
    }
    std::vector<float3> normals(source.size());
    std::transform(source.begin(), source.end(), normals.begin(),
                   [](Vec3 n) { return toFilament(normalizeOrZero(n)); });
    std::vector<quatf> frames(normals.size());
    filament::geometry::SurfaceOrientation* orientation =
        filament::geometry::SurfaceOrientation::Builder()
            .vertexCount(normals.size())
            .normals(normals.data())
            .build();
    orientation->getQuats(frames.data(), frames.size());
    delete orientation;
    return frames;
}

}  // namespace

std::vector<float3> filamentPositions(std::span<const Vec3> positions) {
    std::vector<float3> out(positions.size());
    std::transform(positions.begin(), positions.end(), out.begin(),
                   [](Vec3 p) { return toFilament(p); });
    return out;
}

int morphSlotBuffer(const Mesh& mesh) {
    return mesh.isSkinned() ? 5 : 3;
}

filament::VertexBuffer* buildVertexBuffer(filament::Engine& engine, const Mesh& mesh,
                                          bool morphSlots, std::span<const Vec3> positions) {
    using Attribute = filament::VertexAttribute;
    using Type = filament::VertexBuffer::AttributeType;
    const std::size_t n = mesh.vertexCount();
    const bool skinned = mesh.isSkinned();
    const int morphBase = morphSlotBuffer(mesh);
    const int bufferCount = morphBase + (morphSlots ? kGpuMorphSlots : 0);

    filament::VertexBuffer::Builder builder;
    builder.vertexCount(static_cast<std::uint32_t>(n))
        .bufferCount(static_cast<std::uint8_t>(bufferCount))
        .attribute(Attribute::POSITION, 0, Type::FLOAT3)
        .attribute(Attribute::TANGENTS, 1, Type::FLOAT4)
        .attribute(Attribute::UV0, 2, Type::FLOAT2);
    if (skinned) {
        builder.attribute(Attribute::BONE_INDICES, 3, Type::USHORT4)
            .attribute(Attribute::BONE_WEIGHTS, 4, Type::FLOAT4);
    }
    if (morphSlots) {
        for (int slot = 0; slot < kGpuMorphSlots; ++slot) {
            // Four components with w = 0: the shader adds the whole vector to the position.
            builder.attribute(static_cast<Attribute>(Attribute::MORPH_POSITION_0 + slot),
                              static_cast<std::uint8_t>(morphBase + slot), Type::FLOAT4);
        }
    }
    filament::VertexBuffer* vb = builder.build(engine);

    vb->setBufferAt(engine, 0,
                    ownedBuffer(filamentPositions(positions.empty() ? mesh.positions : positions)));
    vb->setBufferAt(engine, 1, ownedBuffer(tangentFrames(mesh)));
    std::vector<float2> uvs(n, float2{0});
    for (std::size_t i = 0; i < mesh.uvs.size() && i < n; ++i) {
        uvs[i] = {mesh.uvs[i].x, mesh.uvs[i].y};
    }
    vb->setBufferAt(engine, 2, ownedBuffer(std::move(uvs)));
    if (skinned) {
        std::vector<ushort4> bones(n);
        std::vector<float4> weights(n);
        for (std::size_t i = 0; i < n; ++i) {
            const glm::u16vec4 b = mesh.boneIndices[i];
            bones[i] = {b.x, b.y, b.z, b.w};
            weights[i] = toFloat4(mesh.boneWeights[i]);
        }
        vb->setBufferAt(engine, 3, ownedBuffer(std::move(bones)));
        vb->setBufferAt(engine, 4, ownedBuffer(std::move(weights)));
    }
    if (morphSlots) {
        for (int slot = 0; slot < kGpuMorphSlots; ++slot) {
            vb->setBufferAt(engine, static_cast<std::uint8_t>(morphBase + slot),
                            ownedBuffer(std::vector<float4>(n, float4{0})));
        }
    }
    return vb;
}

ResourceCache::~ResourceCache() {
    filament::Engine& engine = mBackend.engine();
    for (auto& [key, entry] : mMaterials) {
        engine.destroy(entry.instance);
    }
    for (auto& [key, entry] : mTextures) {
        destroy(entry);
    }
    for (auto& [key, entry] : mMeshes) {
        if (!entry.failed) {
            engine.destroy(entry.gpu.vertices);
            engine.destroy(entry.gpu.indices);
        }
    }
}

void ResourceCache::destroy(TextureEntry& entry) {
    filament::Engine& engine = mBackend.engine();
    if (entry.target != nullptr) {
        engine.destroy(entry.target);
    }
    if (entry.depth != nullptr) {
        engine.destroy(entry.depth);
    }
    if (entry.texture != nullptr) {
        engine.destroy(entry.texture);
    }
    entry = TextureEntry{};
}

ResourceCache::TextureEntry& ResourceCache::textureEntry(const std::shared_ptr<Texture>& source) {
    filament::Engine& engine = mBackend.engine();
    TextureEntry& entry = mTextures[source.get()];
    if (entry.source.lock() != source) {
        destroy(entry);  // a stale entry of a texture that had the same address
        entry.source = source;
    }
    if (entry.texture != nullptr && entry.version == source->version()) {
        return entry;
    }
    const bool resized = entry.width != source->width() || entry.height != source->height();
    if (entry.texture != nullptr && (resized || source->isRenderTarget())) {
        destroy(entry);
        entry.source = source;
    }
    const auto width = static_cast<std::uint32_t>(source->width());
    const auto height = static_cast<std::uint32_t>(source->height());
    if (source->isRenderTarget()) {
        using Usage = filament::Texture::Usage;
        entry.texture = filament::Texture::Builder()
                            .width(width)
                            .height(height)
                            .levels(1)
                            .usage(Usage::COLOR_ATTACHMENT | Usage::SAMPLEABLE)
                            .format(filament::Texture::InternalFormat::RGBA8)
                            .build(engine);
        entry.depth = filament::Texture::Builder()
                          .width(width)
                          .height(height)
                          .levels(1)
                          .usage(Usage::DEPTH_ATTACHMENT)
                          .format(filament::Texture::InternalFormat::DEPTH24)
                          .build(engine);
        entry.target = filament::RenderTarget::Builder()
                           .texture(filament::RenderTarget::AttachmentPoint::COLOR, entry.texture)
                           .texture(filament::RenderTarget::AttachmentPoint::DEPTH, entry.depth)
                           .build(engine);
    } else {
        const bool mipmaps = source->filter() == TextureFilter::Bilinear;
        if (entry.texture == nullptr) {
            const auto levels =
                mipmaps
                    ? static_cast<std::uint8_t>(std::floor(std::log2(std::max(width, height))) + 1)
                    : std::uint8_t{1};
            entry.texture = filament::Texture::Builder()
                                .width(width)
                                .height(height)
                                .levels(levels)
                                .format(filament::Texture::InternalFormat::RGBA8)
                                .build(engine);
        }
        // Rows top first: Filament's shaders sample the last row at v = 0, the image's bottom.
        std::vector<std::uint8_t> pixels = source->image().pixels;
        entry.texture->setImage(engine, 0,
                                ownedPixels(std::move(pixels), filament::Texture::Format::RGBA));
        if (entry.texture->getLevels() > 1) {
            entry.texture->generateMipmaps(engine);
        }
    }
    entry.version = source->version();
    entry.width = source->width();
    entry.height = source->height();
    return entry;
}

filament::Texture* ResourceCache::texture(const std::shared_ptr<Texture>& texture) {
    if (texture == nullptr) {
        return &mBackend.whiteTexture();
    }
    return textureEntry(texture).texture;
}

filament::TextureSampler ResourceCache::sampler(const Texture* texture) const {
    using Min = filament::TextureSampler::MinFilter;
    using Mag = filament::TextureSampler::MagFilter;
    using Wrap = filament::TextureSampler::WrapMode;
    if (texture == nullptr) {
        return filament::TextureSampler(Min::NEAREST, Mag::NEAREST, Wrap::REPEAT);
    }
    const Wrap wrap = texture->wrap() == TextureWrap::Repeat ? Wrap::REPEAT : Wrap::CLAMP_TO_EDGE;
    if (texture->filter() == TextureFilter::Point) {
        return filament::TextureSampler(Min::NEAREST, Mag::NEAREST, wrap);
    }
    const Min min = texture->isRenderTarget() ? Min::LINEAR : Min::LINEAR_MIPMAP_LINEAR;
    return filament::TextureSampler(min, Mag::LINEAR, wrap);
}

filament::RenderTarget* ResourceCache::renderTarget(const std::shared_ptr<Texture>& texture) {
    if (texture == nullptr || !texture->isRenderTarget()) {
        return nullptr;
    }
    return textureEntry(texture).target;
}

void ResourceCache::applyValues(filament::MaterialInstance& mi, const Material& m) {
    const std::string_view slot = pick(m, "_MainTex", "_BaseMap");
    Vec2 scale = m.getTextureScale(slot);
    Vec2 offset = m.getTextureOffset(slot);
    if (const auto main = m.getTexture(slot); main != nullptr && main->isRenderTarget()) {
        // Render targets come out with their rows the other way up from images.
        offset.y = 1 - offset.y;
        scale.y = -scale.y;
    }
    mi.setParameter("baseMapTransform", float4{scale.x, scale.y, offset.x, offset.y});
    mi.setParameter("baseColor", toFloat4(colourOr(m, "_Color", "_BaseColor", Vec4{1})));
    mi.setParameter("tintColor", toFloat4(colourOr(m, "_TintColor", "_TintColor", Vec4{1})));
    mi.setParameter("alphaCutoff", floatOr(m, "_Cutoff", 0));
    if (m.program() == ShaderProgram::Toon) {
        mi.setParameter("shadeColor", toFloat4(colourOr(m, "_ShadeColor", "_1st_ShadeColor",
                                                        Vec4{0.72f, 0.68f, 0.8f, 1})));
        mi.setParameter("shadeStep", floatOr(m, "_BaseColor_Step", 0.5f));
        mi.setParameter("shadeFeather", floatOr(m, "_BaseShade_Feather", 0.02f));
        const Vec4 user = m.getVector("_FaceLightVec");
        const float3 direction = toFilament(normalizeOrZero(Vec3(user)));
        const bool useUser = user.w > 0 && direction != float3{0};
        mi.setParameter("userLight", float4{direction, useUser ? 1.0f : 0.0f});
        const Vec4 world = colourOr(m, "_WorldColor", "_WorldColor", Vec4{1});
        mi.setParameter("worldColor", float3{world.x, world.y, world.z});
        mi.setParameter("lightSwitches", float3{floatOr(m, "_Is_LightColor_Base", 1),
                                                floatOr(m, "_Is_LightColor_1st_Shade", 1),
                                                floatOr(m, "_Is_LightColor_2nd_Shade", 1)});
    }
}

void ResourceCache::applyLighting(filament::MaterialInstance& mi) {
    mi.setParameter("lightDirection", toFilament(mLighting.toLight));
    mi.setParameter("lightColor", float3{mLighting.color.x, mLighting.color.y, mLighting.color.z});
    mi.setParameter("ambientColor",
                    float3{mLighting.ambient.x, mLighting.ambient.y, mLighting.ambient.z});
}

filament::MaterialInstance* ResourceCache::instance(const std::shared_ptr<Material>& material) {
    MaterialEntry& entry = mMaterials[material.get()];
    if (entry.source.lock() != material || entry.program != material->program()) {
        if (entry.instance != nullptr) {
            mBackend.engine().destroy(entry.instance);
        }
        entry = MaterialEntry{};
        entry.source = material;
        entry.program = material->program();
        entry.instance = mBackend.program(entry.program).createInstance();
        if (entry.program == ShaderProgram::Toon) {
            applyLighting(*entry.instance);
        }
    }
    if (entry.version != material->version()) {
        applyValues(*entry.instance, *material);
        entry.version = material->version();
    }
    // Every time: the texture may have been uploaded again as a new one.
    const std::shared_ptr<Texture> main =
        material->getTexture(pick(*material, "_MainTex", "_BaseMap"));
    entry.instance->setParameter("baseMap", texture(main), sampler(main.get()));
    return entry.instance;
}

void ResourceCache::setLighting(const Lighting& lighting) {
    mLighting = lighting;
    for (auto& [key, entry] : mMaterials) {
        if (entry.program == ShaderProgram::Toon) {
            applyLighting(*entry.instance);
        }
    }
}

const GpuMesh* ResourceCache::mesh(const std::shared_ptr<const Mesh>& mesh) {
    filament::Engine& engine = mBackend.engine();
    MeshEntry& entry = mMeshes[mesh.get()];
    if (entry.source.lock() == mesh) {
        return entry.failed ? nullptr : &entry.gpu;
    }
    if (!entry.failed && entry.gpu.vertices != nullptr) {
        engine.destroy(entry.gpu.vertices);
        engine.destroy(entry.gpu.indices);
    }
    entry = MeshEntry{};
    entry.source = mesh;
    if (auto valid = mesh->validate(); !valid) {
        log::error("Mesh not drawn: {}", valid.error().message);
        entry.failed = true;
        return nullptr;
    }
    std::vector<std::uint32_t> indices;
    for (const SubMesh& sub : mesh->subMeshes) {
        entry.gpu.primitives.push_back({indices.size(), sub.indices.size()});
        indices.insert(indices.end(), sub.indices.begin(), sub.indices.end());
    }
    entry.gpu.indices = filament::IndexBuffer::Builder()
                            .indexCount(static_cast<std::uint32_t>(indices.size()))
                            .bufferType(filament::IndexBuffer::IndexType::UINT)
                            .build(engine);
    entry.gpu.indices->setBuffer(engine, ownedBuffer(std::move(indices)));
    entry.gpu.vertices = buildVertexBuffer(engine, *mesh, false);
    const Bounds b = mesh->bounds();
    const float3 a = toFilament(b.min);
    const float3 c = toFilament(b.max);
    entry.gpu.bounds = filament::Box().set(min(a, c), max(a, c));
    return &entry.gpu;
}

void ResourceCache::prune() {
    filament::Engine& engine = mBackend.engine();
    for (auto it = mMaterials.begin(); it != mMaterials.end();) {
        if (it->second.source.expired()) {
            engine.destroy(it->second.instance);
            it = mMaterials.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mTextures.begin(); it != mTextures.end();) {
        if (it->second.source.expired()) {
            destroy(it->second);
            it = mTextures.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mMeshes.begin(); it != mMeshes.end();) {
        if (it->second.source.expired()) {
            if (!it->second.failed) {
                engine.destroy(it->second.gpu.vertices);
                engine.destroy(it->second.gpu.indices);
            }
            it = mMeshes.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace pel::render::detail
