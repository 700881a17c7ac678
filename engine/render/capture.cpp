#include "engine/render/capture.h"

#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

namespace pel::render {
namespace {

// Draws the main cameras, without `leaveOut`, into a new render target of the screen's size.
Result<std::shared_ptr<Texture>> drawMainCameras(World& world, const Object* leaveOut) {
    RenderSystem& renderer = world.service<RenderSystem>();
    if (!renderer.isStarted()) {
        return Error{"the renderer has not started"};
    }
    const Vec2 size = world.service<Device>().screenSize();
    if (size.x < 1 || size.y < 1) {
        return Error{"the screen has no size"};
    }
    auto target =
        Texture::renderTarget(static_cast<int>(size.x), static_cast<int>(size.y), "Screen capture");
    for (Camera* camera : camerasInDepthOrder(world)) {
        if (!camera->object().compareTag("MainCamera") || camera->cullingMask() == 0) {
            continue;
        }
        // Drawn into the capture, then given back its own target.
        std::shared_ptr<Texture> own = camera->targetTexture();
        camera->setTargetTexture(target);
        Result<void> rendered = renderer.renderCamera(*camera, leaveOut);
        camera->setTargetTexture(std::move(own));
        if (!rendered) {
            return rendered.error();
        }
    }
    return target;
}

}  // namespace

void PictureRequest::deliver(Result<Image> image) {
    if (!image) {
        fail(image.error().message);
        return;
    }
    mPicture = std::move(*image);
    finish();
}

std::shared_ptr<PictureRequest> captureMainCamerasLater(World& world, const Object* leaveOut) {
    auto request = std::make_shared<PictureRequest>();
    Result<std::shared_ptr<Texture>> target = drawMainCameras(world, leaveOut);
    if (!target) {
        request->deliver(target.error());
        return request;
    }
    world.service<RenderSystem>().readPixelsLater(
        *target, [request](Result<Image> image) { request->deliver(std::move(image)); });
    return request;
}

Result<Image> captureMainCameras(World& world, const Object* leaveOut) {
    Result<std::shared_ptr<Texture>> target = drawMainCameras(world, leaveOut);
    if (!target) {
        return target.error();
    }
    return world.service<RenderSystem>().readPixels(*target);
}

Result<void> saveMainCameraCapture(World& world, const std::filesystem::path& path) {
    auto image = captureMainCameras(world);
    if (!image) {
        return image.error();
    }
    return writePng(path, *image, PngFormat::Rgb);
}

}  // namespace pel::render
