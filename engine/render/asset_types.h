#pragma once

// Teaches the asset resolver the render types: glTF models, meshes and animation clips from
// mesh assets ("Model#Body", "Model#Idle"; no part: the first), materials from material assets
// (their textures from the same bundle first), textures from image assets.
namespace pel::render {

void registerRenderAssetTypes();

}  // namespace pel::render
