#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/items/cs_item_data_manager.h"
#include "app/items/figure_seams.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/ui/cs_ui_notice.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/render/material.h"
#include "engine/render/renderers.h"

namespace pel::app {

// On the root of every figure box: the variant templates, the figures built from them, the
// selected variant, the box's look and its now-loading indicator.
class CsModelInfo : public CsFigureBoxFigures {
public:
    // The now-loading indicator is shown, or an opening runs (a box without an indicator is
    // not opened twice either).
    bool IsLoading() const;
    void SetOpening(bool opening) { mOpening = opening; }
    bool IsMarvek() const { return m_marvek; }
    pel::Object* SelectObjModel() const;
    int SelectObjModelCountMax() const { return static_cast<int>(m_objModel.size()); }
    int SelectObjModelCountNow() const { return m_index; }
    // A failed build is appended as an empty entry, so indices stay variant numbers.
    void AddObjModel(pel::Object* obj);
    void SwitchFigureNext() { SwitchFigure(+1); }
    void SwitchFigurePrev() { SwitchFigure(-1); }
    void ChangeMaterialFigureBoxOut();
    void ChangeMaterialFigureBoxIn();
    void AllDestroyHierarchy() override;

    pel::Object* ObjNowLoading() const { return m_objNowLoading.get(); }
    void SetObjNowLoading(pel::Object* obj) { m_objNowLoading = pel::Ref<pel::Object>(obj); }

    // The template of variant `index`, from the box's own bundle first, then from any loaded
    // bundle; null when no loaded bundle holds it.
    std::shared_ptr<pel::Object> FigureTemplate(int index) const;

    std::vector<pel::AssetName> ObjModelFigure;
    pel::Ref<pel::render::MeshRenderer> MeshModelBox;
    pel::AssetRef<pel::render::Material> MatModelBoxIn;
    pel::AssetRef<pel::render::Material> MatModelBoxOut;

private:
    void SwitchFigure(int step);
    void ChangeMaterialFigureBox(const pel::AssetRef<pel::render::Material>& look, bool marvek);

    bool m_marvek = false;
    int m_index = 0;
    std::vector<pel::Ref<pel::Object>> m_objModel;
    pel::Ref<pel::Object> m_objNowLoading;
    bool mOpening = false;
};

// One per main scene: recognises a tap on a put-down figure box and opens it.
class CsPelmoraBox : public pel::Component {
public:
    static constexpr std::string_view cTagPelmoraBox = "PelmoraBox";
    static constexpr std::string_view cAppearPosA = "FigureAppearPosA";
    static constexpr std::string_view cAppearPosB = "FigureAppearPosB";
    static constexpr float cTapSeconds = 0.2f;
    static constexpr float cBuildWaitSeconds = 0.1f;

    void onUpdate() override { Marvek(); }

    // The per-frame tap handler.
    void Marvek();
    // Opens the box whose collider `tmpHitObj` was tapped; true when the opening started.
    bool OpenBox(pel::Object* tmpHitObj);
    pel::Routine ProgressAsync(pel::Ref<CsModelInfo> modelInfo, pel::Ref<pel::Object> rootBoxObj,
                               pel::Ref<pel::Object> tmpHitObj);
    // Builds one figure (inactive) as a child of the box; null when the template gives none.
    pel::Object* LoadObjFigure(const pel::Object* ObjModelFigure, pel::Object* rootBoxObj,
                               pel::Object* tmpHitObj, int modelNum);

    int Progress() const { return mProgress; }

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<pel::Object> PSCatch;
    pel::Ref<CsHoldItemQuery> ItemAllCtlPosManager;
    pel::Ref<CsItemDataManager> ItemDataManager;
    pel::Ref<pel::Object> RootPelmoraWorld;
    pel::Ref<pel::Object> PutMarkerParent;
    pel::Ref<CsSEManager_System> SEManagerSys;
    pel::Ref<pel::Object> ScreenShot;
    pel::Ref<pel::Object> testObj_PelmorasCollider;
    // Where the user reads that a box could not be opened; may be absent.
    pel::Ref<CsUINotice> Notice;

private:
    // The opening failed: logged, and said on the screen.
    void OpeningFailed(const std::string& why);
    // Something is being caught or carried.
    bool Carrying() const;
    // Puts the figure at the inside point facing as it does; the box's own pose without one.
    void PlaceAtAppearPoints(pel::Object& figure, CsItemInfo& info, pel::Object* rootBoxObj,
                             pel::Object* tmpHitObj);

    int mProgress = 0;
    float mCnt = 0;
    pel::Ref<pel::Object> mHitObj;
};

}  // namespace pel::app
