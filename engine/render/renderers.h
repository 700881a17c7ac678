#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace pel::render {

// An asset named in a field, and what the name was found as (or what code set).
template <class T>
using AssetField = AssetRef<T>;

// Draws something with materials. Assets named in the object's fields (mesh, materials) are
// found as the template is read (from its own bundle first); names read without a bundle are
// looked up in the loaded bundles when the component is created.
class Renderer : public Component {
public:
    // The materials as drawn: as assigned (possibly shared with other renderers), or this
    // renderer's own copy where one was made.
    std::vector<std::shared_ptr<Material>> sharedMaterials() const;
    void setSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    std::shared_ptr<Material> sharedMaterial() const;
    void setSharedMaterial(std::shared_ptr<Material> material);
    // Material `index` alone, the others (and their own copies) kept; false out of range.
    bool setSharedMaterial(int index, std::shared_ptr<Material> material);
    int materialCount() const { return static_cast<int>(mMaterials.size()); }
    // This renderer's own copy of material `index`, made on first use, so that changes affect
    // only this renderer; it goes with the renderer. Null for an index out of range.
    std::shared_ptr<Material> material(int index = 0);
    // Own copies of every material.
    std::vector<std::shared_ptr<Material>> materials();

    void onCreate() override;
    // Join and leave the render system's scene collection (final: no subclass may skip it).
    void onEnable() final;
    void onDisable() final;
    void onDestroy() final;

protected:
    friend void registerRenderComponents();
    // Finds the assets named in the fields (the base class: the materials).
    virtual void resolveAssets();

private:
    // Copies of an object share its materials; a copy makes its own on first use again.
    std::vector<AssetField<Material>> mMaterials;
    std::vector<bool> mOwnCopy;
};

// Draws a mesh at its object's transform, sub-mesh i with material i (the last material for
// sub-meshes beyond the list).
class MeshRenderer : public Renderer {
public:
    const std::shared_ptr<const Mesh>& mesh() const { return mMesh.value; }
    void setMesh(std::shared_ptr<const Mesh> mesh) { mMesh.value = std::move(mesh); }

protected:
    friend void registerRenderComponents();
    void resolveAssets() override;

private:
    AssetField<const Mesh> mMesh;
};

// Draws a mesh deformed by bones (skinning on the GPU) and blend shapes. Weights are 0..100;
// up to four shapes with a weight morph on the GPU, more at once are blended on the CPU.
class SkinnedMeshRenderer : public MeshRenderer {
public:
    // The bone objects, in the order of the mesh's bind poses.
    const std::vector<Ref<Object>>& bones() const { return mBones; }
    void setBones(std::vector<Ref<Object>> bones) { mBones = std::move(bones); }
    Object* rootBone() const { return mRootBone.get(); }
    void setRootBone(Object* bone) { mRootBone = bone; }

    int blendShapeCount() const;
    // -1 when the mesh has no shape of that name.
    int blendShapeIndex(std::string_view name) const;
    // 0 for an index out of range.
    float blendShapeWeight(int index) const;
    // Clamped to 0..100; an index out of range is ignored.
    void setBlendShapeWeight(int index, float weight);
    // False when the mesh has no shape of that name.
    bool setBlendShapeWeight(std::string_view name, float weight);
    const std::vector<float>& blendShapeWeights() const { return mWeights; }

protected:
    // Also reports a bone list that does not match the mesh's skin.
    void resolveAssets() override;

private:
    friend void registerRenderComponents();
    std::vector<Ref<Object>> mBones;
    Ref<Object> mRootBone;
    std::vector<float> mWeights;
};

// A strip through points, facing the main camera, with widths and colours blended from start
// to end. Drawn with the colour and main texture of its first material, if any.
class LineRenderer : public Renderer {
public:
    const std::vector<Vec3>& positions() const { return mPositions; }
    void setPositions(std::vector<Vec3> positions) { mPositions = std::move(positions); }
    int positionCount() const { return static_cast<int>(mPositions.size()); }
    void setPosition(int index, Vec3 position);
    // Points in world space, or in the object's space.
    bool useWorldSpace() const { return mUseWorldSpace; }
    void setUseWorldSpace(bool world) { mUseWorldSpace = world; }
    bool loop() const { return mLoop; }
    void setLoop(bool loop) { mLoop = loop; }
    float startWidth() const { return mStartWidth; }
    float endWidth() const { return mEndWidth; }
    void setWidth(float start, float end);
    Color startColor() const { return mStartColor; }
    Color endColor() const { return mEndColor; }
    void setColors(Color start, Color end);

private:
    friend void registerRenderComponents();
    std::vector<Vec3> mPositions;
    bool mUseWorldSpace = true;
    bool mLoop = false;
    float mStartWidth = 0.1f;
    float mEndWidth = 0.1f;
    Color mStartColor{1, 1, 1, 1};
    Color mEndColor{1, 1, 1, 1};
};

enum class LightType : int { Spot = 0, Directional = 1, Point = 2 };

// A light. The brightest enabled directional light lights the toon materials.
class Light : public Component {
public:
    // Join and leave the render system's scene collection (final: no subclass may skip it).
    void onEnable() final;
    void onDisable() final;

    LightType type() const { return mType; }
    void setType(LightType type) { mType = type; }
    Color color() const { return mColor; }
    void setColor(Color colour) { mColor = colour; }
    float intensity() const { return mIntensity; }
    void setIntensity(float intensity) { mIntensity = intensity; }

private:
    friend void registerRenderComponents();
    LightType mType = LightType::Directional;
    Color mColor{1, 1, 1, 1};
    float mIntensity = 1;
};

}  // namespace pel::render
