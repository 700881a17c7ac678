#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/asset_bundle_manager.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::ui {
class Image;
class Text;
}  // namespace pel::ui

namespace pel::app {

class CsImgFadeScreen;
class CsSysMaintenanceInfo;
class CsSysVersionCheckInfo;

// What the three system sub-sequences share: download their bundles, load them (also after
// a failed download: an earlier run's cached copy still loads), decide, then end.
class CsAssetBundleDL_sys_base : public pel::Component {
public:
    enum class ePROGRESS {
        NEUTRAL = 0,
        DOWNLOAD_ASSETBUNDLE_RUN,
        DOWNLOAD_ASSETBUNDLE_WAIT,
        DOWNLOAD_ASSETBUNDLE_SUCCESS,
        DOWNLOAD_ASSETBUNDLE_FAILRE,
        LOAD_ASSETBUNDLE_RUN,
        LOAD_ASSETBUNDLE_WAIT,
        LOAD_ASSETBUNDLE_SUCCESS,
        LOAD_ASSETBUNDLE_FAILURE,
        COMPLETE_NEXT,
        COMPLETE_STAND,
        _KIND
    };

    static constexpr std::string_view kSubDirectory = "assetbundles_ver1.2.0/android/system/";

    ePROGRESS mProgress = ePROGRESS::NEUTRAL;
    std::vector<AssetBundleInfo> mBundleInfo;

    // Starts the sequence once; later calls do nothing.
    void Run();
    bool IsProgress_COMPLETE_NEXT() const { return mProgress == ePROGRESS::COMPLETE_NEXT; }
    bool IsProgress_DOWNLOAD_ASSETBUNDLE_FAILRE() const {
        return mProgress == ePROGRESS::DOWNLOAD_ASSETBUNDLE_FAILRE;
    }
    // The download failed, whatever the state is now. The failure state lasts only until the
    // load step starts, which a controller looking once per frame can miss.
    bool isDownloadFailed() const { return mDownloadFailed; }

protected:
    explicit CsAssetBundleDL_sys_base(std::initializer_list<const char*> bundleNames);

    virtual void OnDownloadProgressUpdate(const DownloadProgressReport& report);
    // After the load: sets the decision's state (or leaves it to ProgressEnd).
    virtual void Decide() = 0;
    // One second after the decision.
    virtual void ProgressEnd() {}
    // The bundles did not load; the state stays LOAD_ASSETBUNDLE_FAILURE unless overridden.
    virtual void OnLoadFailed() {}

    void DownloadFailed();
    void DownloadComplete();

private:
    pel::Routine ProgressAssetBundleDL();
    void OnLoadComplete(const LoadCompleteReport& report);

    bool mDownloadFailed = false;
};

// A server-side check: ends going on (COMPLETE_NEXT) or holding on its canvas (COMPLETE_STAND).
// A check that cannot be made goes on: the app still works with the content it has.
class CsAssetBundleDL_sys_check : public CsAssetBundleDL_sys_base {
public:
    bool IsProgress_COMPLETE_STAND() const { return mProgress == ePROGRESS::COMPLETE_STAND; }

protected:
    using CsAssetBundleDL_sys_base::CsAssetBundleDL_sys_base;
    void OnLoadFailed() override;
    void FailOpen(std::string_view why);
};

// Shows the maintenance canvas from "_sys_maintenance" and holds there while the server says
// the service is under maintenance.
class CsAssetBundleDL_sys_maintenance : public CsAssetBundleDL_sys_check {
public:
    CsAssetBundleDL_sys_maintenance();

    pel::Ref<CsSysMaintenanceInfo> MaintenanceInfo;
    pel::Ref<pel::Object> MaintenanceCanvas;

protected:
    void Decide() override;
    void ProgressEnd() override;
};

// Offers the update canvas when the installed version is older than the server's build number.
class CsAssetBundleDL_sys_versioncheck : public CsAssetBundleDL_sys_check {
public:
    CsAssetBundleDL_sys_versioncheck();

    pel::Ref<pel::Object> VersionCheckCanvas;
    pel::Ref<CsSysVersionCheckInfo> VersionCheckInfo;

    void CanvasON();
    void CanvasOFF();

protected:
    void Decide() override;
};

// Downloads and loads the common system bundles with a progress display.
class CsAssetBundleDL_sys_common : public CsAssetBundleDL_sys_base {
public:
    CsAssetBundleDL_sys_common();

    pel::Ref<pel::Object> objCanvas;
    pel::Ref<pel::ui::Text> txtPercent;
    pel::Ref<pel::ui::Text> txtNum;
    pel::Ref<pel::ui::Text> txtMessage;
    pel::Ref<pel::ui::Image> imgGaugeMain;

protected:
    void OnDownloadProgressUpdate(const DownloadProgressReport& report) override;
    void Decide() override;
    void ProgressEnd() override;
};

// The download-error canvas, shown once.
class CsAssetBundleDL_sys_dlerror : public pel::Component {
public:
    enum class ePROGRESS { NEUTRAL = 0, RUNNING = 1, COMPLETE = 2, _KIND };

    pel::Ref<pel::Object> objCanvas;
    ePROGRESS mProgress = ePROGRESS::NEUTRAL;

    void Run();
};

// The system-content scene: maintenance check, version check, common system content, then a
// white fade into NextSceneName.
class CsAssetBundleDLManager_system : public pel::Component {
public:
    enum class ePROGRESS {
        NEUTRAL = 0,
        MAINTE_RUN,
        MAINTE_RUNNING,
        MAINTE_STAND_FADE_RUN,
        MAINTE_STAND_FADE_RUNNING,
        VERSION_RUN,
        VERSION_RUNNING,
        VERSION_STAND_FADE_RUN,
        VERSION_STAND_FADE_RUNNING,
        COMMON_BEGIN_FADE_RUN,
        COMMON_BEGIN_FADE_RUNNING,
        COMMON_RUN,
        COMMON_RUNNING,
        NEXT_SCENE_FADE_RUN,
        NEXT_SCENE_FADE_RUNNING,
        NEXT_SCENE,
        ALL_COMPLETE,
        DL_ERROR_RUN,
        DL_ERROR_COMPLETE,
        _KIND
    };

    ePROGRESS mProgress = ePROGRESS::NEUTRAL;
    pel::Ref<CsImgFadeScreen> imgFadeScreen;
    pel::Ref<CsAssetBundleDL_sys_maintenance> mainte;
    pel::Ref<CsAssetBundleDL_sys_versioncheck> version;
    pel::Ref<CsAssetBundleDL_sys_common> common;
    pel::Ref<CsAssetBundleDL_sys_dlerror> error_;
    std::string NextSceneName = "Title";

    // The update canvas's "later" control: releases the version phase while it holds.
    void AppUpdateAfter();

    void onCreate() override;

private:
    pel::Routine ProgressMain();
    // The maintenance or version phase; a hold ends only through AppUpdateAfter when
    // `releasedByUpdateAfter`, else never.
    pel::Routine ProgressCheck(pel::Ref<CsAssetBundleDL_sys_check> sub, ePROGRESS running,
                               bool releasedByUpdateAfter);
    pel::Routine ProgressCommon();
    pel::Routine ProgressNextSceneFade();
    pel::Routine ProgressDLError();
    bool sceneIsComplete() const;
};

}  // namespace pel::app
