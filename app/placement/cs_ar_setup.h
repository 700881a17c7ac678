#pragma once

#include <optional>
#include <vector>

#include "app/placement/cs_camera_raycast.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/ar/planes.h"
#include "engine/ar/point_cloud.h"
#include "engine/ar/session.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/render/material.h"
#include "engine/render/renderers.h"

namespace pel::app {

// Shows and hides the AR service's feature points; plane detection runs only with them.
class CsARPointCloudSwitch : public pel::Component {
public:
    void PointCloudOn();
    void PointCloudOff();

    pel::Ref<pel::ar::ArPlaneManager> PlaneManager;
    pel::Ref<pel::ar::ArPointCloudManager> PointCloudManager;
};

// The look of the detected planes: outline colour and mesh material.
class CsARPlaneSwitch : public pel::Component {
public:
    void Line(bool flg);
    void NextPlanesmateria();

    pel::Ref<pel::ar::ArPlaneManager> PlaneManager;
    std::vector<pel::render::AssetField<pel::render::Material>> matPlane;
    int m_index = 0;
};

// The scene's light follows the AR service's light estimate.
class CsARLightEstimation : public pel::Component {
public:
    pel::ar::ArCameraManager* cameraManager() const { return m_CameraManager.get(); }
    void setCameraManager(pel::ar::ArCameraManager* manager);
    // One camera frame's estimate; values it lacks leave the light alone.
    void FrameChanged(const pel::ar::ArCameraFrame& frame);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    pel::Ref<pel::ar::ArCameraManager> m_CameraManager;
    pel::Ref<pel::render::Light> m_Light;
    std::optional<float> brightness;
    std::optional<float> colorTemperature;
    std::optional<pel::Color> colorCorrection;

private:
    void Subscribe();
    void Unsubscribe();

    pel::ar::ArCameraManager::ListenerId mListener = 0;
};

// The put marker: follows the centre ray's plate or plane hit and settles onto its surface.
class CsARHitPlane : public pel::Component {
public:
    static constexpr float cSettleSpeed = 10.0f;

    void onUpdate() override;

    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<pel::Object> PutMarker;
};

// On the world root: shrinks it, waits for a tap on a detected plane, anchors it there facing
// the camera's heading and grows it back in one second.
class CsInitPut : public pel::Component {
public:
    enum ePROGRESS : int { PLACING = 0, GROWING = 1, DONE = 2, _KIND };

    bool IsProgressEnd() const { return mProgress == DONE; }
    void Reset();

    void onStart() override;

    pel::Ref<CsARPointCloudSwitch> PointCloudSwitch;
    pel::Ref<CsCameraRaycast> CameraRaycast;
    pel::Ref<pel::Object> PSCatch;
    pel::Ref<pel::Object> CanvasInfomation;
    pel::Ref<pel::Object> PutMarkerParent;
    std::vector<pel::Ref<pel::Object>> ObjSystem;
    pel::Ref<CsSEManager_System> SEManagerSys;
    pel::Ref<pel::Object> ScreenShot;
    float mT = 0;
    int mProgress = PLACING;

private:
    // Hides the world and shows the guidance, the marker and the feature points.
    void BeginPlacing();
    void SetupSystemItem(pel::Object& item);
    pel::Routine Progress();
    pel::Routine ProgressARPlaneCheck();
    pel::Routine ProgressItemBoxAppear();

    pel::RoutineHandle mRoutine;
};

// Marks a figure box that the scene places as already put down.
class CsInitFigureBoxFixPut : public pel::Component {
public:
    void onStart() override;
};

}  // namespace pel::app
