// pelmoras-render-items: renders item icons from the models in item bundles, offscreen with
// the app's own renderer. Each argument NAME=BUNDLE writes OUT/NAME.png from BUNDLE's "Model".
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "tools/icons/item_icon.h"

namespace fs = std::filesystem;

namespace pel::tools {
namespace {

Result<void> renderAll(const std::vector<std::string>& items, const fs::path& out, int size,
                       const std::string& templateName, const std::vector<std::string>& hidden) {
    auto studio = render::ItemStudio::start(size, size);
    if (!studio) {
        return studio.error();
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        return Error{"cannot create " + out.string() + ": " + ec.message()};
    }
    for (const std::string& item : items) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == item.size() ||
            item.find('/') < equals) {
            return Error{"\"" + item + "\" is not NAME=BUNDLE"};
        }
        const std::string name = item.substr(0, equals);
        // One item's bundle is loaded at a time; its template may name nothing from the others.
        auto bundle = (*studio)->open(item.substr(equals + 1));
        if (!bundle) {
            return bundle.error();
        }
        auto icon = render::renderItemIcon((*studio)->world(), *bundle, templateName, size, hidden);
        (*studio)->close(*bundle);
        if (!icon) {
            return icon.error();
        }
        if (auto written = render::writePng(out / (name + ".png"), *icon); !written) {
            return written;
        }
    }
    log::info("Rendered {} item icons into {}", items.size(), out.string());
    return {};
}

}  // namespace
}  // namespace pel::tools

int main(int argc, char** argv) {
    CLI::App app{"Renders item icons from item bundles.", "pelmoras-render-items"};
    int size = 128;
    std::string out;
    std::string templateName = "Model";
    std::vector<std::string> items;
    std::vector<std::string> hidden;
    app.add_option("--size", size, "Icon width and height in pixels")->check(CLI::Range(8, 2048));
    app.add_option("--out", out, "Folder for NAME.png")->required();
    app.add_option("--template", templateName, "Template of the item's model");
    app.add_option("--hide", hidden, "Objects of the template left out of the picture");
    app.add_option("ITEMS", items, "NAME=BUNDLE_FILE, one per icon")->required();
    CLI11_PARSE(app, argc, argv);
    // Item templates carry app components this tool does not know; only errors matter here.
    pel::log::setConsoleLevel(pel::log::Level::Error);
    auto done = pel::tools::renderAll(items, out, size, templateName, hidden);
    if (!done) {
        pel::log::error("{}", done.error().message);
        return 1;
    }
    return 0;
}
