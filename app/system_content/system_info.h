#pragma once

#include <cstdint>

#include "engine/core/component.h"

namespace pel::app {

// Decisions the server makes for the system sequence, carried by templates in the system
// bundles and read straight from those templates (no copy is made of them).

// "_sys_maintenance" / "MaintenanceInfo": whether the service is under maintenance.
class CsSysMaintenanceInfo : public pel::Component {
public:
    bool MaintenanceFlg = false;

    bool isMaintenance() const { return MaintenanceFlg; }
};

// "_sys_versioncheck" / "VersionCheckInfo": installed versions below this one are offered the
// update canvas.
class CsSysVersionCheckInfo : public pel::Component {
public:
    std::int32_t BuildNumber = 0;

    std::int32_t GetBuildNumber() const { return BuildNumber; }
};

}  // namespace pel::app
