#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/component.h"

namespace pel::app {

// One owned copy of an item.
struct LOTLIST {
    int mID = 0;
    std::string mLotNum;
};

// The stock of one catalogue item: its owned copies and how many are still in the item box.
struct ITEMDATA {
    int mID = 0;
    // Absent only in the zero record handed out for an index outside the list.
    std::optional<std::vector<LOTLIST>> mLotList;
    std::vector<bool> mMarvek;
    int mNumNow = 0;
};

// The owned-item stock of a main scene, built once at creation from the attachment items and
// the signed-in user's items; it also forwards content loads and unloads to the item content
// manager.
class CsItemDataManager : public pel::Component {
public:
    static constexpr std::string_view mAttachmentItemLotNum = "PelmorasAttachment";

    // The item's template "Model", as the item content manager fetches it; cb sees each report.
    std::shared_ptr<AssetFetch> LoadAssetBundle(int itemID, OnAsyncLoadAssetComplete cb = {});
    std::optional<LoadedAsset> LoadItemIcon(int itemID);
    // Unloads the item's template once every copy of it is back in the box and none stands
    // in the scene any more.
    void UnloadItemModel(int itemID);

    bool IsCategoryFigureBox(int itemID);
    bool IsCategoryOrnament(int itemID);
    bool IsCategoryEquip(int itemID);
    bool IsCategorySeal(int itemID);

    // A copy; the zero record for an index outside the list.
    ITEMDATA GetItemDataList(int listNum) const;
    // Out-of-range indices are ignored.
    void SetItemDataList(int listNum, ITEMDATA data);
    int ItemDataListCount() const { return static_cast<int>(mItemDataList.size()); }
    // One copy of the item goes back into the box (never more than it has lots).
    void DestroyUpdate(int itemID);

    void onCreate() override;

private:
    void BuildStock();
    // Some live item of the scene, put down or not, is a copy of `itemID`.
    bool AnyCopyInScene(int itemID) const;

    std::vector<LOTLIST> mLotListAll;
    ITEMDATA mItemDataDummy;
    std::vector<ITEMDATA> mItemDataList;
};

}  // namespace pel::app
