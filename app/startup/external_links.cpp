/*
 * Opens web pages listed in a content file. CsExternalURLOpen reads the list once on creation into
 * csvDatas, and its button methods pick a fixed line, whose address goes to SFSafariViewOpen and
 * from there to the device. If the list is not found, mFlg stays false and the buttons do nothing.
 */
#include "app/startup/external_links.h"

#include "app/content/asset_bundle_manager.h"
#include "app/content/csv_text.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"

namespace pel::app {

void SFSafariViewOpen::OpenURL(const std::string& accessUrl) {
    if (accessUrl.empty()) {
        return;
    }
    // Content supplies these addresses: the device opens http and https ones only.
    world().service<pel::Device>().openAddress(accessUrl);
}

void CsExternalURLOpen::onCreate() {
    auto list = AssetBundleManager::of(world()).GetAsset("_sys_common", "Pelmoras - ExternalURL");
    if (!list) {
        return;
    }
    for (std::string_view line : csv_text::splitLines(list->data.text())) {
        std::vector<std::string> fields;
        for (std::string_view field : csv_text::splitFields(line)) {
            // Copies the view into a string, so the stored rows do not depend on the list's text
            // after this method returns.
            fields.emplace_back(field);
        }
        csvDatas.push_back(std::move(fields));
    }
    mFlg = true;
}

// Counts from zero: 2 is the third line of the list.
void CsExternalURLOpen::openLine(std::size_t line) {
    if (!mFlg) {
        return;
    }
    if (line >= csvDatas.size() || csvDatas[line].empty()) {
        pel::log::warning("The link list has no line {}", line);
        return;
    }
    if (SFSafariViewOpen* view = safariView.get()) {
        view->OpenURL(csvDatas[line][static_cast<std::size_t>(eCSV::URL)]);
    }
}

void CsExternalURLOpen::OpenURL_EntryAccount() {
    openLine(2);
}

void CsExternalURLOpen::OpenURL_Confirmation() {
    openLine(3);
}

void CsExternalURLOpen::OpenURL_HowToUse() {
    openLine(4);
}

void CsExternalURLOpen::OpenURL_AppStorePelmoras() {}

}  // namespace pel::app
