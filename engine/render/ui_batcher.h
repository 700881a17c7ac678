#pragma once

// Inside engine/render only: turns the UI model's draw list into sprite batches, in order:
// screen-space canvases in pixels (for the overlay pass), world-space canvases in Filament's
// world space (drawn by the cameras whose mask holds the canvas's layer).

#include <memory>
#include <vector>

#include "engine/core/world.h"
#include "engine/math/math.h"
#include "engine/render/backend.h"
#include "engine/render/dynamic_mesh.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/gpu_cache.h"
#include "engine/text/layout.h"

#include "engine/ui/graphic.h"

namespace pel::render {
class RenderSystem;
}

namespace pel::render::detail {

class UiBatcher {
public:
    UiBatcher(World& world, RenderSystem& system, Backend& backend, ResourceCache& cache);

    struct Batches {
        std::vector<SpriteBatch> screen;  // pixels from the bottom left
        std::vector<SpriteBatch> world;   // Filament world space
    };
    // This frame's batches, bottom first.
    Batches build();

private:
    struct Target;
    void addGraphic(Target& target, const ui::Graphic& graphic, bool screenSpace);
    // `sprite` is the image's own, or the one its control shows in its present state.
    void addImage(Target& target, const ui::Image& image, const std::string& sprite, Color colour);
    void addRawImage(Target& target, const ui::RawImage& image, Color colour, bool screenSpace);
    void addText(Target& target, const ui::Text& text, Color colour, bool screenSpace, bool caret);
    // The focused input field's caret at the end of its text.
    void addCaret(Target& target, const ui::Text& text, const text::TextLayout& layout,
                  Color colour);
    filament::Texture* gpuTexture(const std::shared_ptr<Texture>& texture);

    World& mWorld;
    RenderSystem& mSystem;
    ResourceCache& mCache;
    // Screen text is drawn one texel to one pixel; world-space text needs smaller copies.
    GlyphAtlas mScreenAtlas;
    GlyphAtlas mWorldAtlas;
    // Textures drawn this frame, kept so they are not read again every frame.
    std::vector<std::shared_ptr<Texture>> mDrawn;
};

// Polygon of a filled image in the unit square (triangles, positions doubling as UVs).
struct FillShape {
    std::vector<Vec2> points;
    std::vector<std::uint32_t> indices;
};
FillShape fillShape(ui::FillMethod method, int origin, bool clockwise, float amount);

// A sliced image's nine parts over `rect` (canvas units): 16 points from the bottom left, row by
// row, their UVs, and the triangles. The corners keep `border` (sprite pixels: left, bottom,
// right, top) times `scale`, shrunk alike where the rectangle is too small for two of them.
struct SlicedShape {
    std::vector<Vec2> points;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;
};
SlicedShape slicedShape(const ui::Rect& rect, Vec2 spriteSize, Vec4 border, float scale);

}  // namespace pel::render::detail
