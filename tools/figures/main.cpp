// pelmoras-figures: writes the item bundles' staging folders (glTF models, images, materials,
// templates and each bundle.json) for the named bundles, the same bytes on every run.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "tools/figures/content.h"

int main(int argc, char** argv) {
    CLI::App app{"Generates the sample item bundles' content"};
    std::string out;
    std::vector<std::string> bundles;
    app.add_option("--out", out, "staging folder; each bundle goes into OUT/NAME")->required();
    app.add_option("bundles", bundles, "bundle names (all known bundles when none)");
    CLI11_PARSE(app, argc, argv);
    if (bundles.empty()) {
        bundles = pel::figures::knownBundles();
    }
    for (const std::string& bundle : bundles) {
        auto files = pel::figures::buildBundle(bundle);
        if (!files) {
            pel::log::error("pelmoras-figures: {}", files.error().message);
            return 1;
        }
        if (auto written = pel::figures::writeBundle(out, bundle, files.value()); !written) {
            pel::log::error("pelmoras-figures: {}: {}", bundle, written.error().message);
            return 1;
        }
    }
    return 0;
}
