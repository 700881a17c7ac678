#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace pel::figures {

// One file of a bundle's staging folder.
struct BundleFile {
    std::string asset;  // asset name
    std::string kind;   // template, image, mesh, material
    std::string file;
    std::vector<std::uint8_t> bytes;
};

struct FigureVoiceRecipe;

// The sample figures' voices, one per figure bundle (item_00101, item_00102, item_00103).
std::vector<FigureVoiceRecipe> figureVoices();

// The bundles the generator knows: the catalogue's item bundles and "item_system" (the main
// scene's own items: still camera, display net, destroy box, item box; and the item categories'
// marks).
std::vector<std::string> knownBundles();

// Every file of one bundle, its bundle.json last; an unknown name is an error.
Result<std::vector<BundleFile>> buildBundle(const std::string& bundle);

// Writes the bundle's files into DIR/BUNDLE (atomically, a file at a time).
Result<void> writeBundle(const std::filesystem::path& dir, const std::string& bundle,
                         const std::vector<BundleFile>& files);

}  // namespace pel::figures
