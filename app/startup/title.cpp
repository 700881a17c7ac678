/*
 * Drives the title scene from the splash and sign-in to the scene change that starts the app.
 * Creation plays the splash and, where a sign-in is saved, starts a check in parallel; a watcher
 * routine polls the account service each frame and updates texts, buttons and saved data. The
 * start and return buttons cross-fade two canvases. A start mode then fades to the download
 * canvas, waits for any sign-in still running, downloads the item content and loads its scene.
 * Long steps are routines spread over frames, so state fields block repeated presses meanwhile.
 */
#include "app/startup/title.h"

#include <algorithm>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "app/items/cs_item_unuse_list.h"
#include "app/ui/timed_process.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/notice.h"
#include "engine/ui/rect_transform.h"

using pel::Vec3;

namespace pel::app {

namespace {

// An empty reference is skipped, so a scene may leave out optional objects without a check at each
// call.
void show(const pel::Ref<pel::Object>& object, bool shown) {
    if (pel::Object* o = object.get()) {
        o->setActive(shown);
    }
}

}  // namespace

// ---- TitleScript ----

void TitleScript::onCreate() {
    // The window's place in the scene becomes the open position and must be read before the window
    // is parked, since both slides end at one of these two stored positions.
    if (pel::Object* window = accountWindow.get()) {
        // Lay the window out first: the move below then shifts its anchored position rather
        // than being replaced by it.
        if (auto* rect = window->getComponent<pel::ui::RectTransform>()) {
            rect->sync(true);
        }
        showPosition = window->transform().localPosition();
        // Parked a screen's height below: in canvas units, which a scaled canvas does not
        // share with pixels.
        const pel::Vec2 screen = world().service<pel::Device>().screenSize();
        pel::ui::Canvas* canvas = pel::ui::canvasOf(*window);
        const float pixelsPerUnit =
            canvas != nullptr ? canvas->rootCanvas()->scaleFactorFor(screen) : 1.0f;
        // With a screen 2400 pixels high and a canvas scale of 2, the window is parked at y =
        // -1200. Without a canvas the scale is 1 and the pixel height is used directly.
        hidePosition = Vec3(0, -screen.y / pixelsPerUnit, 0);
        window->transform().setLocalPosition(hidePosition);
    }
    startRoutine(ProgressSplash());

    pel::World& w = world();
    CsSaveData& saved = CsSaveData::of(w);
    saved.Initialize();
    CsUserAccountInfo::of(w).Initialize();
    CsAllItemCsv::of(w).Initialize();
    CsItemUnuseList::of(w).Initialize();
    if (!w.service<pel::Platform>().memoryOnlyReason().empty()) {
        pel::ui::showNotice(*this, kStorageNoticeObject, kStorageNotice, kStorageNoticeSeconds);
    }

    if (saved.IsLogin()) {
        const std::string& id = saved.GetLoginID();
        const pel::Secret& pass = saved.GetLoginPass();
        // An empty saved value would send an empty field and be rejected: sign in by hand.
        if (id.empty() || pass.empty()) {
            pel::log::warning("The saved sign-in is incomplete; not signing in automatically");
            return;
        }
        // The saved sign-in takes the same path as a typed one. The password is cloned because the
        // saved copy is still needed to fill the field below.
        HasLoggedIn(id, pass.clone());
        if (inputText.size() >= 2) {
            if (pel::ui::InputField* mail = inputText[0].get()) {
                mail->setTextWithoutNotify(id);
            }
            if (pel::ui::InputField* password = inputText[1].get()) {
                password->setTextWithoutNotify(pass.view());
            }
        }
    }
}

// Plays the splash in sequence: one second of waiting, one second for the back to grow past full
// size and settle, then half a second for the mask to open to eight times its size. Only then is
// the splash hidden, about 2.5 seconds in.
pel::Routine TitleScript::ProgressSplash() {
    if (pel::Object* back = splashBack.get()) {
        back->transform().setLocalScale(Vec3(0));
    }
    co_await pel::WaitSeconds{1.0f};
    co_await anim::ScaleTo(splashBack, Vec3(1.5f), 0.3f);
    co_await anim::ScaleTo(splashBack, Vec3(1.0f), 0.7f);
    show(mvLogo, false);
    if (pel::Object* m = mask.get()) {
        m->transform().setLocalScale(Vec3(1));
    }
    co_await anim::ScaleTo(mask, Vec3(8), 0.5f, anim::Blend::Linear);
    show(splash, false);

    if (pel::Object* target = titleMark.get()) {
        Vec3 position = target->transform().localPosition();
        Vec3 scale = target->transform().localScale();
        // These two are started rather than awaited, so the mark moves and scales at once while
        // the logo pops.
        startRoutine(anim::MoveTo(splashMark, position, 1.0f));
        startRoutine(anim::ScaleTo(splashMark, scale, 1.0f));
    }
    if (pel::Object* logo = titleLogo.get()) {
        logo->transform().setLocalScale(Vec3(0));
        // The logo pops: over-shoot, then settle.
        startRoutine([](pel::Ref<pel::Object> target) -> pel::Routine {
            // The target comes in as a parameter, not a capture: the routine keeps its own copy of
            // a parameter, while captures would be gone with the temporary lambda at the first
            // wait.
            co_await anim::ScaleTo(target, Vec3(1.2f), 0.3f);
            co_await anim::ScaleTo(target, Vec3(1.0f), 0.7f);
        }(titleLogo));
    }
}

void TitleScript::OpenWindow() {
    // Stopping the earlier slide first keeps two routines from pulling the window to different
    // places. The new slide starts from wherever the window is now.
    stopRoutine(mWindow);
    mWindow = startRoutine(ProgressWindow(showPosition));
}

void TitleScript::CloseWindow() {
    stopRoutine(mWindow);
    mWindow = startRoutine(ProgressWindow(hidePosition));
}

pel::Routine TitleScript::ProgressWindow(Vec3 target) {
    co_await anim::MoveTo(accountWindow, target, 1.0f, anim::Blend::Linear);
}

void TitleScript::OpenURL(const std::string& accessUrl) {
    world().service<pel::Device>().openAddress(accessUrl);
}

void TitleScript::LogIn() {
    // The flag is false from the start of a check until it fails or the user logs out, so presses
    // during a check or while signed in do nothing.
    if (!mLoginButtonFlg || inputText.size() < 2) {
        return;
    }
    pel::ui::InputField* mail = inputText[0].get();
    pel::ui::InputField* password = inputText[1].get();
    if (mail == nullptr || password == nullptr || mail->text().empty() ||
        password->text().empty()) {
        return;
    }
    HasLoggedIn(mail->text(), password->text());
}

// Returns whether a check was started, not whether the sign-in succeeded; ProgressWatch handles
// the result. If the account service refuses the request, fields and display stay as they were.
bool TitleScript::HasLoggedIn(std::string id, pel::Secret pass) {
    if (!CsUserAccountInfo::of(world()).AccessUserAccount(id, pass.clone())) {
        return false;
    }
    // The credentials are kept here because they are saved only once the check has succeeded.
    mInputLoginID = std::move(id);
    mInputLoginPass = std::move(pass);
    show(errorText, false);
    show(accessText, true);
    mLoginButtonFlg = false;
    stopRoutine(mWatch);
    mWatch = startRoutine(ProgressWatch());
    return true;
}

// Looks at the account once per frame until the check ends in one of three ways: an access error,
// a success or a rejected sign-in. Both failures drop the held password and allow another try, but
// show different texts.
pel::Routine TitleScript::ProgressWatch() {
    CsUserAccountInfo& account = CsUserAccountInfo::of(world());
    for (;;) {
        if (account.IsProgessError()) {
            mInputLoginPass = {};
            mLoginButtonFlg = true;
            show(errorText, false);
            show(netWorkErrorText, true);
            show(accessText, false);
            co_return;
        }
        if (account.IsProgessComplete()) {
            if (account.AccessResult_Success()) {
                show(errorText, false);
                show(netWorkErrorText, false);
                show(accessText, false);
                show(logInButton, false);
                show(logOutButton, true);
                if (pel::ui::Text* label = userName.get()) {
                    // The nickname is the shop's text: shown as it is, never as markup.
                    std::optional<UserInfo> info = account.GetUserInfo();
                    label->setText((info ? info->user.nickname : std::string()) + " 連携中");
                }
                // Saving moves the password out of this component. The 1 marks the user as logged
                // in; LogOut writes 0.
                CsSaveData::of(world()).SaveLoginInfo(1, mInputLoginID, std::move(mInputLoginPass));
                CloseWindow();
            } else {
                mInputLoginPass = {};
                mLoginButtonFlg = true;
                show(errorText, true);
                show(netWorkErrorText, false);
                show(accessText, false);
            }
            co_return;
        }
        co_await pel::WaitFrame{};
    }
}

void TitleScript::LogOut() {
    // A check still running must not sign the user back in when it ends.
    stopRoutine(mWatch);
    mLoginButtonFlg = true;
    show(accessText, false);
    if (inputText.size() >= 2) {
        if (pel::ui::InputField* password = inputText[1].get()) {
            password->setText("");
        }
    }
    // The ID in the field is kept for the next sign-in; without a field, the last one submitted is
    // used.
    std::string id = inputText.empty() || !inputText[0] ? mInputLoginID : inputText[0]->text();
    CsSaveData::of(world()).SaveLoginInfo(0, id, "");
    show(logInButton, true);
    show(logOutButton, false);
    if (pel::ui::Text* label = userName.get()) {
        label->setText("");
    }
}

// ---- cross-fades ----

namespace {

pel::ui::CanvasGroup* groupOf(const pel::Ref<pel::Object>& object) {
    pel::Object* o = object.get();
    return o != nullptr ? o->getComponent<pel::ui::CanvasGroup>() : nullptr;
}

// Raises `to`'s group alpha at `speed` per second and lowers `from`'s to match, until `to`
// is opaque; ends with exactly 1 and 0.
pel::Routine crossFade(pel::World& world, pel::Ref<pel::Object> from, pel::Ref<pel::Object> to,
                       float speed) {
    show(from, true);
    show(to, true);
    // The fade starts from the alpha `to` already has, so a half-visible canvas needs half the
    // time. At speed 10 and 0.016 seconds per frame, alpha rises by 0.16 and reaches 1 on the
    // seventh frame, where min cuts 1.12 to 1.
    float alpha = 0;
    if (pel::ui::CanvasGroup* g = groupOf(to)) {
        alpha = g->alpha();
    }
    while (alpha < 1.0f) {
        alpha = std::min(alpha + world.time().deltaTime * speed, 1.0f);
        // The groups are looked up again each frame, since an object may go away while the routine
        // waits.
        if (pel::ui::CanvasGroup* g = groupOf(to)) {
            g->setAlpha(alpha);
        }
        if (pel::ui::CanvasGroup* g = groupOf(from)) {
            g->setAlpha(1.0f - alpha);
        }
        if (alpha < 1.0f) {
            co_await pel::WaitFrame{};
        }
    }
}

// The two start modes share one start: the first Run() takes it for this title scene.
struct TitleStartGate {
    explicit TitleStartGate(pel::World&) {}
    pel::Ref<pel::Component> holder;
};

}  // namespace

// The state alternates between START_NEUTRAL and RETURN_NEUTRAL, and each button acts in just one
// of them. The RUN states in between ignore both buttons, so two fades cannot overlap.
void CsTitleStartButton::PushStartButton() {
    if (mProgress != ePROGRESS::START_NEUTRAL) {
        return;
    }
    mProgress = ePROGRESS::START_RUN;
    startRoutine(ProgressCrossFade(ObjCanvasTitle, ObjCanvasModeSelect, ePROGRESS::RETURN_NEUTRAL));
}

void CsTitleStartButton::PushReturnButton() {
    if (mProgress != ePROGRESS::RETURN_NEUTRAL) {
        return;
    }
    mProgress = ePROGRESS::RETURN_RUN;
    startRoutine(ProgressCrossFade(ObjCanvasModeSelect, ObjCanvasTitle, ePROGRESS::START_NEUTRAL));
}

pel::Routine CsTitleStartButton::ProgressCrossFade(pel::Ref<pel::Object> from,
                                                   pel::Ref<pel::Object> to, ePROGRESS done) {
    co_await crossFade(world(), from, to, mFadeSpeed);
    show(from, false);
    // The other button is accepted only 0.1 seconds after the old canvas is hidden.
    co_await pel::WaitSeconds{0.1f};
    mProgress = done;
}

// ---- start modes ----

void CsTitleStartMode::Run() {
    // mProgress goes from 0 (idle) to 1 (running) to 2 (scene change requested) and is not reset
    // here, so one component starts once. The shared gate also stops the other mode from starting.
    if (mProgress != 0) {
        return;
    }
    TitleStartGate& gate = world().service<TitleStartGate>();
    if (gate.holder) {
        pel::log::info("A start is already running");
        return;
    }
    gate.holder = pel::Ref<pel::Component>(this);
    mProgress = 1;
    startRoutine(ProgressStart());
}

void CsTitleStartMode::refreshProgress() {
    const CsAssetBundleDLManager_Item& items = CsAssetBundleDLManager_Item::of(world());
    float progress = items.DLProgress();
    // The cast cuts off the fraction: 0.999 shows as 99%, and 100% appears only when the progress
    // reaches 1.
    int percent = static_cast<int>(progress * 100.0f);
    if (pel::ui::Text* t = txtPercent.get()) {
        t->setText(std::to_string(percent) + "%");
    }
    if (pel::ui::Text* t = txtNum.get()) {
        t->setText(std::to_string(items.DLFileIndex()) + "/" +
                   std::to_string(items.DLHaveItemInfoLength()));
    }
    if (pel::ui::Image* gauge = imgGaugeMain.get()) {
        gauge->setFillAmount(progress);
    }
    if (pel::ui::Text* t = txtMessage.get()) {
        t->setText(items.DLIsComplete() ? "Complete!" : "");
    }
}

pel::Routine CsTitleStartMode::ProgressStart() {
    pel::World& w = world();
    co_await crossFade(w, ObjCanvasModeSelect, ObjCanvasGroupAssetBundle, mFadeSpeed);
    show(ObjCanvasModeSelect, false);

    // A sign-in that is still running decides which items are owned: let it end first (it
    // ends by its own time-out at the latest).
    const pel::Time& time = w.time();
    // The deadline is one second past the account's default time-out and uses unscaled time, so a
    // changed time scale cannot stretch the wait.
    double deadline = time.unscaledTime + CsUserAccountInfo::kDefaultTimeoutSeconds + 1.0;
    const CsUserAccountInfo& account = CsUserAccountInfo::of(w);
    co_await pel::WaitUntil([&account, &time, &deadline] {
        return !account.IsProgessAccess() || time.unscaledTime >= deadline;
    });
    CsAssetBundleDLManager_Item& items = CsAssetBundleDLManager_Item::of(w);
    items.Initialize();
    for (;;) {
        // Refreshing before the completion test lets the final numbers and the message reach the
        // display before the loop ends.
        refreshProgress();
        if (items.IsProgressComplete()) {
            break;
        }
        co_await pel::WaitFrame{};
    }

    // The hint is switched on before the fade so that it appears together with the start canvas.
    // Simple mode has no hint, and show() skips the empty reference.
    show(tiltHint(), true);
    co_await crossFade(w, ObjCanvasGroupAssetBundle, ObjCanvasGroupStart, mFadeSpeed);

    if (waitsForTilt()) {
        pel::input::Input& input = w.service<pel::input::Input>();
        // The standard mode waits here without a time limit until the x acceleration falls below
        // -0.8; a reading of -0.5 is not enough.
        co_await pel::WaitUntil([&input] { return input.acceleration().x < -0.8f; });
        co_await pel::WaitFrame{};
    }

    if (pel::ui::Image* front = ImgFrontScreen.get()) {
        // Taking the image's own colour keeps its red, green and blue; only alpha rises. At speed
        // 2 a clear image turns opaque in half a second.
        mFrontScreenColor = front->color();
        front->object().setActive(true);
    }
    while (mFrontScreenColor.a < 1.0f) {
        mFrontScreenColor.a = std::min(mFrontScreenColor.a + w.time().deltaTime * mFadeSpeed, 1.0f);
        if (pel::ui::Image* front = ImgFrontScreen.get()) {
            front->setColor(mFrontScreenColor);
        }
        if (mFrontScreenColor.a < 1.0f) {
            co_await pel::WaitFrame{};
        }
    }
    // The orientation changes only once the front screen is opaque, so the turning layout stays
    // hidden behind it.
    if (waitsForTilt()) {
        w.service<pel::Device>().setOrientation(pel::ScreenOrientation::LandscapeLeft);
    }
    co_await pel::WaitSeconds{1.0f};
    mProgress = 2;
    w.loadScene(nextScene());
}

// ---- version label ----

void CsTitleAppVersion::onCreate() {
    pel::Device& device = world().service<pel::Device>();
    if (auto* text = object().getComponent<pel::ui::Text>()) {
        text->setText("version " + device.versionName() + " / build " +
                      std::to_string(device.versionCode()));
    }
}

}  // namespace pel::app
