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
    for (const auto& child : std::vector(model->children())) {
        // Content and the ray find these parts by name ("PlayerHoldPos", "ItemDestroyBox"):
        // they keep the template's names.
        if (pel::Object* part = world().instantiate(*child, &object())) {
            part->setName(child->name());
        }
    }
    mReady = true;
    WireHoldPoints(object());
    return true;
}

pel::Routine CsSystemItemModel::ProgressLoadModel() {
    if (!AssetBundleManager::of(world()).Initialized()) {
        mFailed = true;
        pel::log::warning("CsSystemItemModel {}: the content bundle manager is not ready",
                          object().name());
        co_return;
    }
    const auto loaded = AssetBundleManager::of(world()).GetAllLoadedAssetBundlesName();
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
    // The manager may answer after this routine is gone (the item destroyed): the answers go
    // into shared state, not into the routine's frame.
    struct Answers {
        bool downloaded = false;
        std::optional<std::string> failure;
        bool loaded = false;
        bool success = false;
    };
    auto answers = std::make_shared<Answers>();
    AssetBundleManager& manager = AssetBundleManager::of(world());
    manager.DownloadAssetBundle(info, [answers](const DownloadProgressReport& report) {
        if (report.error) {
            answers->failure = report.error;
        }
        answers->downloaded =
            answers->downloaded || report.isComplete || answers->failure.has_value();
    });
    co_await pel::WaitUntil([&answers] { return answers->downloaded; });
    if (answers->failure) {
        mFailed = true;
        pel::log::error("CsSystemItemModel {}: {} not downloaded: {}", object().name(), BundleName,
                        *answers->failure);
        co_return;
    }
    manager.LoadAssetBundle(info, [answers](const LoadCompleteReport& report) {
        answers->success = report.isSuccess;
        answers->loaded = true;
    });
    co_await pel::WaitUntil([&answers] { return answers->loaded; });
    const bool success = answers->success;
    if (!success || !AttachModel()) {
        mFailed = true;
        pel::log::error("CsSystemItemModel {}: no template {} in {}", object().name(), TemplateName,
                        BundleName);
    }
}

}  // namespace pel::app
