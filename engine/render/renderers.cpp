#include "engine/render/renderers.h"

#include <algorithm>

#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/render_system.h"

namespace pel::render {

// ---- Renderer ----

std::vector<std::shared_ptr<Material>> Renderer::sharedMaterials() const {
    std::vector<std::shared_ptr<Material>> out;
    out.reserve(mMaterials.size());
    for (const auto& m : mMaterials) {
        out.push_back(m.value);
    }
    return out;
}

void Renderer::setSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    mMaterials.clear();
    for (auto& m : materials) {
        mMaterials.push_back({{}, std::move(m)});
    }
    mOwnCopy.assign(mMaterials.size(), false);
}

std::shared_ptr<Material> Renderer::sharedMaterial() const {
    return mMaterials.empty() ? nullptr : mMaterials.front().value;
}

void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
    if (mMaterials.empty()) {
        mMaterials.resize(1);
    }
    mMaterials.front() = {{}, std::move(material)};
    mOwnCopy.resize(mMaterials.size(), false);
    mOwnCopy.front() = false;
}

bool Renderer::setSharedMaterial(int index, std::shared_ptr<Material> material) {
    if (index < 0 || index >= materialCount()) {
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    mMaterials[i] = {{}, std::move(material)};
    mOwnCopy.resize(mMaterials.size(), false);
    mOwnCopy[i] = false;
    return true;
}

std::shared_ptr<Material> Renderer::material(int index) {
    if (index < 0 || index >= materialCount()) {
        return nullptr;
    }
    const auto i = static_cast<std::size_t>(index);
    mOwnCopy.resize(mMaterials.size(), false);
    if (!mOwnCopy[i] && mMaterials[i].value != nullptr) {
        mMaterials[i].value = mMaterials[i].value->clone();
        mOwnCopy[i] = true;
    }
    return mMaterials[i].value;
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
    std::vector<std::shared_ptr<Material>> out;
    for (int i = 0; i < materialCount(); ++i) {
        out.push_back(material(i));
    }
    return out;
}

void Renderer::onCreate() {
    resolveAssets();
}

void Renderer::onEnable() {
    world().service<RenderSystem>().add(*this);
}

void Renderer::onDisable() {
    if (auto* system = world().findService<RenderSystem>()) {
        system->remove(*this);
    }
}

void Renderer::onDestroy() {
    if (auto* system = world().findService<RenderSystem>()) {
        system->release(*this);
    }
}

namespace {

// The one lookup of a name left unresolved by the loader; a failure is logged and drawn plainly.
template <class T>
void resolveLater(Component& owner, AssetField<T>& field, const char* what) {
    if (field.value != nullptr || field.name.name.empty()) {
        return;
    }
    auto found = owner.world().service<assets::BundleAssets>().find<T>(nullptr, field.name.name);
    if (!found) {
        log::warning("{}: {} \"{}\" not found: {}", owner.object().name(), what, field.name.name,
                     found.error().message);
        return;
    }
    field.value = *found;
}

}  // namespace

void Renderer::resolveAssets() {
    for (auto& m : mMaterials) {
        resolveLater(*this, m, "material");
    }
    mOwnCopy.resize(mMaterials.size(), false);
}

// ---- MeshRenderer ----

void MeshRenderer::resolveAssets() {
    Renderer::resolveAssets();
    resolveLater(*this, mMesh, "mesh");
}

// ---- SkinnedMeshRenderer ----

void SkinnedMeshRenderer::resolveAssets() {
    MeshRenderer::resolveAssets();
    if (mesh() != nullptr && mesh()->isSkinned() && mBones.size() != mesh()->bindPoses.size()) {
        log::warning("{}: {} bones for mesh {}, whose skin has {} joints", object().name(),
                     mBones.size(), mesh()->name, mesh()->bindPoses.size());
    }
}

int SkinnedMeshRenderer::blendShapeCount() const {
    return mesh() ? static_cast<int>(mesh()->blendShapes.size()) : 0;
}

int SkinnedMeshRenderer::blendShapeIndex(std::string_view name) const {
    return mesh() ? mesh()->blendShapeIndex(name) : -1;
}

float SkinnedMeshRenderer::blendShapeWeight(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= mWeights.size() ||
        index >= blendShapeCount()) {
        return 0;
    }
    return mWeights[static_cast<std::size_t>(index)];
}

void SkinnedMeshRenderer::setBlendShapeWeight(int index, float weight) {
    if (index < 0 || index >= blendShapeCount()) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    if (mWeights.size() <= i) {
        mWeights.resize(static_cast<std::size_t>(blendShapeCount()), 0.0f);
    }
    mWeights[i] = std::clamp(weight, 0.0f, 100.0f);
}

bool SkinnedMeshRenderer::setBlendShapeWeight(std::string_view name, float weight) {
    const int index = blendShapeIndex(name);
    if (index < 0) {
        return false;
    }
    setBlendShapeWeight(index, weight);
    return true;
}

// ---- Light ----

void Light::onEnable() {
    world().service<RenderSystem>().add(*this);
}

void Light::onDisable() {
    if (auto* system = world().findService<RenderSystem>()) {
        system->remove(*this);
    }
}

// ---- LineRenderer ----

void LineRenderer::setPosition(int index, Vec3 position) {
    if (index >= 0 && index < positionCount()) {
        mPositions[static_cast<std::size_t>(index)] = position;
    }
}

void LineRenderer::setWidth(float start, float end) {
    mStartWidth = std::max(start, 0.0f);
    mEndWidth = std::max(end, 0.0f);
}

void LineRenderer::setColors(Color start, Color end) {
    mStartColor = start;
    mEndColor = end;
}

}  // namespace pel::render
