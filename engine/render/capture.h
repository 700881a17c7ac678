#pragma once

#include <filesystem>
#include <memory>

#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/render/image.h"

namespace pel {
class Object;
class World;
}  // namespace pel

namespace pel::render {

// A picture on its way back from the GPU; routines co_await it. It holds the picture, so it is
// never copied.
class PictureRequest : public Completion {
public:
    PictureRequest() = default;
    PictureRequest(const PictureRequest&) = delete;
    PictureRequest& operator=(const PictureRequest&) = delete;
    // The picture once it succeeded (take it with std::move); empty before and on failure.
    Image& picture() { return mPicture; }

private:
    friend std::shared_ptr<PictureRequest> captureMainCamerasLater(World& world,
                                                                   const Object* leaveOut);
    void deliver(Result<Image> image);

    Image mPicture;
};

// What a photo shows: the enabled cameras tagged "MainCamera" with a non-empty culling mask,
// lowest depth first, rendered into one image of the screen's size (rows top first). The UI
// and the flash are not in it, nor `leaveOut` with its subtree (what the player holds up).
// The cameras draw now, as the scene is; the pixels arrive as RenderSystem::readPixelsLater
// says, so the frame thread does not wait for the GPU.
std::shared_ptr<PictureRequest> captureMainCamerasLater(World& world,
                                                        const Object* leaveOut = nullptr);
// The same, waited for.
Result<Image> captureMainCameras(World& world, const Object* leaveOut = nullptr);

// The same, written as an RGB PNG file (atomically; the folder must exist).
Result<void> saveMainCameraCapture(World& world, const std::filesystem::path& path);

}  // namespace pel::render
