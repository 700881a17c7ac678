/*
 * Adds component classes to the global component registry under string names, with the fields and
 * operations that can be reached by name. add() returns a builder that the field() and operation()
 * calls are chained on, so one statement covers one class. The strings are plain literals that
 * repeat the C++ names: renaming a member does not rename its entry. The two title start modes
 * have a common base class, so their shared entries are written once, in a helper that takes
 * either builder.
 */
#include "app/startup/register.h"

#include "app/startup/boot.h"
#include "app/startup/device_components.h"
#include "app/startup/external_links.h"
#include "app/startup/fade_screen.h"
#include "app/startup/title.h"
#include "engine/core/component_registry.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// Apart from the registry reference, the statements share nothing but startMode, which has to be
// defined before the two start modes use it.
void registerStartupComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsBoot>("CsBoot")
        .field("CanvasAlert", &CsBoot::CanvasAlert)
        .field("ARCheck", &CsBoot::ARCheck);
    registry.add<CsARCheckAvailability>("CsARCheckAvailability");
    // Run is overloaded, so &CsImgFadeScreen::Run alone does not say which one is meant. The cast
    // picks the version without arguments; the one that takes two colours is not registered, and
    // neither are Init and RunStandby.
    registry.add<CsImgFadeScreen>("CsImgFadeScreen")
        .field("CanvasFadeScreenObject", &CsImgFadeScreen::CanvasFadeScreenObject)
        .field("FadeSpeed", &CsImgFadeScreen::FadeSpeed)
        .operation("Run", static_cast<void (CsImgFadeScreen::*)()>(&CsImgFadeScreen::Run))
        .operation("Reset", &CsImgFadeScreen::Reset);
    registry.add<CsImgFadeScreenOld>("CsImgFadeScreenOld")
        .field("mDelayTime", &CsImgFadeScreenOld::mDelayTime)
        .field("mA", &CsImgFadeScreenOld::mA);
    registry.add<CsARFrameratePlatformSwitch>("CsARFrameratePlatformSwitch");
    registry.add<CsSetTargetFramerate>("CsSetTargetFramerate")
        .field("m_TargetFrameRate", &CsSetTargetFramerate::m_TargetFrameRate)
        .field("m_vSyncCount", &CsSetTargetFramerate::m_vSyncCount)
        .operation("SetFrameRate", &CsSetTargetFramerate::SetFrameRate)
        .operation("SetVSyncCount", &CsSetTargetFramerate::SetVSyncCount);
    registry.add<CsScreenNeverSleep>("CsScreenNeverSleep");
    registry.add<CsScreenOrientation>("CsScreenOrientation")
        .field("ButtonPortrait", &CsScreenOrientation::ButtonPortrait)
        .field("ButtonLandscapeLeft", &CsScreenOrientation::ButtonLandscapeLeft)
        .operation("SetPortrait", &CsScreenOrientation::SetPortrait)
        .operation("SetLandscapeLeft", &CsScreenOrientation::SetLandscapeLeft);
    registry.add<ForceAspectRatio>("ForceAspectRatio")
        .field("horizontal", &ForceAspectRatio::horizontal)
        .field("vertical", &ForceAspectRatio::vertical);
    registry.add<CsSimpleModeReturnTitle>("CsSimpleModeReturnTitle")
        .field("m_controlReturnTitle", &CsSimpleModeReturnTitle::m_controlReturnTitle)
        .operation("LoadSceneTitle", &CsSimpleModeReturnTitle::LoadSceneTitle);
    registry.add<SFSafariViewOpen>("SFSafariViewOpen")
        .operation("OpenURL", &SFSafariViewOpen::OpenURL);
    registry.add<CsExternalURLOpen>("CsExternalURLOpen")
        .field("safariView", &CsExternalURLOpen::safariView)
        .operation("OpenURL_EntryAccount", &CsExternalURLOpen::OpenURL_EntryAccount)
        .operation("OpenURL_Confirmation", &CsExternalURLOpen::OpenURL_Confirmation)
        .operation("OpenURL_HowToUse", &CsExternalURLOpen::OpenURL_HowToUse)
        .operation("OpenURL_AppStorePelmoras", &CsExternalURLOpen::OpenURL_AppStorePelmoras);
    // The order of inputText matters: TitleScript reads element 0 as the mail address and element
    // 1 as the password, and LogIn does nothing with fewer than two. The window positions, the
    // button flag and the typed sign-in are public members too but stay unregistered; the script
    // sets them while it runs.
    registry.add<TitleScript>("TitleScript")
        .field("splash", &TitleScript::splash)
        .field("splashBack", &TitleScript::splashBack)
        .field("mask", &TitleScript::mask)
        .field("mvLogo", &TitleScript::mvLogo)
        .field("splEffect", &TitleScript::splEffect)
        .field("splashMark", &TitleScript::splashMark)
        .field("titleMark", &TitleScript::titleMark)
        .field("titleLogo", &TitleScript::titleLogo)
        .field("logInButton", &TitleScript::logInButton)
        .field("logOutButton", &TitleScript::logOutButton)
        .field("userName", &TitleScript::userName)
        .field("accountWindow", &TitleScript::accountWindow)
        .field("inputText", &TitleScript::inputText)
        .field("errorText", &TitleScript::errorText)
        .field("netWorkErrorText", &TitleScript::netWorkErrorText)
        .field("accessText", &TitleScript::accessText)
        .operation("LogIn", &TitleScript::LogIn)
        .operation("LogOut", &TitleScript::LogOut)
        .operation("OpenWindow", &TitleScript::OpenWindow)
        .operation("CloseWindow", &TitleScript::CloseWindow)
        .operation("OpenURL", &TitleScript::OpenURL);
    // mProgress is not registered: it starts from its initialiser and is moved on by the two
    // operations and the fade they start.
    registry.add<CsTitleStartButton>("CsTitleStartButton")
        .field("ObjCanvasTitle", &CsTitleStartButton::ObjCanvasTitle)
        .field("ObjCanvasModeSelect", &CsTitleStartButton::ObjCanvasModeSelect)
        .field("mFadeSpeed", &CsTitleStartButton::mFadeSpeed)
        .operation("PushStartButton", &CsTitleStartButton::PushStartButton)
        .operation("PushReturnButton", &CsTitleStartButton::PushReturnButton);
    // Adds the entries for the members both start modes inherit from CsTitleStartMode. &Mode::x is
    // a pointer to a member of that base class, not of the derived class being registered, so the
    // field type is spelled out instead of being left to deduction from the pointer.
    auto startMode = [](auto builder) {
        using Mode = CsTitleStartMode;
        // The builder's type is a template parameter here, so the word template is needed before
        // field; without it the angle bracket would be read as a less-than sign. The builder is
        // returned so that the caller can chain more entries.
        return builder
            .template field<pel::Ref<pel::Object>>("ObjCanvasModeSelect",
                                                   &Mode::ObjCanvasModeSelect)
            .template field<pel::Ref<pel::Object>>("ObjCanvasGroupAssetBundle",
                                                   &Mode::ObjCanvasGroupAssetBundle)
            .template field<pel::Ref<pel::Object>>("ObjCanvasGroupStart",
                                                   &Mode::ObjCanvasGroupStart)
            .template field<pel::Ref<pel::ui::Text>>("txtPercent", &Mode::txtPercent)
            .template field<pel::Ref<pel::ui::Text>>("txtNum", &Mode::txtNum)
            .template field<pel::Ref<pel::ui::Text>>("txtMessage", &Mode::txtMessage)
            .template field<pel::Ref<pel::ui::Image>>("imgGaugeMain", &Mode::imgGaugeMain)
            .template field<pel::Ref<pel::ui::Image>>("ImgFrontScreen", &Mode::ImgFrontScreen)
            .template field<float>("mFadeSpeed", &Mode::mFadeSpeed)
            .operation("Run", &Mode::Run);
    };
    // ImgSumaho exists in the standard mode alone: it is what tiltHint() returns there, while the
    // simple mode keeps the base's null.
    startMode(registry.add<CsTitleStartModeStandard>("CsTitleStartModeStandard"))
        .field("ImgSumaho", &CsTitleStartModeStandard::ImgSumaho);
    startMode(registry.add<CsTitleStartModeSimple>("CsTitleStartModeSimple"));
    registry.add<CsTitleAppVersion>("CsTitleAppVersion");
}

}  // namespace pel::app
