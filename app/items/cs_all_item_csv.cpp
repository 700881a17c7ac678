/*
 * Turns the catalogue text of an already loaded bundle into a vector of records and answers
 * lookups from it. Initialize makes the kept object and runs ReadCatalogue, which replaces the
 * whole vector through Parse and sets m_progressComplete only on success. Lookups, the category
 * checks included, go through GetData, so until a read has succeeded items are simply not found.
 */
#include "app/items/cs_all_item_csv.h"

#include "app/content/csv_text.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

using pel::World;

namespace pel::app {

CsAllItemCsv::CsAllItemCsv(World& world) : mWorld(world), mBundles(AssetBundleManager::of(world)) {}

void CsAllItemCsv::ReadCatalogue() {
    m_progressComplete = false;
    std::optional<LoadedAsset> text =
        mBundles.GetAsset(m_bundleInfo.bundleName, kCatalogueAsset, pel::assets::AssetKind::Text);
    if (!text) {
        // Readers wait for completion; without a catalogue they get no data rather than an
        // empty catalogue that would look real.
        m_allItemCsv.clear();
        pel::log::error("[{}] {} is not loaded; no item catalogue", m_bundleInfo.bundleName,
                        kCatalogueAsset);
        return;
    }
    // The new vector replaces the old one, so record pointers taken from FindItem or GetData
    // before a second read no longer hold.
    m_allItemCsv = Parse(text->data.text());
    m_progressComplete = true;
}

// The comparison is exact: "Seal" or "seal " in the catalogue is not the category "seal". An
// unknown item is in no category.
bool CsAllItemCsv::categoryIs(std::int32_t itemID, std::string_view category) const {
    const ITEMCSV* item = FindItem(itemID);
    return item != nullptr && item->m_strItemCategory == category;
}

std::vector<ITEMCSV> CsAllItemCsv::Parse(std::string_view text) {
    std::vector<ITEMCSV> records;
    std::vector<std::string_view> lines = csv_text::splitLines(text);
    // Index 0 is the header line. The warning below adds 1, so it counts lines from one.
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
        // The fields are views into the caller's text; copying them into strings lets the records
        // outlive it.
        item.m_strItemID = fields[ITEM_ID];
        item.m_strCompany = fields[COMPANY];
        item.m_strTitle = fields[TITLE];
        item.m_strItemName = fields[ITEM_NAME];
        item.m_strItemCategory = fields[ITEM_CATEGORY];
        item.m_strItemABName = fields[ASSETBUNDLE_NAME];
        item.m_strItemAttach = fields[ITEM_ATTACH];
        item.m_strPath = kItemDirectory;
        // A field such as "12a" gives 0 and the record is still kept. " 12" gives 12, while
        // m_strItemID retains the space.
        item.m_numItemID = csv_text::parseInt(fields[ITEM_ID]);
        item.m_numItemAttach = csv_text::parseInt(fields[ITEM_ATTACH]);
    }
    return records;
}

void CsAllItemCsv::Initialize() {
    m_instance.make(mWorld, "CsAllItemCsv");
    // Nothing to wait for: the catalogue is read at once, while the kept object lives.
    if (m_instance.get() != nullptr) {
        ReadCatalogue();
    }
}

const std::vector<ITEMCSV>* CsAllItemCsv::GetData() const {
    return m_instance.made() && m_progressComplete ? &m_allItemCsv : nullptr;
}

const ITEMCSV* CsAllItemCsv::FindItem(std::int32_t itemID) const {
    const std::vector<ITEMCSV>* data = GetData();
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

bool CsAllItemCsv::IsItemCategory_figurebox(std::int32_t itemID) const {
    return categoryIs(itemID, "figurebox");
}

bool CsAllItemCsv::IsItemCategory_equipment(std::int32_t itemID) const {
    return categoryIs(itemID, "equipment");
}

bool CsAllItemCsv::IsItemCategory_ornament(std::int32_t itemID) const {
    return categoryIs(itemID, "ornament");
}

bool CsAllItemCsv::IsItemCategory_seal(std::int32_t itemID) const {
    return categoryIs(itemID, "seal");
}

}  // namespace pel::app
