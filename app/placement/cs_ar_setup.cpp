/*
 * Brings an AR scene from its first camera frames to a placed world, and keeps its light and put
 * marker in step with what the camera sees. CsInitPut leads: it shrinks the world, turns feature
 * points on, waits in a routine for a tap on a detected plane, anchors the world, turns the points
 * off and grows it back. The marker and the placing routine both question the shared
 * CsCameraRaycast, whose cast has to run earlier in the frame. The light instead follows a frame
 * listener on the camera manager.
 */
#include "app/placement/cs_ar_setup.h"

#include <algorithm>
#include <cmath>

#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/item_assembly.h"
#include "app/ui/brel_math.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/ui/graphic.h"

namespace pel::app {
namespace {

void setActiveIf(const pel::Ref<pel::Object>& object, bool active) {
    if (object) {
        object->setActive(active);
    }
}

}  // namespace

// ---- feature points ----

void CsARPointCloudSwitch::PointCloudOn() {
    if (PlaneManager) {
        PlaneManager->setEnabled(true);
    }
    if (PointCloudManager) {
        PointCloudManager->setEnabled(true);
        // Shows the clouds again that PointCloudOff hid one by one.
        for (pel::ar::ArPointCloud* cloud : PointCloudManager->clouds()) {
            cloud->object().setActive(true);
        }
    }
}

void CsARPointCloudSwitch::PointCloudOff() {
    // Planes found so far stay; only detection stops.
    if (PlaneManager) {
        PlaneManager->setEnabled(false);
    }
    if (PointCloudManager) {
        for (pel::ar::ArPointCloud* cloud : PointCloudManager->clouds()) {
            cloud->object().setActive(false);
        }
        PointCloudManager->setEnabled(false);
    }
}

// ---- plane look ----

void CsARPlaneSwitch::Line(bool flg) {
    if (!PlaneManager) {
        return;
    }
    // Lines are hidden by making them fully transparent, not by disabling their renderers. Planes
    // detected after this call are not touched by it.
    const pel::Color colour = flg ? pel::Color{1, 1, 1, 1} : pel::Color{0, 0, 0, 0};
    for (pel::ar::ArPlane* plane : PlaneManager->planes()) {
        for (auto* line :
             plane->object().getComponentsInChildren<pel::render::LineRenderer>(true)) {
            if (auto material = line->material()) {
                material->setColor("_Color", colour);
            }
        }
    }
}

void CsARPlaneSwitch::NextPlanesmateria() {
    if (matPlane.empty()) {
        return;
    }
    // Steps round the list: with 3 materials the index goes 0, 1, 2, 0. The empty check above
    // keeps the remainder from dividing by zero. The index moves on even when the slot is empty,
    // so the next call gets past it.
    m_index = (m_index + 1) % static_cast<int>(matPlane.size());
    if (!PlaneManager || !matPlane[m_index].value) {
        return;
    }
    for (pel::ar::ArPlane* plane : PlaneManager->planes()) {
        for (auto* mesh :
             plane->object().getComponentsInChildren<pel::render::MeshRenderer>(true)) {
            mesh->setSharedMaterial(matPlane[m_index].value);
        }
    }
}

// ---- light estimate ----

void CsARLightEstimation::onCreate() {
    if (auto* light = object().getComponent<pel::render::Light>()) {
        m_Light = light->selfRef<pel::render::Light>();
    }
}

void CsARLightEstimation::onEnable() {
    Subscribe();
}

void CsARLightEstimation::onDisable() {
    Unsubscribe();
}

void CsARLightEstimation::setCameraManager(pel::ar::ArCameraManager* manager) {
    // The listener id belongs to the old manager, so it must be removed there before the reference
    // changes. While this component is disabled, the new manager is only stored and onEnable
    // subscribes.
    Unsubscribe();
    m_CameraManager = manager != nullptr ? manager->selfRef<pel::ar::ArCameraManager>()
                                         : pel::Ref<pel::ar::ArCameraManager>();
    if (isActiveAndEnabled()) {
        Subscribe();
    }
}

void CsARLightEstimation::Subscribe() {
    // An id of 0 means not subscribed. The test keeps onEnable and setCameraManager from
    // registering the listener twice.
    if (!m_CameraManager || mListener != 0) {
        return;
    }
    mListener = m_CameraManager->addFrameListener(
        *this, [this](const pel::ar::ArCameraFrame& frame) { FrameChanged(frame); });
}

void CsARLightEstimation::Unsubscribe() {
    if (mListener != 0 && m_CameraManager) {
        m_CameraManager->removeFrameListener(mListener);
    }
    // Cleared even when the manager is already gone; a leftover id would block every later
    // Subscribe.
    mListener = 0;
}

void CsARLightEstimation::FrameChanged(const pel::ar::ArCameraFrame& frame) {
    const pel::ar::ArLightEstimate& estimate = frame.lightEstimate;
    if (estimate.averageBrightness) {
        brightness = *estimate.averageBrightness;
        if (m_Light) {
            // Brightness is doubled and capped: 0.3 gives an intensity of 0.6, and 0.5 or more
            // gives 1.
            m_Light->setIntensity(std::min(2.0f * *brightness, 1.0f));
        }
    }
    // The engine's light has no colour temperature of its own: the value is kept for readers.
    if (estimate.averageColorTemperature) {
        colorTemperature = *estimate.averageColorTemperature;
    }
    if (estimate.colorCorrection) {
        colorCorrection = *estimate.colorCorrection;
        if (m_Light) {
            m_Light->setColor(*colorCorrection);
        }
    }
}

// ---- put marker ----

void CsARHitPlane::onUpdate() {
    if (!CameraRaycast) {
        return;
    }
    const CsCameraRaycast::RaycastHit* hit = nullptr;
    // An ornament plate wins over a detected plane, even when the plane is the nearer hit.
    if (CameraRaycast->isAllHitOrnamentPlane()) {
        hit = &CameraRaycast->GetAllHitInfoOrnamentPlane();
    } else if (CameraRaycast->isAllHitARKitPlane()) {
        hit = &CameraRaycast->GetAllHitInfoARkitPlane();
    }
    // Without a hit the marker is hidden and this transform stays where it last was.
    setActiveIf(PutMarker, hit != nullptr);
    if (hit == nullptr) {
        return;
    }
    transform().setPosition(hit->point);
    const pel::Quat target = pel::lookRotation(hit->normal);
    // The position jumps to the hit while the rotation eases: a 0.02 s frame turns it a fifth of
    // the way. The clamp keeps a frame longer than 0.1 s from turning past the target.
    const float blend = std::clamp(world().time().deltaTime * cSettleSpeed, 0.0f, 1.0f);
    transform().setRotation(pel::slerp(transform().rotation(), target, blend));
}

// ---- initial placement ----

void CsInitPut::onStart() {
    BeginPlacing();
    // Done once per scene start; Reset places the world again without assembling these items a
    // second time.
    for (const auto& item : ObjSystem) {
        if (item) {
            SetupSystemItem(*item);
        }
    }
    mRoutine = startRoutine(Progress());
}

void CsInitPut::BeginPlacing() {
    // At zero scale the world's own colliders give no usable hits, so the centre ray can reach the
    // plane behind them.
    transform().setLocalScale(pel::Vec3(0));
    setActiveIf(CanvasInfomation, true);
    setActiveIf(PutMarkerParent, true);
    if (PointCloudSwitch) {
        PointCloudSwitch->PointCloudOn();
    }
}

void CsInitPut::SetupSystemItem(pel::Object& item) {
    auto* info = item.getComponent<CsItemInfo>();
    // A system item without its record is skipped with a warning, and the others are still set up.
    if (info == nullptr) {
        pel::log::warning("CsInitPut: system item {} has no CsItemInfo", item.name());
        return;
    }
    info->SetFirstPut(true);
    info->SetModelSizeTypeNow(CsItemInfo::SIZE1);
    pel::Object* taker = ScreenShot.get();
    AssembleCatchableItem(
        item, ItemCreator::InitialPlacement,
        {.cameraRaycast = CameraRaycast.get(),
         .itemAllCtlPosManager = CameraRaycast ? CameraRaycast->ItemAllPosManager.get() : nullptr,
         .rootPelmoraWorld = &object(),
         .psCatch = PSCatch.get(),
         .putMarkerParent = PutMarkerParent.get(),
         .seManager = SEManagerSys.get(),
         .screenShot = taker != nullptr ? taker->getComponent<TakeScreenShot>() : nullptr});
}

void CsInitPut::Reset() {
    // Ignored while placing or growing, so two routines never drive the same scale. Leaving DONE
    // at once also makes a second call in a row do nothing.
    if (mProgress != DONE) {
        return;
    }
    mProgress = PLACING;
    BeginPlacing();
    stopRoutine(mRoutine);
    mRoutine = startRoutine(Progress());
}

pel::Routine CsInitPut::Progress() {
    // Growing must not start before the anchor is set, so the two stages are awaited one after the
    // other.
    co_await ProgressARPlaneCheck();
    co_await ProgressItemBoxAppear();
}

pel::Routine CsInitPut::ProgressARPlaneCheck() {
    bool placed = false;
    while (!placed) {
        // Waiting at the top means both continue branches below yield a frame; otherwise the loop
        // would spin without end.
        co_await pel::WaitFrame{};
        // Only a detected plane will do here; an ornament plate, which the marker accepts, does
        // not count.
        if (!CameraRaycast || !CameraRaycast->isAllHitARKitPlane()) {
            setActiveIf(PutMarkerParent, false);
            continue;
        }
        setActiveIf(PutMarkerParent, true);
        // Only a lifted finger anchors: a cancelled touch is no tap.
        if (!CsUITouch::IsFullTouchPhase(world(), pel::input::TouchPhase::Ended)) {
            continue;
        }
        float yaw = 0;
        if (pel::render::Camera* camera = pel::render::Camera::main(world())) {
            // Only the heading is taken, so the world stands upright however the device is tilted.
            // With no main camera it stays at 0.
            yaw = camera->transform().eulerAngles().y;
        }
        transform().setEulerAngles({0, yaw, 0});
        if (PutMarkerParent) {
            transform().setPosition(PutMarkerParent->transform().position());
        }
        setActiveIf(PutMarkerParent, false);
        setActiveIf(CanvasInfomation, false);
        if (PointCloudSwitch) {
            PointCloudSwitch->PointCloudOff();
        }
        placed = true;
        co_await pel::WaitFrame{};
    }
    mProgress = GROWING;
}

pel::Routine CsInitPut::ProgressItemBoxAppear() {
    // Reset runs this routine again, so the progress of the last run has to be cleared.
    mT = 0;
    while (mT < 1.0f) {
        co_await pel::WaitFrame{};
        // Adds up frame time, so growth takes one second at any frame rate: steps of 0.25 s need
        // four frames. The cap makes the last step end exactly at 1.
        mT = std::min(mT + world().time().deltaTime, 1.0f);
        transform().setLocalScale(pel::Vec3(smooth(mT)));
    }
    mProgress = DONE;
}

// ---- fixed figure box ----

void CsInitFigureBoxFixPut::onStart() {
    // Sets the same flag that SetupSystemItem gives to system items; an object without the record
    // is passed over silently.
    if (auto* info = object().getComponent<CsItemInfo>()) {
        info->SetFirstPut(true);
    }
}

}  // namespace pel::app
