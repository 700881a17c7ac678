/*
 * Runs the system start-up: a maintenance check, a version check, the common bundles, then a fade
 * and the next scene. The three sub-sequences share one routine that downloads their bundles,
 * loads them and calls Decide(). The bundle manager's callbacks write the sub-sequence's
 * mProgress, the routine waits on it, and the controller polls it to choose the next step. A check
 * that cannot be made lets the start go on, while common content that does not load holds it on
 * the error canvas.
 */
#include "app/system_content/system_sequence.h"

#include <utility>

#include "app/startup/fade_screen.h"
#include "app/system_content/system_info.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/ui/graphic.h"

namespace pel::app {

namespace {

void setText(const pel::Ref<pel::ui::Text>& text, std::string value) {
    if (pel::ui::Text* t = text.get()) {
        t->setText(std::move(value));
    }
}

void setShown(const pel::Ref<pel::Object>& object, bool shown) {
    if (pel::Object* o = object.get()) {
        o->setActive(shown);
    }
}

}  // namespace

// ---- shared sub-sequence ----

CsAssetBundleDL_sys_base::CsAssetBundleDL_sys_base(std::initializer_list<const char*> bundleNames) {
    for (const char* name : bundleNames) {
        mBundleInfo.push_back({name, std::string(kSubDirectory)});
    }
}

// Works once, as nothing here sets mProgress back to NEUTRAL after a start. A call refused for an
// inactive object leaves it NEUTRAL, so Run() can be tried again once the object is active.
void CsAssetBundleDL_sys_base::Run() {
    if (mProgress != ePROGRESS::NEUTRAL) {
        return;
    }
    if (!object().activeInHierarchy()) {
        // Routines run only on active objects: the scene must activate this one first.
        pel::log::error("\"{}\" cannot run its download on an inactive object", object().name());
        return;
    }
    mProgress = ePROGRESS::DOWNLOAD_ASSETBUNDLE_RUN;
    startRoutine(ProgressAssetBundleDL());
}

pel::Routine CsAssetBundleDL_sys_base::ProgressAssetBundleDL() {
    // The manager outlives this scene: its callbacks reach this component only while it lives.
    pel::Ref<CsAssetBundleDL_sys_base> self = selfRef<CsAssetBundleDL_sys_base>();

    // Set before the request is made: a callback arriving during the call would otherwise have its
    // result overwritten, and the loop below would wait for ever.
    mProgress = ePROGRESS::DOWNLOAD_ASSETBUNDLE_WAIT;
    AssetBundleManager& bundles = AssetBundleManager::of(world());
    bundles.DownloadAssetBundle(mBundleInfo, [self](const DownloadProgressReport& report) {
        if (CsAssetBundleDL_sys_base* live = self.get()) {
            live->OnDownloadProgressUpdate(report);
        }
    });
    while (mProgress == ePROGRESS::DOWNLOAD_ASSETBUNDLE_WAIT) {
        co_await pel::WaitSeconds{0.1f};
    }

    // Reached after a failed download as well. This overwrites the failure in mProgress, which is
    // why DownloadFailed() also sets mDownloadFailed.
    mProgress = ePROGRESS::LOAD_ASSETBUNDLE_WAIT;
    bundles.LoadAssetBundle(mBundleInfo, [self](const LoadCompleteReport& report) {
        if (CsAssetBundleDL_sys_base* live = self.get()) {
            live->OnLoadComplete(report);
        }
    });
    while (mProgress == ePROGRESS::LOAD_ASSETBUNDLE_WAIT) {
        co_await pel::WaitSeconds{0.1f};
    }
    if (mProgress == ePROGRESS::LOAD_ASSETBUNDLE_FAILURE) {
        OnLoadFailed();
        co_return;
    }

    // A check sets its final state in Decide(), so the controller can move on without the second
    // below. The common content gets its final state in ProgressEnd(), so there the second counts.
    Decide();
    co_await pel::WaitSeconds{1.0f};
    ProgressEnd();
}

// An error is tested before completion, and a report that is neither leaves mProgress alone, so
// the routine keeps waiting.
void CsAssetBundleDL_sys_base::OnDownloadProgressUpdate(const DownloadProgressReport& report) {
    if (report.error) {
        DownloadFailed();
    } else if (report.isComplete) {
        DownloadComplete();
    }
}

void CsAssetBundleDL_sys_base::DownloadFailed() {
    mDownloadFailed = true;
    mProgress = ePROGRESS::DOWNLOAD_ASSETBUNDLE_FAILRE;
    pel::log::error("ダウンロードエラー");
}

void CsAssetBundleDL_sys_base::DownloadComplete() {
    mProgress = ePROGRESS::DOWNLOAD_ASSETBUNDLE_SUCCESS;
    pel::log::info("ダウンロード完了");
}

void CsAssetBundleDL_sys_base::OnLoadComplete(const LoadCompleteReport& report) {
    if (report.isSuccess) {
        mProgress = ePROGRESS::LOAD_ASSETBUNDLE_SUCCESS;
        pel::log::info("ロード成功");
    } else {
        mProgress = ePROGRESS::LOAD_ASSETBUNDLE_FAILURE;
        pel::log::error("ロード失敗 : {}", report.error.value_or(""));
    }
}

// ---- checks ----

void CsAssetBundleDL_sys_check::OnLoadFailed() {
    FailOpen("its bundle did not load");
}

// Gives the same state as a passed check, so a bundle that is missing or lacks its objects does
// not keep users out of the app.
void CsAssetBundleDL_sys_check::FailOpen(std::string_view why) {
    pel::log::warning("\"{}\": check skipped, {}", object().name(), why);
    mProgress = ePROGRESS::COMPLETE_NEXT;
}

CsAssetBundleDL_sys_maintenance::CsAssetBundleDL_sys_maintenance()
    : CsAssetBundleDL_sys_check({"_sys_maintenance"}) {}

// Needs both templates, and skips the check if either is missing. info has to stay in scope while
// flag is used, since flag points into that template. The canvas is copied into the world in both
// cases and switched on only under maintenance.
void CsAssetBundleDL_sys_maintenance::Decide() {
    AssetBundleManager& bundles = AssetBundleManager::of(world());
    std::shared_ptr<pel::Object> canvas =
        bundles.GetTemplate("_sys_maintenance", "CanvasMaintenance");
    std::shared_ptr<pel::Object> info = bundles.GetTemplate("_sys_maintenance", "MaintenanceInfo");
    const CsSysMaintenanceInfo* flag =
        info != nullptr ? info->getComponent<CsSysMaintenanceInfo>() : nullptr;
    if (canvas == nullptr || flag == nullptr) {
        FailOpen("\"_sys_maintenance\" lacks CanvasMaintenance or MaintenanceInfo");
        return;
    }
    pel::Object* copy = world().instantiate(*canvas);
    if (flag->isMaintenance()) {
        copy->setActive(true);
        mProgress = ePROGRESS::COMPLETE_STAND;
    } else {
        copy->setActive(false);
        mProgress = ePROGRESS::COMPLETE_NEXT;
    }
}

// Logs and leaves mProgress alone: Decide() has set it, and a COMPLETE_STAND must not be lost.
void CsAssetBundleDL_sys_maintenance::ProgressEnd() {
    pel::log::info("CsAssetBundleDL_sys_maintenance : ProgressEnd");
}

CsAssetBundleDL_sys_versioncheck::CsAssetBundleDL_sys_versioncheck()
    : CsAssetBundleDL_sys_check({"_sys_versioncheck"}) {}

void CsAssetBundleDL_sys_versioncheck::CanvasON() {
    setShown(VersionCheckCanvas, true);
}

void CsAssetBundleDL_sys_versioncheck::CanvasOFF() {
    setShown(VersionCheckCanvas, false);
}

void CsAssetBundleDL_sys_versioncheck::Decide() {
    std::shared_ptr<pel::Object> info =
        AssetBundleManager::of(world()).GetTemplate("_sys_versioncheck", "VersionCheckInfo");
    const CsSysVersionCheckInfo* check =
        info != nullptr ? info->getComponent<CsSysVersionCheckInfo>() : nullptr;
    if (check == nullptr) {
        FailOpen("\"_sys_versioncheck\" lacks VersionCheckInfo");
        return;
    }
    const int installed = world().service<pel::Device>().versionCode();
    // With a BuildNumber of 120, build 119 gets the update canvas and holds, while build 120 goes
    // on.
    if (installed < check->GetBuildNumber()) {
        CanvasON();
        mProgress = ePROGRESS::COMPLETE_STAND;
    } else {
        CanvasOFF();
        mProgress = ePROGRESS::COMPLETE_NEXT;
    }
}

// ---- common ----

CsAssetBundleDL_sys_common::CsAssetBundleDL_sys_common()
    : CsAssetBundleDL_sys_base({"_sys_common", "_sys_font", "_sys_spray", "_sys_item_icon"}) {}

// Replaces the base's handler to show the numbers, but still calls DownloadFailed() or
// DownloadComplete(), which release the waiting routine. With progress 0.5 on file 2 of the four
// bundles it shows "50%" and "2/4"; the cast cuts off decimals, so 0.999 shows 99%.
void CsAssetBundleDL_sys_common::OnDownloadProgressUpdate(const DownloadProgressReport& report) {
    if (report.error) {
        setShown(objCanvas, false);
        setText(txtMessage, "DownLoad Error");
        DownloadFailed();
        return;
    }
    const float progress = report.progress;
    const int percent = static_cast<int>(progress * 100.0f);
    const std::string count = fmt::format("{}/{}", report.fileIndex, mBundleInfo.size());
    setText(txtPercent, fmt::format("{}%", percent));
    setText(txtNum, count);
    if (pel::ui::Image* gauge = imgGaugeMain.get()) {
        gauge->setFillAmount(progress);
    }
    pel::log::info("{}% {}", percent, count);
    if (report.isComplete) {
        setText(txtMessage, "Complete!");
        DownloadComplete();
    } else {
        setText(txtMessage, "");
        pel::log::info("ダウンロード中");
    }
}

void CsAssetBundleDL_sys_common::Decide() {
    // Fetched once so that the fonts are in memory before the title shows text.
    AssetBundleManager& bundles = AssetBundleManager::of(world());
    for (const char* font : {"NotoSansCJKjp-Medium", "Panton-LightCaps"}) {
        if (!bundles.GetAsset("_sys_font", font)) {
            pel::log::warning("[_sys_font] has no font {}", font);
        }
    }
}

void CsAssetBundleDL_sys_common::ProgressEnd() {
    mProgress = ePROGRESS::COMPLETE_NEXT;
}

// ---- error display ----

void CsAssetBundleDL_sys_dlerror::Run() {
    // Later calls do nothing, so two failed downloads can both ask for the canvas.
    if (mProgress != ePROGRESS::NEUTRAL) {
        return;
    }
    setShown(objCanvas, true);
    mProgress = ePROGRESS::COMPLETE;
}

// ---- controller ----

namespace {

// The clear colours differ from the solid ones in alpha alone, so a fade between a pair changes
// opacity and not hue.
constexpr pel::Color kBlack{0, 0, 0, 1};
constexpr pel::Color kClearBlack{0, 0, 0, 0};
constexpr pel::Color kClearWhite{1, 1, 1, 0};
constexpr pel::Color kWhite{1, 1, 1, 1};

std::string managerBaseUrl(pel::World& world) {
    std::string url = world.service<pel::Platform>().contentUrl();
    // Removes trailing slashes so that the join gives exactly one: "base//" becomes
    // "base/apps/pelmoras/".
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url + "/apps/pelmoras/";
}

}  // namespace

void CsAssetBundleDLManager_system::onCreate() {
#ifndef NDEBUG
    pel::log::info("Is Debug Build ( BuildSetting[Development Build] )");
#endif
    AssetBundleManager::of(world()).Initialize(managerBaseUrl(world()), 1);
    if (!sceneIsComplete()) {
        return;
    }
    imgFadeScreen->Init();
    // Prepares the fade from black to clear; the later Run() calls without colours play it.
    imgFadeScreen->RunStandby(kBlack, kClearBlack);
    startRoutine(ProgressMain());
}

bool CsAssetBundleDLManager_system::sceneIsComplete() const {
    // The routines use these references without testing them, so one missing entry stops the
    // start. The loop goes through the whole list to log all missing names at once.
    const std::pair<const char*, bool> references[] = {
        {"imgFadeScreen", imgFadeScreen != nullptr},
        {"mainte", mainte != nullptr},
        {"version", version != nullptr},
        {"common", common != nullptr},
        {"error_", error_ != nullptr},
    };
    bool complete = true;
    for (const auto& [name, present] : references) {
        if (!present) {
            pel::log::error("CsAssetBundleDLManager_system: the scene does not set {}", name);
            complete = false;
        }
    }
    return complete;
}

// Ends the version check's hold: it hides the update canvas and sets the state that
// ProgressCheck() waits for. While the check is not holding, the call does nothing.
void CsAssetBundleDLManager_system::AppUpdateAfter() {
    CsAssetBundleDL_sys_versioncheck* check = version.get();
    if (check == nullptr || !check->IsProgress_COMPLETE_STAND()) {
        return;
    }
    check->CanvasOFF();
    mProgress = ePROGRESS::COMMON_RUN;
}

pel::Routine CsAssetBundleDLManager_system::ProgressMain() {
    co_await ProgressCheck(mainte, ePROGRESS::MAINTE_RUN, false);
    co_await ProgressCheck(version, ePROGRESS::VERSION_RUN, true);
    co_await ProgressCommon();
    co_await ProgressNextSceneFade();
    world().loadScene(NextSceneName);
}

// Runs one check and returns when the sequence may go on. The first loop watches for the outcome
// and breaks off at a hold or a failed download; the second waits for the decision after such a
// failure. With releasedByUpdateAfter false, as for maintenance, a hold does not return.
pel::Routine CsAssetBundleDLManager_system::ProgressCheck(pel::Ref<CsAssetBundleDL_sys_check> sub,
                                                          ePROGRESS running,
                                                          bool releasedByUpdateAfter) {
    sub->Run();
    mProgress = running;
    for (;;) {
        if (sub->IsProgress_COMPLETE_NEXT()) {
            co_return;
        }
        if (sub->IsProgress_COMPLETE_STAND()) {
            // Black fades out and reveals the hold canvas.
            imgFadeScreen->Run();
            break;
        }
        if (sub->isDownloadFailed()) {
            // Started without waiting, so the error canvas shows while this routine goes on
            // watching the check.
            startRoutine(ProgressDLError());
            break;
        }
        co_await pel::WaitFrame{};
    }
    // After a failed download the check still loads a cached copy and decides: only its
    // decision ends the phase.
    while (!sub->IsProgress_COMPLETE_NEXT() && !sub->IsProgress_COMPLETE_STAND()) {
        co_await pel::WaitSeconds{1.0f};
    }
    if (sub->IsProgress_COMPLETE_NEXT()) {
        co_return;
    }
    if (!releasedByUpdateAfter) {
        for (;;) {
            co_await pel::WaitSeconds{1.0f};
        }
    }
    // AppUpdateAfter() sets COMMON_RUN. The other writer, ProgressCommon(), starts after this
    // routine has returned.
    co_await pel::WaitUntil([this] { return mProgress == ePROGRESS::COMMON_RUN; });
}

pel::Routine CsAssetBundleDLManager_system::ProgressCommon() {
    imgFadeScreen->Run();
    co_await pel::WaitUntil([this] { return imgFadeScreen->isProgress_COMPLETE(); });
    common->Run();
    mProgress = ePROGRESS::COMMON_RUN;
    for (;;) {
        if (common->IsProgress_COMPLETE_NEXT()) {
            co_return;
        }
        if (common->isDownloadFailed() ||
            common->mProgress == CsAssetBundleDL_sys_common::ePROGRESS::LOAD_ASSETBUNDLE_FAILURE) {
            startRoutine(ProgressDLError());
            break;
        }
        co_await pel::WaitFrame{};
    }
    // A failed download still ends well when the cached copies load; a failed load leaves the
    // app without its catalogue and fonts, so it stays on the error canvas.
    while (!common->IsProgress_COMPLETE_NEXT()) {
        co_await pel::WaitSeconds{1.0f};
    }
}

pel::Routine CsAssetBundleDLManager_system::ProgressNextSceneFade() {
    imgFadeScreen->Run(kClearWhite, kWhite);
    // The scene change follows in ProgressMain() once the screen is fully white.
    co_await pel::WaitUntil([this] { return imgFadeScreen->isProgress_COMPLETE(); });
}

pel::Routine CsAssetBundleDLManager_system::ProgressDLError() {
    error_->Run();
    // Black fades out and reveals the error canvas.
    imgFadeScreen->Run();
    mProgress = ePROGRESS::DL_ERROR_COMPLETE;
    // Stays until another phase writes mProgress, such as the next check after this one passed
    // from a cached copy.
    while (mProgress == ePROGRESS::DL_ERROR_COMPLETE) {
        co_await pel::WaitSeconds{1.0f};
    }
}

}  // namespace pel::app
