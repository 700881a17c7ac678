#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/kept_instance.h"
#include "engine/core/world.h"

namespace pel::app {

// One catalogue line.
struct ITEMCSV {
    std::string m_strItemID;  // as written: also the name of the item's icon
    std::string m_strCompany;
    std::string m_strTitle;
    std::string m_strItemName;
    std::string m_strItemCategory;
    std::string m_strItemABName;
    std::string m_strItemAttach;
    std::string m_strPath;
    std::int32_t m_numItemID = 0;
    std::int32_t m_numItemAttach = 0;
};

// The item catalogue of a world: the text "Pelmoras - AssetBundleItem" of the common system
// bundle, parsed into one record per item line. The parse runs on the kept object
// "CsAllItemCsv".
class CsAllItemCsv {
public:
    enum eCSV : int {
        ITEM_ID = 0,
        COMPANY,
        TITLE,
        ITEM_NAME,
        ITEM_CATEGORY,
        ASSETBUNDLE_NAME,
        ITEM_ATTACH,
        _KIND,
    };
    static constexpr std::string_view kCatalogueAsset = "Pelmoras - AssetBundleItem";
    static constexpr std::string_view kItemDirectory = "assetbundles_ver1.2.0/android/item/";
    using Instance = pel::KeptComponent<CsAllItemCsv>;

    explicit CsAllItemCsv(pel::World& world);
    static CsAllItemCsv& of(pel::World& world) { return world.service<CsAllItemCsv>(); }

    // Makes the kept object on the first call; every call parses the loaded catalogue again.
    void Initialize();
    bool IsProgressComplete() const { return m_progressComplete; }
    // The records in file order once parsed; null before that or without a catalogue text.
    const std::vector<ITEMCSV>* GetData() const;
    // The first record with that item number; null when there is none.
    const ITEMCSV* FindItem(std::int32_t itemID) const;

    bool IsItemCategory_figurebox(std::int32_t itemID) const;
    bool IsItemCategory_equipment(std::int32_t itemID) const;
    bool IsItemCategory_ornament(std::int32_t itemID) const;
    bool IsItemCategory_seal(std::int32_t itemID) const;

    // The records of a catalogue text (header line first). Blank lines are skipped silently,
    // lines with fewer than seven fields with a warning.
    static std::vector<ITEMCSV> Parse(std::string_view text);

private:
    void ReadCatalogue();
    bool categoryIs(std::int32_t itemID, std::string_view category) const;

    pel::World& mWorld;
    AssetBundleManager& mBundles;
    std::vector<ITEMCSV> m_allItemCsv;
    AssetBundleInfo m_bundleInfo{"_sys_common", "assetbundles_ver1.2.0/android/system/"};
    pel::KeptInstance<CsAllItemCsv> m_instance;
    bool m_progressComplete = false;
};

}  // namespace pel::app
