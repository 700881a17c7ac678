/*
 * Gives a scene item its look from a content bundle. On creation a routine takes the template from
 * a bundle that is already loaded, or else downloads the bundle and then loads it; both ways end
 * in AttachModel. Success sets mReady and failure sets mFailed, so the item stops being pending
 * either way.
 */
#include "app/placement/cs_system_item_model.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/placement/item_assembly.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

void CsSystemItemModel::onCreate() {
    if (TemplateName.empty()) {
        pel::log::warning("CsSystemItemModel on {}: no template named", object().name());
        return;
    }
    startRoutine(ProgressLoadModel());
}

bool CsSystemItemModel::AttachModel() {
    std::shared_ptr<pel::Object> model =
        AssetBundleManager::of(world()).GetTemplate(BundleName, TemplateName);
    if (!model) {
        return false;
    }
    // The look's parts keep their names (content and the ray find "PlayerHoldPos" and
    // "ItemDestroyBox" by name), and the template's own record comes along where the scene
    // gives none: a figure box's variants and looks.
    world().instantiateInto(*model, object());
    mReady = true;
    // Must follow the copy, since the children that serve as hold points do not exist under this
    // object before it.
    WireHoldPoints(object());
    return true;
}

pel::Routine CsSystemItemModel::ProgressLoadModel() {
    // This result is final for the object, because the routine is started from onCreate only.
    if (!AssetBundleManager::of(world()).Initialized()) {
        mFailed = true;
        pel::log::warning("CsSystemItemModel {}: the content bundle manager is not ready",
                          object().name());
        co_return;
    }
    const auto loaded = AssetBundleManager::of(world()).GetAllLoadedAssetBundlesName();
    // A loaded bundle is used at once, without a download or a wait.
    if (std::find(loaded.begin(), loaded.end(), BundleName) != loaded.end()) {
        if (!AttachModel()) {
            mFailed = true;
            pel::log::error("CsSystemItemModel {}: no template {} in {}", object().name(),
                            TemplateName, BundleName);
        }
        co_return;
    }
    const AssetBundleInfo info{BundleName,
                               std::string(CsAssetBundleDLManager_Item::kItemDirectory)};
    AssetBundleManager& manager = AssetBundleManager::of(world());
    // The shared pointer lives in the routine's frame, which keeps the download alive across the
    // wait until its result is read.
    std::shared_ptr<BundleDownload> download = manager.Download({info});
    co_await *download;
    if (!download->succeeded()) {
        mFailed = true;
        pel::log::error("CsSystemItemModel {}: {} not downloaded: {}", object().name(), BundleName,
                        download->error());
        co_return;
    }
    std::shared_ptr<BundleLoad> load = manager.Load({info});
    co_await *load;
    // The template is asked for only after a successful load; a failed load and a missing template
    // end in the same message.
    if (!load->succeeded() || !AttachModel()) {
        mFailed = true;
        pel::log::error("CsSystemItemModel {}: no template {} in {}", object().name(), TemplateName,
                        BundleName);
    }
}

}  // namespace pel::app
