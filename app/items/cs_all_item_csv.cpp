#include "app/items/cs_all_item_csv.h"

#include "app/content/csv_text.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

using pel::Routine;
using pel::World;

namespace pel::app {

namespace {

struct CatalogueState {
    explicit CatalogueState(World&) {}

    std::vector<ITEMCSV> m_allItemCsv;
    AssetBundleInfo m_bundleInfo{"_sys_common", "assetbundles_ver1.2.0/android/system/"};
    pel::Ref<CsAllItemCsv> m_instance;
    bool m_initialized = false;
    bool m_progressComplete = false;
};

CatalogueState& stateOf(World& world) {
    return world.service<CatalogueState>();
}

Routine parseRoutine(World& world) {
    CatalogueState& state = stateOf(world);
    state.m_progressComplete = false;
    std::optional<LoadedAsset> text =
        AssetBundleManager::GetAsset(world, state.m_bundleInfo.bundleName,
                                     CsAllItemCsv::kCatalogueAsset, pel::assets::AssetKind::Text);
    if (!text) {
        // Readers wait for completion; without a catalogue they get no data rather than an
        // empty catalogue that would look real.
        state.m_allItemCsv.clear();
        pel::log::error("[{}] {} is not loaded; no item catalogue", state.m_bundleInfo.bundleName,
                        CsAllItemCsv::kCatalogueAsset);
        co_return;
    }
    state.m_allItemCsv = CsAllItemCsv::Parse(text->data.text());
    state.m_progressComplete = true;
}

bool categoryIs(World& world, std::int32_t itemID, std::string_view category) {
    const ITEMCSV* item = CsAllItemCsv::FindItem(world, itemID);
    return item != nullptr && item->m_strItemCategory == category;
}

}  // namespace

std::vector<ITEMCSV> CsAllItemCsv::Parse(std::string_view text) {
    std::vector<ITEMCSV> records;
    std::vector<std::string_view> lines = csv_text::splitLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (csv_text::trim(lines[i]).empty()) {
            continue;
        }
        std::vector<std::string_view> fields = csv_text::splitFields(lines[i]);
        if (fields.size() < _KIND) {
            pel::log::warning("catalogue line {} has {} fields, needs {}; skipped", i + 1,
                              fields.size(), static_cast<int>(_KIND));
            continue;
        }
        ITEMCSV& item = records.emplace_back();
        item.m_strItemID = fields[ITEM_ID];
        item.m_strCompany = fields[COMPANY];
        item.m_strTitle = fields[TITLE];
        item.m_strItemName = fields[ITEM_NAME];
        item.m_strItemCategory = fields[ITEM_CATEGORY];
        item.m_strItemABName = fields[ASSETBUNDLE_NAME];
        item.m_strItemAttach = fields[ITEM_ATTACH];
        item.m_strPath = kItemDirectory;
        item.m_numItemID = csv_text::parseInt(fields[ITEM_ID]);
        item.m_numItemAttach = csv_text::parseInt(fields[ITEM_ATTACH]);
    }
    return records;
}

void CsAllItemCsv::Initialize(World& world) {
    CatalogueState& state = stateOf(world);
    if (!state.m_initialized) {
        state.m_instance = world.createKeptComponent<CsAllItemCsv>("CsAllItemCsv");
        state.m_initialized = true;
    }
    if (CsAllItemCsv* instance = state.m_instance.get()) {
        instance->startRoutine(parseRoutine(world));
    }
}

bool CsAllItemCsv::IsProgressComplete(World& world) {
    return stateOf(world).m_progressComplete;
}

const std::vector<ITEMCSV>* CsAllItemCsv::GetData(World& world) {
    CatalogueState& state = stateOf(world);
    return state.m_initialized && state.m_progressComplete ? &state.m_allItemCsv : nullptr;
}

const ITEMCSV* CsAllItemCsv::FindItem(World& world, std::int32_t itemID) {
    const std::vector<ITEMCSV>* data = GetData(world);
    if (data == nullptr) {
        return nullptr;
    }
    for (const ITEMCSV& item : *data) {
        if (item.m_numItemID == itemID) {
            return &item;
        }
    }
    return nullptr;
}

bool CsAllItemCsv::IsItemCategory_figurebox(World& world, std::int32_t itemID) {
    return categoryIs(world, itemID, "figurebox");
}

bool CsAllItemCsv::IsItemCategory_equipment(World& world, std::int32_t itemID) {
    return categoryIs(world, itemID, "equipment");
}

bool CsAllItemCsv::IsItemCategory_ornament(World& world, std::int32_t itemID) {
    return categoryIs(world, itemID, "ornament");
}

bool CsAllItemCsv::IsItemCategory_seal(World& world, std::int32_t itemID) {
    return categoryIs(world, itemID, "seal");
}

}  // namespace pel::app
