#pragma once

#include <filesystem>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace pel {
class Object;
class World;
}  // namespace pel

namespace pel::render {

// What a photo shows: the enabled cameras tagged "MainCamera" with a non-empty culling mask,
// lowest depth first, rendered into one image of the screen's size (rows top first). The UI
// and the flash are not in it, nor `leaveOut` with its subtree (what the player holds up).
Result<Image> captureMainCameras(World& world, const Object* leaveOut = nullptr);

// The same, written as an RGB PNG file (atomically; the folder must exist).
Result<void> saveMainCameraCapture(World& world, const std::filesystem::path& path);

}  // namespace pel::render
