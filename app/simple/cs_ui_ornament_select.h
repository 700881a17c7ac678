#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_item_data_manager.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// One face of the item box: a page of buttons for the owned items, each with its icon, category
// mark and counts. A tap on a button loads the item and lets it rise out of its slot; a second
// tap takes back an item not yet put; putting it counts one copy less in the box.
class CsUIOrnamentSelect : public pel::Component {
public:
    static constexpr int cEmpty = -1;
    static constexpr std::string_view cButtonBase = "ButtonBase";
    static constexpr float cWaitSeconds = 0.1f;

    struct BUTTON_DATA {
        pel::Ref<pel::Object> mObjButton;
        pel::Ref<pel::ui::Button> mButton;
        pel::Ref<pel::ui::Text> mTxtItemName;
        pel::Ref<pel::ui::Text> mTxtItemNumNow;
        pel::Ref<pel::ui::Text> mTxtItemNumMax;
        bool mFlgMarvek = false;
        bool mFlgLoading = false;
        bool mFlgLoadWait = false;
        int mItemID = cEmpty;
        pel::Ref<pel::Object> mObjItem;
        pel::Ref<pel::ui::Image> mFrameSprItem;
        pel::Ref<pel::ui::Image> mFrameSprWindow;
        pel::Ref<pel::ui::Image> mFrameSprIcon;
        pel::Ref<pel::ui::Image> mFrameSprNowLoading;
        pel::Ref<pel::ui::Image> mFrameSprLoadingBase;
        pel::Ref<pel::ui::Image> mFrameSprLoadingRing;
        // Shown when the last load failed, until the next load or page.
        pel::Ref<pel::ui::Image> mFrameSprLoadError;
        pel::Ref<pel::ui::Text> mTxtFileSizeVale;
        pel::Ref<pel::ui::Text> mTxtFileSizeUnit;
    };

    // The value and unit texts of a byte count: 1536 gives "1.5" and "KB".
    static std::pair<std::string, std::string> FileSizeText(double bytes);

    // Starts CoLoadItem; button presses do the same.
    void MyOnClick(int index) { startRoutine(CoLoadItem(index)); }
    // `index` is the stock-list index.
    pel::Routine CoLoadItem(int index);
    bool IsNowLoading() const;
    bool IsNowLoadWait() const;
    int GetPageMax() const { return mPageMax; }

    void UsePageNextBoxUP();
    void usePageNextBoxDOWN();
    void UsePagePrevBoxUP();
    void usePagePrevBoxDOWN();
    void PageFlgSwitch() { mPageSwitch = !mPageSwitch; }
    void ItemObjDeleteAll();

    void UpdatePageText();
    void ButtonDataUpdate_UpBox();
    void ButtonDataUpdate_DownBox();

    bool PageSwitch() const { return mPageSwitch; }
    const std::vector<BUTTON_DATA>& Buttons() const { return mButton; }

    void onStart() override;
    void onUpdate() override;

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<pel::Object> PSCatch;
    pel::AssetName SprFigureBox;
    pel::AssetName SprOrnament;
    pel::AssetName SprEquipment;
    pel::AssetName SprSeal;
    pel::Ref<CsHoldItemQuery> ItemAllCtlPosManager;
    pel::Ref<CsItemDataManager> ItemDataManager;
    pel::Ref<pel::Object> RootPelmoraWorld;
    pel::Ref<pel::Object> PutMarkerParent;
    pel::Ref<pel::Object> ButtonBase;
    int ButtonMax = 9;
    pel::Ref<pel::ui::Button> PageButtonNext;
    pel::Ref<pel::ui::Button> PageButtonPrev;
    pel::Ref<pel::Object> BoxUp;
    int PageIndex = 0;
    pel::Ref<pel::ui::Text> TxtPage;
    pel::Ref<CsSEManager_System> SEManagerSys;
    pel::Ref<pel::Object> ScreenShot;

private:
    // A load's reports as the routine waits for them; the callback may outlive the routine.
    int StockCount() const;
    // The entry's numbers on button `b`, when the entry has copies; false otherwise.
    bool ShowCounts(BUTTON_DATA& button, const ITEMDATA& entry);
    void ShowLoading(BUTTON_DATA& button, bool shown);
    // Ends a load that failed: an error mark, counts untouched, the button ready for a retry.
    void FailLoad(BUTTON_DATA& button, pel::Object* item, std::string_view why);
    void PageButtonsInteractable(bool interactable);
    void StepPage(int step);
    void BuildButtons();
    // Hands the item's components what this build can give them.
    void WireItem(pel::Object& item);

    std::vector<BUTTON_DATA> mButton;
    int mButtonID = -1;
    int mPageMax = 1;
    bool mPageSwitch = false;
};

}  // namespace pel::app
