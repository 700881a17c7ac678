#pragma once

#include "app/items/cs_item_info.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"

namespace pel::app {

// Moves an item to one of its collector scales in one second, with a sound, and remembers the
// choice. One animation at a time: a later request takes over from the scale reached. While
// the player holds the item the change waits, and runs once it is let go.
class CsModeFigureControlScaSize : public pel::Component, private CsCollectorScales {
public:
    using eMODELSIZETYPE = CsItemInfo::eMODELSIZETYPE;
    static constexpr float cScaleSeconds = 1.0f;

    void SetSize1(pel::Vec3 size) { mSize1 = size; }
    void SetSize4(pel::Vec3 size) { mSize4 = size; }
    void SetSize7(pel::Vec3 size) { mSize7 = size; }
    void SetSize12(pel::Vec3 size) { mSize12 = size; }
    void SetSize60(pel::Vec3 size) { mSize60 = size; }
    void SetSize144(pel::Vec3 size) { mSize144 = size; }
    void SetSEManager_System(CsSEManager_System* se) { mSEsys = pel::Ref<CsSEManager_System>(se); }

    void useSize1() { useSize(CsItemInfo::SIZE1); }
    void useSize4() { useSize(CsItemInfo::SIZE4); }
    void useSize7() { useSize(CsItemInfo::SIZE7); }
    void useSize12() { useSize(CsItemInfo::SIZE12); }
    void useSize60() { useSize(CsItemInfo::SIZE60); }
    void useSize144() { useSize(CsItemInfo::SIZE144); }
    // At once, without sound; the item's current type stays as it is.
    void ResetSize1() { ResetSize(CsItemInfo::SIZE1); }
    void ResetSize4() { ResetSize(CsItemInfo::SIZE4); }
    void ResetSize7() { ResetSize(CsItemInfo::SIZE7); }
    void ResetSize12() { ResetSize(CsItemInfo::SIZE12); }
    void ResetSize60() { ResetSize(CsItemInfo::SIZE60); }
    void ResetSize144() { ResetSize(CsItemInfo::SIZE144); }

    bool isSize1() const { return mSizeType == CsItemInfo::SIZE1; }
    bool isSize4() const { return mSizeType == CsItemInfo::SIZE4; }
    bool isSize7() const { return mSizeType == CsItemInfo::SIZE7; }
    bool isSize12() const { return mSizeType == CsItemInfo::SIZE12; }
    bool isSize60() const { return mSizeType == CsItemInfo::SIZE60; }
    bool isSize144() const { return mSizeType == CsItemInfo::SIZE144; }
    bool isSizeMYBOX() const { return mSizeType == CsItemInfo::SIZEMYBOX; }
    bool isSizePLAYERHOLD() const { return mSizeType == CsItemInfo::SIZEPLAYERHOLD; }
    // A scale animation is running.
    bool isScaling() const { return mFlg; }
    // The same for `item`'s scale component; false when it has none.
    static bool IsScalingItem(const pel::Object& item);

private:
    void useSize(eMODELSIZETYPE type);
    void ResetSize(eMODELSIZETYPE type);
    bool isCaught() const;
    // Converts the chosen scale through the current parent and starts the second over.
    void BeginScale();
    pel::Routine ProgressScale();

    eMODELSIZETYPE mSizeType = CsItemInfo::SIZEMYBOX;
    pel::Ref<CsSEManager_System> mSEsys;
    pel::Ref<pel::Object> mTargetObj;
    bool mFlg = false;
    pel::Vec3 mSizeS{1};
    pel::Vec3 mSizeE{1};
    float mT = 1;
    int mProgress = 0;
    pel::RoutineHandle mScaling;
};

// Lets a new figure glide out of its box, from the point inside it to the point in front, in
// half a second.
class CsModeFigureControlAppear : public pel::Component {
public:
    static constexpr float cAppearSpeed = 2.0f;

    // False when it has started before or the object is no item.
    bool useAppear();
    bool isProgressNEUTRAL() const { return mProgress == 0; }
    bool isProgressAPPEAR_MOVE() const { return mProgress == 1; }
    bool isProgressAPPEAR() const { return mProgress == 2; }
    void SetProgressAPPEAR();

private:
    pel::Routine ProgressAppear();

    int mProgress = 0;
    pel::Ref<pel::Object> mTransS;
    pel::Ref<pel::Object> mTransE;
    float mT = 0;
};

}  // namespace pel::app
