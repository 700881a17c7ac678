#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/component.h"

namespace pel {
class World;
}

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

// The item catalogue: the text "Pelmoras - AssetBundleItem" of the common system bundle, parsed
// into one record per item line. Its state is one per world; the parse runs on the kept object
// "CsAllItemCsv".
class CsAllItemCsv : public pel::Component {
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

    // Makes the kept object on the first call; every call parses the loaded catalogue again.
    static void Initialize(pel::World& world);
    static bool IsProgressComplete(pel::World& world);
    // The records in file order once parsed; null before that or without a catalogue text.
    static const std::vector<ITEMCSV>* GetData(pel::World& world);
    // The first record with that item number; null when there is none.
    static const ITEMCSV* FindItem(pel::World& world, std::int32_t itemID);

    static bool IsItemCategory_figurebox(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_equipment(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_ornament(pel::World& world, std::int32_t itemID);
    static bool IsItemCategory_seal(pel::World& world, std::int32_t itemID);

    // The records of a catalogue text (header line first). Blank lines are skipped silently,
    // lines with fewer than seven fields with a warning.
    static std::vector<ITEMCSV> Parse(std::string_view text);
};

}  // namespace pel::app
