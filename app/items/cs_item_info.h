#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel::app {

class CsItemDataManager;

// The vectors of the six collector scales (1/1 to 1/144), for everyone who scales an item.
struct CsCollectorScales {
    pel::Vec3 mSize1{0};
    pel::Vec3 mSize4{0};
    pel::Vec3 mSize7{0};
    pel::Vec3 mSize12{0};
    pel::Vec3 mSize60{0};
    pel::Vec3 mSize144{0};

    // The vector of one collector scale; any other type gets 1/7's.
    pel::Vec3 CollectorScale(int type) const;
};

// The record on the root of every item in the scene: its kind, catalogue identifier, figure
// variant, collector scales and two life flags. Everyone asks it; nobody else stores these.
class CsItemInfo : public pel::Component, private CsCollectorScales {
public:
    enum eMODEL_TYPE : int {
        DUMMY = 0,
        FIGURE,
        ORNAMENT,
        EQUIPMENT,
        SEAL,
        SPLAY,
        BINDER,
        CAMERA_SS,
        CAMERA_MOVIE,
        WIRENET,
        LIGHT,
        FIGURE_BOX,
        ORNAMENT_BOX,
        EQUIPMENT_BOX,
        SEAL_BOX,
        SPLAY_BOX,
        BINDER_BOX,
        CAMERA_SS_BOX,
        CAMERA_MOVIE_BOX,
        LIGHT_BOX,
        ITEM_BOX,
        SEAL_BOOK,
        SEAL_PASTE,
        _KIND,
    };
    enum eMODELSIZETYPE : int {
        SIZE1 = 0,
        SIZE4,
        SIZE7,
        SIZE12,
        SIZE60,
        SIZE144,
        SIZEMYBOX,
        SIZEPLAYERHOLD,
        SIZEFIRSTPUT,
        _KIND_SIZE,
    };
    static constexpr std::string_view cRootTag = "ModelRoot";
    static constexpr std::string_view cPlayerHoldPos = "PlayerHoldPos";

    // ---- properties ----
    int ID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    int ModelNum() const { return m_modelNum; }
    void SetModelNum(int modelNum) { m_modelNum = modelNum; }
    bool Marvek() const { return m_marvek; }
    void SetMarvek(bool marvek) { m_marvek = marvek; }
    bool FirstPut() const { return m_firstPut; }
    void SetFirstPut(bool firstPut) { m_firstPut = firstPut; }
    bool PlayerCatch() const { return m_playerCatch; }
    void SetPlayerCatch(bool playerCatch) { m_playerCatch = playerCatch; }
    pel::Object* ModelObject() const { return m_modelObject.get(); }
    void SetModelObject(pel::Object* object) { m_modelObject = pel::Ref<pel::Object>(object); }
    pel::Object* ModelBoxObject() const { return m_modelBoxObject.get(); }
    void SetModelBoxObject(pel::Object* object) {
        m_modelBoxObject = pel::Ref<pel::Object>(object);
    }
    pel::Object* AppearTransIn() const { return m_appearTransIn.get(); }
    void SetAppearTransIn(pel::Object* point) { m_appearTransIn = pel::Ref<pel::Object>(point); }
    pel::Object* AppearTransOut() const { return m_appearTransOut.get(); }
    void SetAppearTransOut(pel::Object* point) { m_appearTransOut = pel::Ref<pel::Object>(point); }

    // ---- scales: each getter also makes its type the item's current one ----
    pel::Vec3 gSize1();
    pel::Vec3 gSize4();
    pel::Vec3 gSize7();
    pel::Vec3 gSize12();
    pel::Vec3 gSize60();
    pel::Vec3 gSize144();
    pel::Vec3 gSizeMyBox();
    pel::Vec3 gSizePlayerHold();
    // Sets the current type to DefaultSizeType, not to SIZEFIRSTPUT.
    pel::Vec3 gSizeFirstPut();
    eMODELSIZETYPE GetModelSizeTypeNow() const { return mSizeTypeNow; }
    void SetModelSizeTypeNow(eMODELSIZETYPE type) { mSizeTypeNow = type; }
    // Neither changes the current type; unknown types (and SIZE7) give mSize7.
    pel::Vec3 GetModelSizeTypeNowScale();
    pel::Vec3 GetModelSizeTypeScale(int type);

    void SetItemDataManager(CsItemDataManager* manager);
    CsItemDataManager* ItemDataManager() const;
    // The point that sits under the player's finger; the root itself (with a warning) for
    // content that lacks it.
    pel::Object* PlayerHoldPos() const;

    // Removes the item and every item attached below it, returning copies to the box and
    // unloading bundles whose copies are all back.
    void DestroyHierarchy();
    // The same for one figure of a box: its box is left alone, the figure's own bundle (the
    // box's) stays loaded.
    void DestroyHierarchy_Figure();

    void onCreate() override;

    // ---- content ----
    eMODEL_TYPE ModelType = FIGURE;
    eMODELSIZETYPE DefaultSizeType = SIZE7;
    float SizeBase = 1.0f;
    float SizeMyBox = 0.1f;
    float SizePlayerHold = 0.15f;

private:
    // The scale vectors, once: at creation, or at the first question before it.
    void ComputeSizes();
    pel::Vec3 Take(eMODELSIZETYPE type, pel::Vec3 size);
    void DestroyItems(bool figureOfBox);

    int m_id = -1;
    std::string m_rot_number;
    int m_modelNum = 0;
    bool m_marvek = false;
    bool m_firstPut = false;
    bool m_playerCatch = false;
    pel::Ref<pel::Object> m_modelObject;
    pel::Ref<pel::Object> m_modelBoxObject;
    pel::Ref<pel::Object> m_appearTransIn;
    pel::Ref<pel::Object> m_appearTransOut;
    pel::Vec3 mSizeMyBox{0};
    pel::Vec3 mSizePlayerHold{0};
    pel::Vec3 mSizeFirstPut{0};
    eMODELSIZETYPE mSizeTypeNow = SIZE1;
    pel::Ref<CsItemDataManager> mItemDataManager;
    bool mSizesComputed = false;
};

// The item root of any scene object.
class ItemRootUtility {
public:
    // Climbs parents until one tagged "ModelRoot" (or the top); the object's own tag is not
    // looked at.
    static pel::Object* GetMyRoot(pel::Object* obj);
};

}  // namespace pel::app
