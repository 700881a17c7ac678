#include "engine/render/readback.h"

#include <memory>

#include <backend/PixelBufferDescriptor.h>

namespace pel::render::detail {
namespace {

// A read-back in flight: Filament fills the pixels and then calls back on this thread.
struct PixelRead {
    Image image;
    std::vector<FrameReader> readers;
};

filament::backend::PixelBufferDescriptor rgbaBuffer(
    Image& image, filament::backend::BufferDescriptor::Callback done, void* user) {
    return filament::backend::PixelBufferDescriptor(
        image.pixels.data(), image.pixels.size(), filament::backend::PixelDataFormat::RGBA,
        filament::backend::PixelDataType::UBYTE, done, user);
}

// Filament's read-back already turns the rows top first.
void deliver(void*, std::size_t, void* user) {
    std::unique_ptr<PixelRead> done(static_cast<PixelRead*>(user));
    for (std::size_t i = 0; i < done->readers.size(); ++i) {
        // The last reader takes the picture itself.
        done->readers[i](i + 1 < done->readers.size() ? done->image : std::move(done->image));
    }
}

void sizeImage(Image& image, int width, int height) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

}  // namespace

void readScreen(filament::Renderer& renderer, Vec2 size, std::vector<FrameReader> readers) {
    auto* request = new PixelRead();
    sizeImage(request->image, static_cast<int>(size.x), static_cast<int>(size.y));
    request->readers = std::move(readers);
    renderer.readPixels(0, 0, static_cast<std::uint32_t>(size.x),
                        static_cast<std::uint32_t>(size.y),
                        rgbaBuffer(request->image, deliver, request));
}

void readTarget(filament::Renderer& renderer, filament::RenderTarget& target, int width, int height,
                FrameReader reader) {
    auto* request = new PixelRead();
    sizeImage(request->image, width, height);
    request->readers.push_back(std::move(reader));
    renderer.readPixels(&target, 0, 0, static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height),
                        rgbaBuffer(request->image, deliver, request));
}

}  // namespace pel::render::detail
