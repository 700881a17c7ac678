#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/result.h"
#include "engine/core/world.h"
#include "engine/math/math.h"
#include "engine/render/image.h"
#include "engine/render/mesh.h"

namespace pel::render {

// How a picture looks at what it frames: from which side, how wide, on which ground.
struct PictureView {
    Vec3 from{0.45f, 0.35f, 1};  // towards the camera; the front of an item faces +z
    int width = 128;
    int height = 128;
    float fieldOfView = 30;  // vertical, degrees
    Color background{0, 0, 0, 0};
};

// The bundle's template `templateName` (its own assets resolved from the bundle) placed under
// `parent` (or at the root). The error names the bundle and the template.
Result<Object*> placeItem(World& world, const assets::Bundle& bundle, std::string_view templateName,
                          Object* parent = nullptr);

// World-space bounds of every drawn mesh below `root`; false when nothing below is drawn.
bool drawnBounds(Object& root, Bounds& out);

// A picture of everything inside `bounds`, framed whole with a small margin, lit by one lamp.
// The world's renderer must be started; the camera and lamp are gone again afterwards.
Result<Image> takePicture(World& world, const Bounds& bounds, const PictureView& view);

// A picture of an item: the bundle's template `templateName` posed by one animation step,
// framed whole from the front-left and a little above, on a transparent background, `size`
// pixels square. The world's renderer must be started. An error names the bundle when the
// template cannot be read or draws nothing. Objects of the template named in `hidden` (handles
// and marks the app shows only in its modes) are left out of the picture.
Result<Image> renderItemIcon(World& world, const assets::Bundle& bundle,
                             std::string_view templateName, int size,
                             const std::vector<std::string>& hidden = {});

// The build tools' offscreen renderer: an X display (a private Xvfb when none answers), a world
// with the render and animation components and the packed item bundles it has opened.
class ItemStudio {
public:
    static Result<std::unique_ptr<ItemStudio>> start(int width, int height);

    World& world() { return mWorld; }
    // The bundle file (a scrambled one de-scrambled), loaded so templates can name its assets.
    Result<assets::Bundle> open(const std::filesystem::path& file);
    void close(const assets::Bundle& bundle);

private:
    ItemStudio() = default;
    // The world goes first: its renderer reads from the registry.
    assets::BundleRegistry mRegistry;
    World mWorld;
};

}  // namespace pel::render
