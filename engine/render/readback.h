#pragma once

// Inside engine/render only: pictures read back from the GPU, rows top first.

#include <functional>
#include <vector>

#include <filament/Engine.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>

#include "engine/core/result.h"
#include "engine/math/math.h"
#include "engine/render/image.h"

namespace pel::render::detail {

using FrameReader = std::function<void(Result<Image>)>;

// Reads the frame being drawn (call between beginFrame and endFrame); the readers get the
// picture of `size` pixels once Filament has filled it, on this thread.
void readScreen(filament::Renderer& renderer, Vec2 size, std::vector<FrameReader> readers);

// Reads a render target of `width` x `height` pixels once the GPU has drawn what it was asked
// to before; the reader gets the picture when Filament has filled it (at the next flushAndWait,
// or a frame or two later while frames are drawn), on this thread.
void readTarget(filament::Renderer& renderer, filament::RenderTarget& target, int width, int height,
                FrameReader reader);

}  // namespace pel::render::detail
