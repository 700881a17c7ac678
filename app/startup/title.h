#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/secret/secret.h"

namespace pel::ui {
class Image;
class InputField;
class Text;
}  // namespace pel::ui

namespace pel::app {

// The title scene: splash, the sliding sign-in window and the sign-in flow.
class TitleScript : public pel::Component {
public:
    // The notice of a start that keeps nothing (its data folder cannot be written).
    static constexpr const char* kStorageNoticeObject = "StorageNotice";
    static constexpr const char* kStorageNotice =
        "空き容量が足りないため、今回はサインインやダウンロードを保存せずに動作します";
    static constexpr float kStorageNoticeSeconds = 8.0f;

    pel::Ref<pel::Object> splash;
    pel::Ref<pel::Object> splashBack;
    pel::Ref<pel::Object> mask;
    pel::Ref<pel::Object> mvLogo;
    pel::Ref<pel::ui::Image> splEffect;
    pel::Ref<pel::Object> splashMark;
    pel::Ref<pel::Object> titleMark;
    pel::Ref<pel::Object> titleLogo;
    pel::Ref<pel::Object> logInButton;
    pel::Ref<pel::Object> logOutButton;
    pel::Ref<pel::ui::Text> userName;
    pel::Ref<pel::Object> accountWindow;
    std::vector<pel::Ref<pel::ui::InputField>> inputText;
    pel::Ref<pel::Object> errorText;
    pel::Ref<pel::Object> netWorkErrorText;
    pel::Ref<pel::Object> accessText;
    pel::Vec3 hidePosition{0};
    pel::Vec3 showPosition{0};
    bool mLoginButtonFlg = true;
    std::string mInputLoginID;
    // Held until the check ends: then saved with the sign-in, or dropped.
    pel::Secret mInputLoginPass;

    void LogIn();
    void LogOut();
    void OpenWindow();
    void CloseWindow();
    void OpenURL(const std::string& accessUrl);
    bool HasLoggedIn(std::string id, pel::Secret pass);

    void onCreate() override;

private:
    pel::Routine ProgressSplash();
    pel::Routine ProgressWatch();
    pel::Routine ProgressWindow(pel::Vec3 target);

    pel::RoutineHandle mWatch;
    pel::RoutineHandle mWindow;
};

// Cross-fades between the title canvas and the mode-select canvas.
class CsTitleStartButton : public pel::Component {
public:
    enum class ePROGRESS {
        START_NEUTRAL = 0,
        START_RUN = 1,
        RETURN_NEUTRAL = 2,
        RETURN_RUN = 3,
        _KIND
    };

    ePROGRESS mProgress = ePROGRESS::START_NEUTRAL;
    pel::Ref<pel::Object> ObjCanvasTitle;
    pel::Ref<pel::Object> ObjCanvasModeSelect;
    float mFadeSpeed = 10.0f;

    void PushStartButton();
    void PushReturnButton();

private:
    pel::Routine ProgressCrossFade(pel::Ref<pel::Object> from, pel::Ref<pel::Object> to,
                                   ePROGRESS done);
};

// What both start modes share: the download of the items' content with its progress display,
// then the start canvas and the front screen that fades in before the scene change.
class CsTitleStartMode : public pel::Component {
public:
    pel::Ref<pel::Object> ObjCanvasModeSelect;
    pel::Ref<pel::Object> ObjCanvasGroupAssetBundle;
    pel::Ref<pel::Object> ObjCanvasGroupStart;
    pel::Ref<pel::ui::Text> txtPercent;
    pel::Ref<pel::ui::Text> txtNum;
    pel::Ref<pel::ui::Text> txtMessage;
    pel::Ref<pel::ui::Image> imgGaugeMain;
    pel::Ref<pel::ui::Image> ImgFrontScreen;
    int mProgress = 0;
    float mFadeSpeed = 2.0f;
    pel::Color mFrontScreenColor{0, 0, 0, 0};

    void Run();

protected:
    // The standard mode waits for the device to be turned and shows a hint while it does.
    virtual bool waitsForTilt() const = 0;
    virtual pel::Ref<pel::Object> tiltHint() const { return nullptr; }
    virtual const char* nextScene() const = 0;

private:
    pel::Routine ProgressStart();
    void refreshProgress();
};

class CsTitleStartModeStandard : public CsTitleStartMode {
public:
    pel::Ref<pel::Object> ImgSumaho;

protected:
    bool waitsForTilt() const override { return true; }
    pel::Ref<pel::Object> tiltHint() const override { return ImgSumaho; }
    const char* nextScene() const override { return "Main"; }
};

class CsTitleStartModeSimple : public CsTitleStartMode {
protected:
    bool waitsForTilt() const override { return false; }
    const char* nextScene() const override { return "MainSimple"; }
};

// "version X / build N" on the text of its own object.
class CsTitleAppVersion : public pel::Component {
public:
    void onCreate() override;
};

}  // namespace pel::app
