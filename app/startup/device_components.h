#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// Small components that scenes carry to set up the device: frame rate, vertical sync,
// screen sleep and orientation, and the return to the title scene.

class CsARFrameratePlatformSwitch : public pel::Component {
public:
    void onCreate() override;
};

class CsSetTargetFramerate : public pel::Component {
public:
    int m_TargetFrameRate = 60;
    int m_vSyncCount = 1;

    int targetFrameRate() const { return m_TargetFrameRate; }
    void setTargetFrameRate(int value);
    int vSyncCount() const { return m_vSyncCount; }
    void setVSyncCount(int value);
    void SetFrameRate();
    void SetVSyncCount();

    void onCreate() override;
};

class CsScreenNeverSleep : public pel::Component {
public:
    void onCreate() override;
};

class CsScreenOrientation : public pel::Component {
public:
    pel::Ref<pel::Object> ButtonPortrait;
    pel::Ref<pel::Object> ButtonLandscapeLeft;

    void SetPortrait();
    void SetLandscapeLeft();
};

class CsSimpleModeReturnTitle : public pel::Component {
public:
    pel::Ref<pel::Object> m_controlReturnTitle;

    void LoadSceneTitle();
    void onEnable() override;
};

// Keeps the camera on its own object at a fixed aspect (16:9 unless set).
class ForceAspectRatio : public pel::Component {
public:
    float horizontal = 16.0f;
    float vertical = 9.0f;

    void onUpdate() override;
};

}  // namespace pel::app
