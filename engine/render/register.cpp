#include "engine/render/register.h"

#include "engine/core/component_registry.h"
#include "engine/render/asset_types.h"
#include "engine/render/camera.h"
#include "engine/render/reflection_probe.h"
#include "engine/render/renderers.h"

namespace pel::render {

void registerRenderComponents() {
    ComponentRegistry& registry = ComponentRegistry::global();
    registerRenderAssetTypes();

    registry.add<Camera>("Camera")
        .field("depth", &Camera::mDepth)
        .field("cullingMask", &Camera::mCullingMask)
        .field("clearFlags", &Camera::mClearFlags)
        .field("backgroundColor", &Camera::mBackgroundColor)
        .field("fieldOfView", &Camera::mFieldOfView)
        .field("nearClipPlane", &Camera::mNear)
        .field("farClipPlane", &Camera::mFar)
        .field("orthographic", &Camera::mOrthographic)
        .field("orthographicSize", &Camera::mOrthographicSize)
        .field("rect", &Camera::mRect)
        .operation("Render", &Camera::renderFromControl);

    using Materials = std::vector<AssetField<Material>>;
    registry.add<MeshRenderer>("MeshRenderer")
        .field<Materials>("materials", &Renderer::mMaterials)
        .field<AssetField<const Mesh>>("mesh", &MeshRenderer::mMesh);
    registry.add<SkinnedMeshRenderer>("SkinnedMeshRenderer")
        .field<Materials>("materials", &Renderer::mMaterials)
        .field<AssetField<const Mesh>>("mesh", &MeshRenderer::mMesh)
        .field("bones", &SkinnedMeshRenderer::mBones)
        .field("rootBone", &SkinnedMeshRenderer::mRootBone)
        .field("blendShapeWeights", &SkinnedMeshRenderer::mWeights);
    registry.add<LineRenderer>("LineRenderer")
        .field<Materials>("materials", &Renderer::mMaterials)
        .field("positions", &LineRenderer::mPositions)
        .field("useWorldSpace", &LineRenderer::mUseWorldSpace)
        .field("loop", &LineRenderer::mLoop)
        .field("startWidth", &LineRenderer::mStartWidth)
        .field("endWidth", &LineRenderer::mEndWidth)
        .field("startColor", &LineRenderer::mStartColor)
        .field("endColor", &LineRenderer::mEndColor);
    registry.add<Light>("Light")
        .field("type", &Light::mType)
        .field("color", &Light::mColor)
        .field("intensity", &Light::mIntensity);
    registry.add<ReflectionProbe>("ReflectionProbe")
        .field("resolution", &ReflectionProbe::mResolution)
        .field("nearClipPlane", &ReflectionProbe::mNear)
        .field("farClipPlane", &ReflectionProbe::mFar)
        .field("cullingMask", &ReflectionProbe::mCullingMask)
        .field("backgroundColor", &ReflectionProbe::mBackgroundColor);
}

}  // namespace pel::render
