// pelmoras-figure-sheet: pictures of the packed item bundles for people, drawn headless with the
// same offscreen renderer that draws the item icons: every figure variant side by side, and the
// other items' templates.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "tools/icons/item_icon.h"

namespace {

using namespace pel;

struct Entry {
    assets::Bundle bundle;
    std::string templateName;
};

struct Sheet {
    int columns;
    float yaw;  // degrees, turning each item a little towards the viewer's left
    render::PictureView view;
};

// Each entry's template on a grid of unit cells, scaled to fit its cell and standing on its
// floor, then one picture of the whole grid.
Result<void> drawSheet(World& world, const std::vector<Entry>& entries, const Sheet& sheet,
                       const std::string& out) {
    if (entries.empty()) {
        return Error{"nothing to draw into " + out};
    }
    Object* grid = world.createObject("Sheet");
    std::vector<Object*> slots;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Object* slot = world.createObject("Slot" + std::to_string(i), grid);
        slot->transform().setLocalEulerAngles({0, sheet.yaw, 0});
        auto placed = render::placeItem(world, entries[i].bundle, entries[i].templateName, slot);
        if (!placed) {
            world.destroy(*grid);
            return placed.error();
        }
        slots.push_back(slot);
    }
    // One frame: the animators write their first pose.
    world.runFrames(1);
    const int rows = (static_cast<int>(slots.size()) + sheet.columns - 1) / sheet.columns;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        render::Bounds bounds;
        if (!render::drawnBounds(*slots[i], bounds)) {
            world.destroy(*grid);
            return Error{"bundle " + entries[i].bundle.name() + ": template \"" +
                         entries[i].templateName + "\" draws nothing"};
        }
        const Vec3 size = bounds.max - bounds.min;
        const float scale = std::min(0.9f / std::max(size.y, 1e-3f),
                                     0.85f / std::max(std::max(size.x, size.z), 1e-3f));
        const int column = static_cast<int>(i) % sheet.columns;
        const int row = static_cast<int>(i) / sheet.columns;
        const Vec3 centre = bounds.center() * scale;
        slots[i]->transform().setLocalScale(Vec3(scale));
        // Seen from +z (the items face it), the first column is the one at the largest x.
        slots[i]->transform().setPosition(
            {-(static_cast<float>(column) + 0.5f) - centre.x,
             static_cast<float>(rows - 1 - row) + 0.05f - bounds.min.y * scale, -centre.z});
    }
    // The whole grid is framed, not only what is drawn, so that cells keep their places.
    const render::Bounds cells{Vec3(-static_cast<float>(sheet.columns), 0, -0.15f),
                               Vec3(0, static_cast<float>(rows), 0.15f)};
    auto picture = render::takePicture(world, cells, sheet.view);
    world.destroy(*grid);
    world.runFrames(1);
    if (!picture) {
        return picture.error();
    }
    return render::writePng(out, *picture, render::PngFormat::Rgb);
}

bool isFigureVariant(const std::string& name) {
    constexpr std::string_view kSuffix = "_Template";
    return name.size() > kSuffix.size() &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws the figures and items of packed item bundles", "pelmoras-figure-sheet"};
    std::string figuresOut, itemsOut;
    std::vector<std::string> files;
    app.add_option("--figures", figuresOut, "picture of every figure variant")->required();
    app.add_option("--items", itemsOut, "picture of the other items")->required();
    app.add_option("BUNDLES", files, "packed item bundle files")->required();
    CLI11_PARSE(app, argc, argv);
    // Item templates carry app components this tool does not know; only errors matter here.
    log::setConsoleLevel(log::Level::Error);
    Sheet figureSheet{4, -18, {{0, 0.12f, 1}, 1600, 820, 20, {0.93f, 0.92f, 0.95f, 1}}};
    Sheet itemSheet{6, -25, {{0.15f, 0.3f, 1}, 1400, 720, 20, {0.93f, 0.92f, 0.95f, 1}}};
    auto studio = render::ItemStudio::start(figureSheet.view.width, figureSheet.view.height);
    if (!studio) {
        log::error("pelmoras-figure-sheet: {}", studio.error().message);
        return 1;
    }
    // A figure box's variants are its figures; every other template is an item.
    std::vector<Entry> figures, items;
    for (const std::string& file : files) {
        auto bundle = (*studio)->open(file);
        if (!bundle) {
            log::error("pelmoras-figure-sheet: {}", bundle.error().message);
            return 1;
        }
        for (const assets::AssetInfo& info : bundle->assets()) {
            if (info.kind == assets::AssetKind::Template) {
                (isFigureVariant(info.name) ? figures : items).push_back({*bundle, info.name});
            }
        }
    }
    for (const auto& [entries, sheet, out] :
         {std::tuple{&figures, &figureSheet, &figuresOut}, {&items, &itemSheet, &itemsOut}}) {
        if (auto drawn = drawSheet((*studio)->world(), *entries, *sheet, *out); !drawn) {
            log::error("pelmoras-figure-sheet: {}", drawn.error().message);
            return 1;
        }
    }
    return 0;
}
