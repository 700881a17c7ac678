#include "app/placement/register.h"

#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_pelmora_box.h"
#include "app/placement/cs_reticle_obj_hit.h"
#include "app/placement/cs_system_item_model.h"
#include "engine/core/component_registry.h"

namespace pel::app {
namespace {

// The scene references every put mover shares.
template <class T>
pel::TypeBuilder<T> moverFields(pel::TypeBuilder<T> builder) {
    using Ray = pel::Ref<CsCameraRaycast> T::*;
    using Se = pel::Ref<CsSEManager_System> T::*;
    return builder.field("mCameraRaycast", static_cast<Ray>(&CsItemPutMover::mCameraRaycast))
        .field("mSEsys", static_cast<Se>(&CsItemPutMover::mSEsys));
}

}  // namespace

void registerPlacementComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsHoldItemQuery>("CsHoldItemQuery");
    registry.add<CsItemAllTransformUndoRedo>("CsItemAllTransformUndoRedo")
        .operation("useUndo", &CsItemAllTransformUndoRedo::useUndo)
        .operation("useRedo", &CsItemAllTransformUndoRedo::useRedo)
        .operation("Clear", &CsItemAllTransformUndoRedo::Clear);
    registry.add<CsCameraRaycast>("CsCameraRaycast")
        .field("ShowDebugRay", &CsCameraRaycast::ShowDebugRay)
        .field("ShowHitObjName", &CsCameraRaycast::ShowHitObjName)
        .field("DebugTxtHitAll", &CsCameraRaycast::DebugTxtHitAll)
        .field("ItemAllPosManager", &CsCameraRaycast::ItemAllPosManager);
    registry.add<CsReticleObjHit>("CsReticleObjHit")
        .field("CameraRaycast", &CsReticleObjHit::CameraRaycast)
        .field("ItemAllPosManager", &CsReticleObjHit::ItemAllPosManager)
        .field("ImgReticleNormal", &CsReticleObjHit::ImgReticleNormal)
        .field("ImgReticleHit", &CsReticleObjHit::ImgReticleHit)
        .field("ImgBoxInEnabled", &CsReticleObjHit::ImgBoxInEnabled)
        .field("ImgBoxInDisabled", &CsReticleObjHit::ImgBoxInDisabled)
        .field("ImgBoxOutEnabled", &CsReticleObjHit::ImgBoxOutEnabled)
        .field("ImgBoxOutDisabled", &CsReticleObjHit::ImgBoxOutDisabled)
        .field("ObjViewfinder", &CsReticleObjHit::ObjViewfinder);
    registry.add<CsARPointCloudSwitch>("CsARPointCloudSwitch")
        .field("PlaneManager", &CsARPointCloudSwitch::PlaneManager)
        .field("PointCloudManager", &CsARPointCloudSwitch::PointCloudManager)
        .operation("PointCloudOn", &CsARPointCloudSwitch::PointCloudOn)
        .operation("PointCloudOff", &CsARPointCloudSwitch::PointCloudOff);
    registry.add<CsARPlaneSwitch>("CsARPlaneSwitch")
        .field("PlaneManager", &CsARPlaneSwitch::PlaneManager)
        .field("matPlane", &CsARPlaneSwitch::matPlane)
        .operation("Line", &CsARPlaneSwitch::Line)
        .operation("NextPlanesmateria", &CsARPlaneSwitch::NextPlanesmateria);
    registry.add<CsARLightEstimation>("CsARLightEstimation")
        .field("m_CameraManager", &CsARLightEstimation::m_CameraManager);
    registry.add<CsARHitPlane>("CsARHitPlane")
        .field("CameraRaycast", &CsARHitPlane::CameraRaycast)
        .field("PutMarker", &CsARHitPlane::PutMarker);
    registry.add<CsInitPut>("CsInitPut")
        .field("PointCloudSwitch", &CsInitPut::PointCloudSwitch)
        .field("CameraRaycast", &CsInitPut::CameraRaycast)
        .field("PSCatch", &CsInitPut::PSCatch)
        .field("CanvasInfomation", &CsInitPut::CanvasInfomation)
        .field("PutMarkerParent", &CsInitPut::PutMarkerParent)
        .field("ObjSystem", &CsInitPut::ObjSystem)
        .field("SEManagerSys", &CsInitPut::SEManagerSys)
        .field("ScreenShot", &CsInitPut::ScreenShot)
        .operation("Reset", &CsInitPut::Reset);
    registry.add<CsItemAllControlPosManager>("CsItemAllControlPosManager")
        .field("CameraRaycast", &CsItemAllControlPosManager::CameraRaycast)
        .field("PointCloudSwitch", &CsItemAllControlPosManager::PointCloudSwitch)
        .field("PutMarkerParent", &CsItemAllControlPosManager::PutMarkerParent)
        .field("RootPelmoraWorld", &CsItemAllControlPosManager::RootPelmoraWorld)
        .field("PSCatch", &CsItemAllControlPosManager::PSCatch)
        .field("SEManagerSys", &CsItemAllControlPosManager::SEManagerSys)
        .field("ScreenShot", &CsItemAllControlPosManager::ScreenShot);
    registry.add<CsItemAllControlPosCatch>("CsItemAllControlPosCatch")
        .field("mCameraRaycast", &CsItemAllControlPosCatch::mCameraRaycast)
        .field("mTransPlayerHold", &CsItemAllControlPosCatch::mTransPlayerHold)
        .field("mTransRootPelmoraWorld", &CsItemAllControlPosCatch::mTransRootPelmoraWorld)
        .field("mPSCatch", &CsItemAllControlPosCatch::mPSCatch)
        .field("mSEsys", &CsItemAllControlPosCatch::mSEsys)
        .operation("useReverse", &CsItemAllControlPosCatch::useReverse)
        .operation("Reset", &CsItemAllControlPosCatch::Reset);
    moverFields(registry.add<CsItemAllControlPosARKitPlane>("CsItemAllControlPosARKitPlane"))
        .field("mTransPutMarker", &CsItemAllControlPosARKitPlane::mTransPutMarker)
        .field("mTransRootPelmoraWorld", &CsItemAllControlPosARKitPlane::mTransRootPelmoraWorld);
    moverFields(registry.add<CsItemAllControlPosOrnamentPlane>("CsItemAllControlPosOrnamentPlane"))
        .field("mTransPutMarker", &CsItemAllControlPosOrnamentPlane::mTransPutMarker);
    moverFields(registry.add<CsItemFigureBoxControlPosWireNet>("CsItemFigureBoxControlPosWireNet"))
        .field("mTransWireNetHold", &CsItemFigureBoxControlPosWireNet::mTransWireNetHold);
    moverFields(registry.add<CsItemEquipControlPosFigure>("CsItemEquipControlPosFigure"));
    moverFields(registry.add<CsItemFigureControlReturnBox>("CsItemFigureControlReturnBox"));
    moverFields(registry.add<CsItemAllPosDestroy>("CsItemAllPosDestroy"));
    registry.add<CsItemOrnamentPosAppear>("CsItemOrnamentPosAppear");
    registry.add<CsInitFigureBoxFixPut>("CsInitFigureBoxFixPut");
    registry.add<CsSystemItemModel>("CsSystemItemModel")
        .field("BundleName", &CsSystemItemModel::BundleName)
        .field("TemplateName", &CsSystemItemModel::TemplateName);
    registry.add<CsModeFigureControlScaSize>("CsModeFigureControlScaSize")
        .operation("useSize1", &CsModeFigureControlScaSize::useSize1)
        .operation("useSize4", &CsModeFigureControlScaSize::useSize4)
        .operation("useSize7", &CsModeFigureControlScaSize::useSize7)
        .operation("useSize12", &CsModeFigureControlScaSize::useSize12)
        .operation("useSize60", &CsModeFigureControlScaSize::useSize60)
        .operation("useSize144", &CsModeFigureControlScaSize::useSize144);
    registry.add<CsModeFigureControlAppear>("CsModeFigureControlAppear");
    registry.add<CsModeAnimeControl>("CsModeAnimeControl");
    registry.add<CsModelInfo>("CsModelInfo")
        .field("ObjModelFigure", &CsModelInfo::ObjModelFigure)
        .field("MeshModelBox", &CsModelInfo::MeshModelBox)
        .field("MatModelBoxIn", &CsModelInfo::MatModelBoxIn)
        .field("MatModelBoxOut", &CsModelInfo::MatModelBoxOut)
        .operation("SwitchFigureNext", &CsModelInfo::SwitchFigureNext)
        .operation("SwitchFigurePrev", &CsModelInfo::SwitchFigurePrev)
        .operation("ChangeMaterialFigureBoxOut", &CsModelInfo::ChangeMaterialFigureBoxOut)
        .operation("ChangeMaterialFigureBoxIn", &CsModelInfo::ChangeMaterialFigureBoxIn);
    registry.add<CsPelmoraBox>("CsPelmoraBox")
        .field("CameraRaycast", &CsPelmoraBox::CameraRaycast)
        .field("PSCatch", &CsPelmoraBox::PSCatch)
        .field("ItemAllCtlPosManager", &CsPelmoraBox::ItemAllCtlPosManager)
        .field("ItemDataManager", &CsPelmoraBox::ItemDataManager)
        .field("RootPelmoraWorld", &CsPelmoraBox::RootPelmoraWorld)
        .field("PutMarkerParent", &CsPelmoraBox::PutMarkerParent)
        .field("SEManagerSys", &CsPelmoraBox::SEManagerSys)
        .field("ScreenShot", &CsPelmoraBox::ScreenShot)
        .field("testObj_PelmorasCollider", &CsPelmoraBox::testObj_PelmorasCollider)
        .field("Notice", &CsPelmoraBox::Notice);
    registerModeAnimeManager();
    registerSceneComponents();
}

}  // namespace pel::app
