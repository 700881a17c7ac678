#include "app/simple/cs_ui_ornament_select.h"

#include <array>
#include <cmath>

#include "app/items/cs_item_info.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_pelmora_box.h"
#include "app/placement/item_assembly.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/rect_transform.h"

namespace pel::app {

namespace {

// The components every item from the box gets, in this order; those of later subsystems are
// attached by name once registered.
constexpr std::string_view kSystemCommon = "_sys_common";
constexpr std::string_view kNowLoadingFigureBox = "NowLoadingFigureBox";

template <class T>
pel::Ref<T> childComponent(pel::Object& button, std::string_view name) {
    pel::Object* child = button.findChild(name);
    T* component = child != nullptr ? child->getComponent<T>() : nullptr;
    return component != nullptr ? pel::Ref<T>(component) : pel::Ref<T>();
}

template <class G>
void show(const pel::Ref<G>& graphic, bool shown) {
    if (G* live = graphic.get()) {
        live->object().setActive(shown);
    }
}

void setText(const pel::Ref<pel::ui::Text>& text, std::string value) {
    if (pel::ui::Text* live = text.get()) {
        live->setText(std::move(value));
    }
}

bool hasCopies(const ITEMDATA& entry) {
    return entry.mLotList.has_value();
}

}  // namespace

std::pair<std::string, std::string> CsUIOrnamentSelect::FileSizeText(double bytes) {
    static constexpr std::array<const char*, 9> kUnits = {"",  "K", "M", "G", "T",
                                                          "P", "E", "Z", "Y"};
    std::size_t unit = 0;
    while (bytes >= 1024.0 && unit + 1 < kUnits.size()) {
        bytes *= 1.0 / 1024.0;
        ++unit;
    }
    const double rounded = std::round(bytes * 10.0) / 10.0;
    return {fmt::format("{}", rounded), std::string(kUnits[unit]) + "B"};
}

bool CsUIOrnamentSelect::IsNowLoading() const {
    for (const BUTTON_DATA& b : mButton) {
        if (b.mFlgLoading) {
            return true;
        }
    }
    return false;
}

bool CsUIOrnamentSelect::IsNowLoadWait() const {
    for (const BUTTON_DATA& b : mButton) {
        if (b.mFlgLoadWait) {
            return true;
        }
    }
    return false;
}

int CsUIOrnamentSelect::StockCount() const {
    return ItemDataManager ? ItemDataManager->ItemDataListCount() : 0;
}

void CsUIOrnamentSelect::onStart() {
    if (ButtonMax < 1) {
        return;
    }
    const int count = StockCount();
    mPageSwitch = PageIndex == 0;
    mPageMax = count / ButtonMax + 1;
    pel::log::info("{}", mPageSwitch ? "True" : "False");
    PageIndex = 0;
    UpdatePageText();
    BuildButtons();
    ButtonDataUpdate_UpBox();
}

void CsUIOrnamentSelect::BuildButtons() {
    if (!ButtonBase) {
        // Item box content keeps the template as the face's child of that name.
        if (pel::Object* child = object().findChild(cButtonBase)) {
            ButtonBase = pel::Ref<pel::Object>(child);
            child->setActive(false);
        }
    }
    if (!ButtonBase) {
        pel::log::error("{}: no ButtonBase; the face has no buttons", object().name());
        return;
    }
    for (int i = 0; i < ButtonMax; ++i) {
        pel::Object* copy = world().instantiate(*ButtonBase, &object());
        copy->setName(ButtonBase->name());
        // Content may give each button its own slot.
        if (pel::Object* slot = object().findChild("ButtonSlot" + std::to_string(i))) {
            const pel::Vec3 at = slot->transform().localPosition();
            // A UI button's first layout would put it back at its anchored position.
            if (auto* rect = copy->getComponent<pel::ui::RectTransform>()) {
                rect->setAnchoredPosition({at.x, at.y});
            }
            copy->transform().setLocalPosition(at);
        }
        copy->setActive(true);
        BUTTON_DATA b;
        b.mObjButton = pel::Ref<pel::Object>(copy);
        auto* button = copy->getComponent<pel::ui::Button>();
        b.mButton = pel::Ref<pel::ui::Button>(
            button != nullptr ? button : copy->addComponent<pel::ui::Button>());
        b.mTxtItemName = childComponent<pel::ui::Text>(*copy, "TxtName");
        b.mTxtItemNumNow = childComponent<pel::ui::Text>(*copy, "TxtNumNow");
        b.mTxtItemNumMax = childComponent<pel::ui::Text>(*copy, "TxtNumMax");
        b.mFrameSprItem = childComponent<pel::ui::Image>(*copy, "ImgItem");
        b.mFrameSprWindow = childComponent<pel::ui::Image>(*copy, "ImgWindow");
        b.mFrameSprIcon = childComponent<pel::ui::Image>(*copy, "ImgIcon");
        b.mFrameSprNowLoading = childComponent<pel::ui::Image>(*copy, "ImgNowLoading");
        b.mFrameSprLoadingBase = childComponent<pel::ui::Image>(*copy, "ImgLoadingBase");
        b.mFrameSprLoadingRing = childComponent<pel::ui::Image>(*copy, "ImgLoadingRing");
        b.mFrameSprLoadError = childComponent<pel::ui::Image>(*copy, "ImgLoadError");
        b.mTxtFileSizeVale = childComponent<pel::ui::Text>(*copy, "TxtFileSizeValue");
        b.mTxtFileSizeUnit = childComponent<pel::ui::Text>(*copy, "TxtFileSizeUnit");
        setText(b.mTxtItemName, std::to_string(i));
        setText(b.mTxtItemNumNow, "000");
        setText(b.mTxtItemNumMax, "000");
        show(b.mFrameSprItem, true);
        show(b.mFrameSprWindow, false);
        show(b.mFrameSprIcon, false);
        show(b.mFrameSprLoadError, false);
        ShowLoading(b, false);
        mButton.push_back(std::move(b));
    }
}

void CsUIOrnamentSelect::UpdatePageText() {
    setText(TxtPage, fmt::format("{:03} / {:03}", PageIndex + 1, mPageMax));
}

bool CsUIOrnamentSelect::ShowCounts(BUTTON_DATA& button, const ITEMDATA& entry) {
    if (!hasCopies(entry)) {
        return false;
    }
    setText(button.mTxtItemNumMax, fmt::format("{:03}", entry.mLotList->size()));
    setText(button.mTxtItemNumNow, fmt::format("{:03}", entry.mNumNow));
    return true;
}

void CsUIOrnamentSelect::ShowLoading(BUTTON_DATA& button, bool shown) {
    show(button.mFrameSprNowLoading, shown);
    show(button.mFrameSprLoadingBase, shown);
    show(button.mFrameSprLoadingRing, shown);
    show(button.mTxtFileSizeVale, shown);
    show(button.mTxtFileSizeUnit, shown);
}

void CsUIOrnamentSelect::ButtonDataUpdate_UpBox() {
    const int count = StockCount();
    for (int i = 0; i < static_cast<int>(mButton.size()); ++i) {
        BUTTON_DATA& b = mButton[static_cast<std::size_t>(i)];
        const int n = i + PageIndex * ButtonMax;
        if (pel::ui::Button* button = b.mButton.get()) {
            button->onClick().removeAllListeners();
            button->onClick().addListener([this, n] { MyOnClick(n); });
        }
        setText(b.mTxtItemNumNow, "");
        setText(b.mTxtItemNumMax, "");
        const ITEMDATA entry = n < count ? ItemDataManager->GetItemDataList(n) : ITEMDATA{};
        const bool filled = n < count && ShowCounts(b, entry);
        b.mItemID = filled ? entry.mID : cEmpty;
        show(b.mFrameSprItem, false);
        show(b.mFrameSprIcon, false);
        show(b.mFrameSprWindow, false);
        show(b.mFrameSprLoadError, false);
        ShowLoading(b, false);
        if (!filled) {
            continue;
        }
        if (std::optional<LoadedAsset> icon = ItemDataManager->LoadItemIcon(entry.mID);
            icon && b.mFrameSprItem) {
            b.mFrameSprItem->setSprite(icon->data.name());
        }
        show(b.mFrameSprItem, true);
        CsItemDataManager& stock = *ItemDataManager;
        const pel::AssetName* mark = stock.IsCategoryFigureBox(entry.mID)  ? &SprFigureBox
                                     : stock.IsCategoryOrnament(entry.mID) ? &SprOrnament
                                     : stock.IsCategoryEquip(entry.mID)    ? &SprEquipment
                                     : stock.IsCategorySeal(entry.mID)     ? &SprSeal
                                                                           : nullptr;
        if (mark != nullptr && b.mFrameSprIcon) {
            b.mFrameSprIcon->setSprite(mark->name);
        }
        show(b.mFrameSprIcon, true);
        show(b.mFrameSprWindow, true);
    }
}

void CsUIOrnamentSelect::ButtonDataUpdate_DownBox() {
    for (BUTTON_DATA& b : mButton) {
        if (pel::ui::Button* button = b.mButton.get()) {
            button->onClick().removeAllListeners();
        }
    }
}

void CsUIOrnamentSelect::StepPage(int step) {
    PageIndex += step;
    if (PageIndex >= mPageMax) {
        PageIndex = 0;
    } else if (PageIndex < 0) {
        PageIndex = mPageMax - 1;
    }
    UpdatePageText();
}

void CsUIOrnamentSelect::UsePageNextBoxUP() {
    if (mPageSwitch) {
        StepPage(+1);
        ButtonDataUpdate_DownBox();
    }
}

void CsUIOrnamentSelect::UsePagePrevBoxUP() {
    if (mPageSwitch) {
        StepPage(-1);
        ButtonDataUpdate_DownBox();
    }
}

void CsUIOrnamentSelect::usePageNextBoxDOWN() {
    if (!mPageSwitch) {
        StepPage(+1);
        ButtonDataUpdate_UpBox();
    }
}

void CsUIOrnamentSelect::usePagePrevBoxDOWN() {
    if (!mPageSwitch) {
        StepPage(-1);
        ButtonDataUpdate_UpBox();
    }
}

void CsUIOrnamentSelect::ItemObjDeleteAll() {
    for (BUTTON_DATA& b : mButton) {
        if (!b.mFlgMarvek) {
            continue;
        }
        b.mFlgMarvek = false;
        pel::Object* item = b.mObjItem.get();
        auto* info = item != nullptr ? item->getComponent<CsItemInfo>() : nullptr;
        if (info != nullptr && !info->FirstPut()) {
            info->DestroyHierarchy();
        }
    }
}

void CsUIOrnamentSelect::onUpdate() {
    for (BUTTON_DATA& b : mButton) {
        if (b.mFlgMarvek && !b.mObjItem) {
            b.mFlgMarvek = false;
        }
    }
    if (!mPageSwitch || !ItemDataManager) {
        return;
    }
    CsItemDataManager& stock = *ItemDataManager;
    for (int i = 0; i < static_cast<int>(mButton.size()); ++i) {
        if (!ShowCounts(mButton[static_cast<std::size_t>(i)],
                        stock.GetItemDataList(ButtonMax * PageIndex + i))) {
            break;
        }
    }
    for (int i = 0; i < static_cast<int>(mButton.size()); ++i) {
        BUTTON_DATA& b = mButton[static_cast<std::size_t>(i)];
        auto* info = b.mFlgMarvek ? b.mObjItem->getComponent<CsItemInfo>() : nullptr;
        if (info == nullptr || !info->FirstPut()) {
            continue;
        }
        const int n = PageIndex * ButtonMax + i;
        ITEMDATA entry = stock.GetItemDataList(n);
        if (!hasCopies(entry)) {
            break;
        }
        entry.mNumNow -= 1;
        stock.SetItemDataList(n, entry);
        ShowCounts(b, entry);
        b.mFlgMarvek = false;
    }
    if (CsUITouch::IsFullTouchPhase(world(), CsUITouch::TouchPhase::Began) && CameraRaycast) {
        pel::Object* hit = CameraRaycast->GetNearHitObject();
        if (hit == nullptr || hit->name() != cButtonBase) {
            return;
        }
        for (BUTTON_DATA& b : mButton) {
            if (b.mObjButton.get() == hit && b.mButton) {
                b.mButton->onClick().invoke();
                return;
            }
        }
    }
}

void CsUIOrnamentSelect::PageButtonsInteractable(bool interactable) {
    for (const pel::Ref<pel::ui::Button>& page : {PageButtonNext, PageButtonPrev}) {
        if (pel::ui::Button* live = page.get()) {
            live->setInteractable(interactable);
        }
    }
}

void CsUIOrnamentSelect::FailLoad(BUTTON_DATA& button, pel::Object* item, std::string_view why) {
    pel::log::error("{}: item {} could not be loaded ({}); tap again to retry", object().name(),
                    button.mItemID, why);
    if (item != nullptr) {
        world().destroy(*item);
    }
    button.mFlgLoading = false;
    ShowLoading(button, false);
    show(button.mFrameSprLoadError, true);
    if (!IsNowLoading() && !IsNowLoadWait()) {
        PageButtonsInteractable(true);
    }
}

pel::Routine CsUIOrnamentSelect::CoLoadItem(int index) {
    // While the player carries something the catch-and-put controller is busy.
    if (ItemAllCtlPosManager && ItemAllCtlPosManager->GetHoldItemType() != CsItemInfo::DUMMY) {
        co_return;
    }
    if (ButtonMax < 1 || mButton.empty() || !ItemDataManager || index < 0) {
        co_return;
    }
    const std::size_t slot = static_cast<std::size_t>(index % ButtonMax);
    if (slot >= mButton.size()) {
        co_return;
    }
    // Indices into mButton stay valid: the list is made once at start.
    BUTTON_DATA& b = mButton[slot];
    if (b.mItemID == cEmpty || ItemDataManager->GetItemDataList(index).mNumNow == 0 ||
        b.mFlgLoading || b.mFlgLoadWait) {
        co_return;
    }
    if (b.mFlgMarvek) {
        b.mFlgMarvek = false;
        if (pel::Object* item = b.mObjItem.get()) {
            if (auto* info = item->getComponent<CsItemInfo>()) {
                info->DestroyHierarchy();
            } else {
                world().destroy(*item);
            }
        }
        co_return;
    }
    const int itemID = b.mItemID;
    show(b.mFrameSprLoadError, false);
    ShowLoading(b, true);
    setText(b.mTxtFileSizeVale, "");
    setText(b.mTxtFileSizeUnit, "");
    PageButtonsInteractable(false);
    b.mFlgLoadWait = true;
    while (true) {
        int loading = 0;
        for (const BUTTON_DATA& other : mButton) {
            loading += other.mFlgLoading ? 1 : 0;
        }
        if (loading <= 1) {
            break;
        }
        co_await pel::WaitSeconds{cWaitSeconds};
    }
    b.mFlgLoading = true;
    b.mFlgLoadWait = false;

    // The download size shows under the ring as soon as it is known.
    pel::Ref<pel::ui::Text> sizeValue = b.mTxtFileSizeVale;
    pel::Ref<pel::ui::Text> sizeUnit = b.mTxtFileSizeUnit;
    std::shared_ptr<AssetFetch> model = ItemDataManager->LoadAssetBundle(
        itemID, [sizeValue, sizeUnit](const AsyncLoadAssetReport& report) {
            if (report.isLoading && report.fileSizeMax != 0) {
                auto [value, unit] = FileSizeText(report.fileSizeMax);
                setText(sizeValue, value);
                setText(sizeUnit, unit);
            }
        });
    co_await *model;
    if (!model->succeeded()) {
        FailLoad(b, nullptr, "its content did not load");
        co_return;
    }
    co_await pel::WaitSeconds{cWaitSeconds};
    AssetBundleManager& bundles = AssetBundleManager::of(world());
    std::shared_ptr<pel::Object> itemTemplate = bundles.TemplateOf(*model->report().asset);
    if (itemTemplate == nullptr) {
        FailLoad(b, nullptr, "its \"Model\" is no template");
        co_return;
    }
    pel::Ref<pel::Object> item(world().instantiate(*itemTemplate));
    // Named as its content names it, as figures out of their boxes are.
    item->setName(itemTemplate->name());
    item->setActive(false);
    item->transform().setPositionAndRotation(pel::Vec3(0), pel::Quat(1, 0, 0, 0));
    auto* info = item->getComponent<CsItemInfo>();
    if (info == nullptr) {
        FailLoad(b, item.get(), "its model has no CsItemInfo");
        co_return;
    }
    info->SetID(itemID);
    info->SetItemDataManager(ItemDataManager.get());

    if (info->ModelType == CsItemInfo::FIGURE_BOX) {
        std::shared_ptr<AssetFetch> indicator =
            bundles.FetchAsset(std::string(kSystemCommon), std::string(kNowLoadingFigureBox));
        co_await *indicator;
        std::shared_ptr<pel::Object> indicatorTemplate =
            indicator->succeeded() ? bundles.TemplateOf(*indicator->report().asset) : nullptr;
        if (!item || indicatorTemplate == nullptr) {
            FailLoad(b, item.get(), "the now-loading indicator did not load");
            co_return;
        }
        co_await pel::WaitSeconds{cWaitSeconds};
        if (!item) {
            FailLoad(b, nullptr, "the item was removed while it loaded");
            co_return;
        }
        pel::Object* copy = world().instantiate(*indicatorTemplate, item.get());
        copy->setName(indicatorTemplate->name());
        copy->setActive(false);
        if (auto* modelInfo = item->getComponent<CsModelInfo>()) {
            modelInfo->SetObjNowLoading(copy);
        }
    }
    if (!item) {
        FailLoad(b, nullptr, "the item was removed while it loaded");
        co_return;
    }

    item->setActive(true);
    WireItem(*item);
    if (BoxUp) {
        item->setParent(BoxUp.get(), true);
        item->transform().setRotation(BoxUp->transform().rotation());
    }
    item->transform().setLocalScale(info->gSizeMyBox());
    if (b.mObjButton) {
        item->transform().setPosition(b.mObjButton->transform().position());
    }
    if (auto* appear = item->getComponent<CsItemOrnamentPosAppear>()) {
        appear->useAppear();
    }

    b.mObjItem = item;
    b.mFlgMarvek = true;
    b.mFlgLoading = false;
    ShowLoading(b, false);
    if (!IsNowLoading() && !IsNowLoadWait()) {
        PageButtonsInteractable(true);
    }
}

void CsUIOrnamentSelect::WireItem(pel::Object& item) {
    const bool complete = CameraRaycast && item.findChild(CsItemInfo::cPlayerHoldPos) &&
                          RootPelmoraWorld && PSCatch && PutMarkerParent && SEManagerSys &&
                          ScreenShot;
    if (!complete) {
        pel::log::warning("{}: scene references missing; {} is placed but cannot be caught",
                          object().name(), item.name());
    }
    AssembleCatchableItem(item, ItemCreator::ItemBoxPage, SceneRefsOf(*this));
}

}  // namespace pel::app
