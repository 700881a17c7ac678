#pragma once

// The app's look in one place: the palette, the type scale and every image the screens use,
// drawn from vector shapes. Scenes name the images and take the borders of the sliced ones
// from here (docs/ui-look.md lists them).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/math/math.h"
#include "engine/render/image.h"

namespace pel::look {

// Straight (not premultiplied) colours, 0..1.
struct Palette {
    Vec4 primary{0.91f, 0.33f, 0.55f, 1};  // rose: the one thing to tap
    Vec4 primaryLight{0.96f, 0.52f, 0.68f, 1};
    Vec4 primaryDeep{0.76f, 0.22f, 0.44f, 1};  // pressed
    Vec4 violet{0.52f, 0.40f, 0.92f, 1};       // the mark's second hue
    Vec4 ink{0.17f, 0.13f, 0.20f, 1};          // text on light surfaces
    Vec4 inkSoft{0.43f, 0.39f, 0.47f, 1};
    Vec4 surface{1, 1, 1, 1};
    Vec4 surfaceSoft{0.95f, 0.93f, 0.97f, 1};  // secondary buttons, fields
    Vec4 line{0.86f, 0.82f, 0.90f, 1};
    Vec4 disabled{0.85f, 0.83f, 0.87f, 1};
    Vec4 backdropTop{0.99f, 0.93f, 0.95f, 1};
    Vec4 backdropBottom{0.93f, 0.91f, 0.99f, 1};
    Vec4 night{0.10f, 0.09f, 0.14f, 1};  // dark screens (download, alerts)
    Vec4 nightSoft{0.20f, 0.17f, 0.27f, 1};
    Vec4 alert{0.89f, 0.28f, 0.30f, 1};
    Vec4 notice{0.96f, 0.65f, 0.14f, 1};
    Vec4 plate{0.12f, 0.10f, 0.16f, 0.84f};  // panels over the camera image
    Vec4 shadow{0.24f, 0.12f, 0.30f, 1};
};

// Font sizes in canvas units (the screens are laid out for 720 units across).
struct TypeScale {
    int caption = 22;
    int body = 26;
    int button = 30;
    int heading = 36;
    int title = 48;
};

inline constexpr Palette kPalette{};
inline constexpr TypeScale kTypeScale{};

// One image: its name (the sprite name scenes use), size in pixels, and for sliced images the
// corner widths in pixels (left, bottom, right, top).
struct Sprite {
    std::string name;
    int width = 0;
    int height = 0;
    Vec4 border{0};
    std::function<render::Image()> draw;
};

// Every image of the look; `wordFont` draws the word mark.
std::vector<Sprite> sprites(const std::filesystem::path& wordFont);

// Draws them all into `folder` as NAME.png.
Result<void> writeSprites(const std::vector<Sprite>& list, const std::filesystem::path& folder);

}  // namespace pel::look
