/*
 * Adds the components of the system sequence to the global component registry, with the fields and
 * operations that can be reached by name. Two of them are plain data holders for the server's
 * decisions; the others are the sub-sequences, the error display and the controller that runs them
 * in turn.
 */
#include "app/system_content/register.h"

#include "app/startup/fade_screen.h"
#include "app/system_content/system_info.h"
#include "app/system_content/system_sequence.h"
#include "engine/core/component_registry.h"
#include "engine/ui/graphic.h"

namespace pel::app {

void registerSystemContentComponents() {
    auto& registry = pel::ComponentRegistry::global();
    registry.add<CsSysMaintenanceInfo>("CsSysMaintenanceInfo")
        .field("MaintenanceFlg", &CsSysMaintenanceInfo::MaintenanceFlg);
    registry.add<CsSysVersionCheckInfo>("CsSysVersionCheckInfo")
        .field("BuildNumber", &CsSysVersionCheckInfo::BuildNumber);
    registry.add<CsAssetBundleDL_sys_maintenance>("CsAssetBundleDL_sys_maintenance")
        .field("MaintenanceInfo", &CsAssetBundleDL_sys_maintenance::MaintenanceInfo)
        .field("MaintenanceCanvas", &CsAssetBundleDL_sys_maintenance::MaintenanceCanvas)
        .operation("Run", &CsAssetBundleDL_sys_maintenance::Run);
    // CanvasON and CanvasOFF are also what Decide() calls to show or hide the update canvas;
    // neither changes the check's progress.
    registry.add<CsAssetBundleDL_sys_versioncheck>("CsAssetBundleDL_sys_versioncheck")
        .field("VersionCheckCanvas", &CsAssetBundleDL_sys_versioncheck::VersionCheckCanvas)
        .field("VersionCheckInfo", &CsAssetBundleDL_sys_versioncheck::VersionCheckInfo)
        .operation("Run", &CsAssetBundleDL_sys_versioncheck::Run)
        .operation("CanvasON", &CsAssetBundleDL_sys_versioncheck::CanvasON)
        .operation("CanvasOFF", &CsAssetBundleDL_sys_versioncheck::CanvasOFF);
    registry.add<CsAssetBundleDL_sys_common>("CsAssetBundleDL_sys_common")
        .field("objCanvas", &CsAssetBundleDL_sys_common::objCanvas)
        .field("txtPercent", &CsAssetBundleDL_sys_common::txtPercent)
        .field("txtNum", &CsAssetBundleDL_sys_common::txtNum)
        .field("txtMessage", &CsAssetBundleDL_sys_common::txtMessage)
        .field("imgGaugeMain", &CsAssetBundleDL_sys_common::imgGaugeMain)
        .operation("Run", &CsAssetBundleDL_sys_common::Run);
    registry.add<CsAssetBundleDL_sys_dlerror>("CsAssetBundleDL_sys_dlerror")
        .field("objCanvas", &CsAssetBundleDL_sys_dlerror::objCanvas)
        .operation("Run", &CsAssetBundleDL_sys_dlerror::Run);
    // The first five fields are the references that sceneIsComplete() tests; if one is unset, its
    // name is logged and the sequence does not start. NextSceneName is what ProgressMain() loads
    // at the end. AppUpdateAfter has an effect only while the version check holds on its canvas.
    registry.add<CsAssetBundleDLManager_system>("CsAssetBundleDLManager_system")
        .field("imgFadeScreen", &CsAssetBundleDLManager_system::imgFadeScreen)
        .field("mainte", &CsAssetBundleDLManager_system::mainte)
        .field("version", &CsAssetBundleDLManager_system::version)
        .field("common", &CsAssetBundleDLManager_system::common)
        .field("error_", &CsAssetBundleDLManager_system::error_)
        .field("NextSceneName", &CsAssetBundleDLManager_system::NextSceneName)
        .operation("AppUpdateAfter", &CsAssetBundleDLManager_system::AppUpdateAfter);
}

}  // namespace pel::app
