#pragma once

#include <string_view>
#include <vector>

#include "app/placement/cs_hold_item_query.h"
#include "app/ui/cs_ray_switch.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/physics.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// One ray per frame from the main camera through the screen centre; every hit, nearest first,
// for all the scene's controls to question.
class CsCameraRaycast : public CsRaySwitch {
public:
    // Before the controls that read this frame's list.
    static constexpr int kExecutionOrder = -100;
    using RaycastHit = pel::physics::RaycastHit;

    static constexpr std::string_view cTagARPlane = "ARPlane";
    static constexpr std::string_view cOrnamentPlane = "OrnamentPlane";
    static constexpr std::string_view cTagWorldColorGive = "WorldColorGive";
    static constexpr std::string_view cTagWorldColorReceive = "WorldColorReceive";
    static constexpr std::string_view cWireNetPutCollider = "WireNetPutCollider";
    static constexpr std::string_view cLayerMaskModel = "LayerMaskModel";
    static constexpr float cDebugRayLength = 100.0f;

    bool RayActiveFlg() const override { return mRayActiveFlg; }
    void SetRayActiveFlg(bool active) override { mRayActiveFlg = active; }

    bool IsControlOK() const;
    bool isHitFlg() const { return mRayActiveFlg && mHitFlg; }
    const RaycastHit& GetNearHitInfo() const;
    pel::Object* GetNearHitObject() const;
    pel::Object* GetNearHitObjectContains(std::string_view objName) const;
    // Empty while the cast is not valid.
    const std::vector<RaycastHit>& GetAllHit() const;
    const RaycastHit& GetAllHitInfo(std::string_view objName) const;
    pel::Object* GetAllHitObject(std::string_view objName) const;
    const RaycastHit& GetAllHitInfoContains(std::string_view objName) const;
    pel::Object* GetAllHitObjectContains(std::string_view objName) const;
    pel::Object* GetAllHitObjectTag(std::string_view tagName) const;
    bool isAllHitOrnamentPlane() const;
    bool isAllHitARKitPlane() const;
    const RaycastHit& GetAllHitInfoOrnamentPlane() const;
    const RaycastHit& GetAllHitInfoARkitPlane() const;
    pel::Object* GetAllHitObjectOrnamentPlane() const;
    pel::Object* GetAllHitObjectARKitPlane() const;
    pel::Object* GetAllHitObjectOrnamentPlaneRoot() const;
    static pel::Object* GetMyRoot(pel::Object* obj);
    const RaycastHit& GetNearHitInfoWireNetPutCollider() const;
    // The item under the screen centre on the item-model layer only, whatever stands before it.
    pel::Object* GetHitObjectItemModel() const;

    // Casts now (the frame step does the same).
    void Cast();
    void onUpdate() override { Cast(); }

    // Millimetres of a hit's distance, the sort key: hits in the same millimetre keep the
    // physics order (creation order on equal distances), so a scene always sorts the same.
    static long long SortKey(const RaycastHit& hit);

    bool ShowDebugRay = false;
    bool ShowHitObjName = false;
    pel::Ref<pel::ui::Text> DebugTxtHitAll;
    // The carried item, whose own hits (and those of items fitted onto it) are left out.
    pel::Ref<CsHoldItemQuery> ItemAllPosManager;

    RaycastHit mDummyHitInfo;
    std::vector<RaycastHit> mAllHitsInfo;
    bool mHitFlg = false;
    bool mRayActiveFlg = true;

private:
    // A red line along the camera's forward axis, on a child of this object.
    void DrawDebugRay(const pel::Transform& eye);
    // Hits that are real, not the carried item's, and with finite numbers (colliders under a
    // world root shrunk to nothing give none).
    bool IsUsable(const RaycastHit& hit) const;
    template <class Pred>
    const RaycastHit& FirstHit(Pred pred) const;
    // The nearest hit matching `pred`, earlier one on equal distance.
    template <class Pred>
    const RaycastHit& NearestHit(Pred pred) const;

    std::vector<RaycastHit> mScratch;
};

}  // namespace pel::app
