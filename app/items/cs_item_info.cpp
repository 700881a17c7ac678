#include "app/items/cs_item_info.h"

#include <cmath>
#include <vector>

#include "app/items/cs_item_data_manager.h"
#include "app/items/figure_seams.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {

namespace {

bool isCollectorScale(int type) {
    return type >= CsItemInfo::SIZE1 && type <= CsItemInfo::SIZE144;
}

}  // namespace

void CsItemInfo::onCreate() {
    ComputeSizes();
}

void CsItemInfo::ComputeSizes() {
    if (mSizesComputed) {
        return;
    }
    mSizesComputed = true;
    if (ModelType < DUMMY || ModelType >= _KIND) {
        pel::log::warning("{}: unknown model type {}; the item is carried as it is",
                          object().name(), static_cast<int>(ModelType));
    }
    if (!(SizeBase > 0) || !std::isfinite(SizeBase)) {
        pel::log::warning("{}: SizeBase {} is not a positive size; 1.0 is used", object().name(),
                          SizeBase);
        SizeBase = 1.0f;
    }
    mSize1 = pel::Vec3(SizeBase);
    mSize4 = pel::Vec3(SizeBase * 0.25f);
    mSize7 = pel::Vec3(SizeBase / 7.0f);
    mSize12 = pel::Vec3(SizeBase / 12.0f);
    mSize60 = pel::Vec3(SizeBase / 60.0f);
    mSize144 = pel::Vec3(SizeBase / 144.0f);
    mSizeMyBox = pel::Vec3(SizeMyBox);
    mSizePlayerHold = pel::Vec3(SizePlayerHold);
    if (DefaultSizeType < SIZE1 || DefaultSizeType >= _KIND_SIZE) {
        pel::log::warning("{}: unknown default size type {}; the first put uses 1/7",
                          object().name(), static_cast<int>(DefaultSizeType));
    }
    mSizeFirstPut =
        isCollectorScale(DefaultSizeType) ? GetModelSizeTypeScale(DefaultSizeType) : mSize7;
}

pel::Vec3 CsCollectorScales::CollectorScale(int type) const {
    switch (type) {
        case CsItemInfo::SIZE1:
            return mSize1;
        case CsItemInfo::SIZE4:
            return mSize4;
        case CsItemInfo::SIZE12:
            return mSize12;
        case CsItemInfo::SIZE60:
            return mSize60;
        case CsItemInfo::SIZE144:
            return mSize144;
        default:
            return mSize7;
    }
}

pel::Vec3 CsItemInfo::Take(eMODELSIZETYPE type, pel::Vec3 size) {
    mSizeTypeNow = type;
    return size;
}

pel::Vec3 CsItemInfo::gSize1() {
    ComputeSizes();
    return Take(SIZE1, mSize1);
}
pel::Vec3 CsItemInfo::gSize4() {
    ComputeSizes();
    return Take(SIZE4, mSize4);
}
pel::Vec3 CsItemInfo::gSize7() {
    ComputeSizes();
    return Take(SIZE7, mSize7);
}
pel::Vec3 CsItemInfo::gSize12() {
    ComputeSizes();
    return Take(SIZE12, mSize12);
}
pel::Vec3 CsItemInfo::gSize60() {
    ComputeSizes();
    return Take(SIZE60, mSize60);
}
pel::Vec3 CsItemInfo::gSize144() {
    ComputeSizes();
    return Take(SIZE144, mSize144);
}
pel::Vec3 CsItemInfo::gSizeMyBox() {
    ComputeSizes();
    return Take(SIZEMYBOX, mSizeMyBox);
}
pel::Vec3 CsItemInfo::gSizePlayerHold() {
    ComputeSizes();
    return Take(SIZEPLAYERHOLD, mSizePlayerHold);
}
pel::Vec3 CsItemInfo::gSizeFirstPut() {
    ComputeSizes();
    return Take(DefaultSizeType, mSizeFirstPut);
}

pel::Vec3 CsItemInfo::GetModelSizeTypeNowScale() {
    return GetModelSizeTypeScale(mSizeTypeNow);
}

pel::Vec3 CsItemInfo::GetModelSizeTypeScale(int type) {
    ComputeSizes();
    switch (type) {
        case SIZEMYBOX:
            return mSizeMyBox;
        case SIZEPLAYERHOLD:
            return mSizePlayerHold;
        case SIZEFIRSTPUT:
            return mSizeFirstPut;
        default:
            return CollectorScale(type);
    }
}

void CsItemInfo::SetItemDataManager(CsItemDataManager* manager) {
    mItemDataManager = pel::Ref<CsItemDataManager>(manager);
}

CsItemDataManager* CsItemInfo::ItemDataManager() const {
    return mItemDataManager.get();
}

pel::Object* CsItemInfo::PlayerHoldPos() const {
    if (pel::Object* point = object().findChild(cPlayerHoldPos)) {
        return point;
    }
    pel::log::warning("{}: no child \"{}\"; the item is held at its root", object().name(),
                      cPlayerHoldPos);
    return &object();
}

void CsItemInfo::DestroyHierarchy() {
    DestroyItems(false);
}

void CsItemInfo::DestroyHierarchy_Figure() {
    DestroyItems(true);
}

void CsItemInfo::DestroyItems(bool figureOfBox) {
    // Inactive items are collected too: left out, they would be destroyed with their parent
    // without returning their copy or unloading their bundle.
    std::vector<pel::Ref<CsItemInfo>> items;
    for (CsItemInfo* item : object().getComponentsInChildren<CsItemInfo>(true)) {
        items.emplace_back(item);
    }
    for (const auto& item : items) {
        item->object().setParent(nullptr, true);
    }
    // The stock of the item this was called on; the others' managers are not asked.
    const pel::Ref<CsItemDataManager> manager = mItemDataManager;
    if (manager) {
        for (const auto& item : items) {
            if (item->ModelType != FIGURE && item->FirstPut()) {
                manager->DestroyUpdate(item->ID());
            }
        }
    }
    pel::World& world = this->world();
    for (const auto& ref : items) {
        // An earlier entry may have removed this one already (a figure through its box).
        CsItemInfo* item = ref.get();
        if (item == nullptr) {
            continue;
        }
        pel::Object& itemObject = item->object();
        const int id = item->ID();
        const eMODEL_TYPE type = item->ModelType;
        if (type == FIGURE_BOX && !figureOfBox) {
            if (auto* figures = itemObject.getComponent<CsFigureBoxFigures>()) {
                figures->AllDestroyHierarchy();
            }
        } else if (type == FIGURE && (!figureOfBox || item != this)) {
            pel::Object* box = item->ModelBoxObject();
            if (auto* figures =
                    box != nullptr ? box->getComponent<CsFigureBoxFigures>() : nullptr) {
                figures->AllDestroyHierarchy();
                continue;
            }
        }
        if (ref.get() == nullptr) {
            continue;
        }
        world.destroy(itemObject);
        // A figure of a box carries the box's number: the box and its bundle stay.
        const bool unload = !figureOfBox || type != FIGURE;
        if (CsItemDataManager* live = manager.get(); live != nullptr && unload) {
            live->UnloadItemModel(id);
        }
    }
}

pel::Object* ItemRootUtility::GetMyRoot(pel::Object* obj) {
    while (obj != nullptr) {
        pel::Object* parent = obj->parent();
        if (parent == nullptr || parent->compareTag(CsItemInfo::cRootTag)) {
            return parent == nullptr ? obj : parent;
        }
        obj = parent;
    }
    return nullptr;
}

}  // namespace pel::app
