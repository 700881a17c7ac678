/*
 * Registers the maker that copies a bundle's text asset into a shared TextAsset.
 */
#include "engine/assets/text_asset.h"

#include <memory>

#include "engine/assets/bundle_assets.h"

namespace pel::assets {

void registerTextAssetType() {
    BundleAssets::addType<TextAsset>(
        AssetKind::Text,
        [](BundleAssets&, const Bundle&, const Asset& asset, std::string_view,
           MemoryBudget& budget) -> Result<std::shared_ptr<const void>> {
            // Reserving comes before the copy, so a text beyond the remaining budget is refused
            // without allocating its string.
            if (auto kept = budget.reserve(asset.size(), 1, "the text"); !kept) {
                return kept.error();
            }
            return std::shared_ptr<const void>(std::make_shared<const TextAsset>(
                TextAsset{asset.name(), std::string(asset.text())}));
        });
}

}  // namespace pel::assets
