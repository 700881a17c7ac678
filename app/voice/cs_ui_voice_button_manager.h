#pragma once

#include <vector>

#include "app/items/cs_pelmora_mode.h"
#include "app/ui/cs_ray_switch.h"
#include "app/ui/cs_ui_touch.h"
#include "app/voice/cs_voice_manager.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/ui/canvas.h"

namespace pel::app {

// The list of voice buttons of the scene: one button per line of the current figure's voice
// manager, with its number and message; a press plays the line and marks its button until the
// line has ended.
class CsUIVoiceButtonManager : public CsFlickList {
public:
    struct BUTTON_DATA {
        pel::Ref<pel::Object> mObjButton;
    };

    CsUIVoiceButtonManager() : mButton(10) {}

    // Opens the list for the figure `rootModelObject`: its voice manager of the facial type
    // shown, the buttons, and voice mode on the manager. False when the figure cannot speak.
    bool Init(pel::Object* rootModelObject);
    bool CreateButton();
    void MyOnClick(int index);
    void SetRootModelObjectModeNORMAL();
    bool isVoiceMode() const;
    pel::Vec3 GetLastButtonLocalPosition() const override;
    float GetBackHeight() const { return mBackHeight; }
    // The buttons made for the current figure, in line order.
    int ButtonCount() const;

    void onStart() override;
    void onUpdate() override;

    pel::Ref<CsRaySwitch> CameraRaycast;
    pel::Ref<pel::Object> ButtonBase;
    pel::Ref<CsVoiceManager> mVoiceManager;
    pel::Ref<CsPelmoraMode> mPelmoraMode;
    std::vector<BUTTON_DATA> mButton;
    pel::Vec3 mInitPos{0};
    float mBackHeight = 0;
    pel::Ref<pel::Object> mPlayingObj;
    pel::Ref<pel::Object> mPlayEndObj;
    bool mPlayingFlg = false;
};

// Shows the voice list's canvas exactly while its buttons are in voice mode.
class CsUIVoiceModeControl : public pel::Component {
public:
    void onStart() override;
    void onUpdate() override;

    pel::Ref<CsUIVoiceButtonManager> UIVoiceButtonManager;
    pel::Ref<pel::ui::Canvas> mCanvas;
};

}  // namespace pel::app
