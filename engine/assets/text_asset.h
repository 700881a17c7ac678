#pragma once

#include <string>

namespace pel::assets {

// A text asset of a bundle as a template field names it ({ "asset": NAME }), resolved like the
// other asset fields: from the template's own bundle first.
struct TextAsset {
    std::string name;
    std::string text;
};

// Teaches the asset resolver text assets; safe to call again.
void registerTextAssetType();

}  // namespace pel::assets
