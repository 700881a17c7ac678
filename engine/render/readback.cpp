#include "engine/render/readback.h"

#include <memory>

#include <backend/PixelBufferDescriptor.h>

namespace pel::render::detail {
namespace {

// A screen read-back in flight: Filament fills the pixels and then calls back on this thread.
struct ScreenRead {
    Image image;
    std::vector<FrameReader> readers;
};

filament::backend::PixelBufferDescriptor rgbaBuffer(
    Image& image, filament::backend::BufferDescriptor::Callback done, void* user) {
    return filament::backend::PixelBufferDescriptor(
        image.pixels.data(), image.pixels.size(), filament::backend::PixelDataFormat::RGBA,
        filament::backend::PixelDataType::UBYTE, done, user);
}

void sizeImage(Image& image, int width, int height) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

}  // namespace

void readScreen(filament::Renderer& renderer, Vec2 size, std::vector<FrameReader> readers) {
    auto* request = new ScreenRead();
    sizeImage(request->image, static_cast<int>(size.x), static_cast<int>(size.y));
    request->readers = std::move(readers);
    renderer.readPixels(0, 0, static_cast<std::uint32_t>(size.x),
                        static_cast<std::uint32_t>(size.y),
                        rgbaBuffer(
                            request->image,
                            [](void*, std::size_t, void* user) {
                                // Filament's read-back already turns the rows top first.
                                std::unique_ptr<ScreenRead> done(static_cast<ScreenRead*>(user));
                                for (auto& reader : done->readers) {
                                    reader(done->image);
                                }
                            },
                            request));
}

Result<Image> readTarget(filament::Engine& engine, filament::Renderer& renderer,
                         filament::RenderTarget& target, int width, int height) {
    Image image;
    sizeImage(image, width, height);
    bool read = false;
    renderer.readPixels(
        &target, 0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        rgbaBuffer(
            image, [](void*, std::size_t, void* user) { *static_cast<bool*>(user) = true; },
            &read));
    engine.flushAndWait();
    if (!read) {
        return Error{"the pixels could not be read back"};
    }
    return image;
}

}  // namespace pel::render::detail
