#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// Asks the AR service whether the device can run AR, installing its support software when
// the service asks for that.
class CsARCheckAvailability : public pel::Component {
public:
    enum class ePROGRESS { WAIT = 0, UNSUPPORTED = 1, SUPPORTED = 2, EDITOR = 3, _KIND };

    // A service that does not answer the availability check counts as unsupported after this
    // long (unscaled seconds). An install has no limit: it waits for the user.
    static constexpr float cAnswerTimeMax = 10.0f;

    ePROGRESS mProgress = ePROGRESS::WAIT;

    bool IsWait() const { return mProgress == ePROGRESS::WAIT; }
    bool IsARUnSupported() const { return mProgress == ePROGRESS::UNSUPPORTED; }
    bool IsARSupported() const { return mProgress == ePROGRESS::SUPPORTED; }
    bool IsEditor() const { return mProgress == ePROGRESS::EDITOR; }
    pel::Routine CheckSupport();

    void onCreate() override;
};

// Waits for the AR check, then opens the system-content scene or shows the alert for good.
class CsBoot : public pel::Component {
public:
    pel::Ref<pel::Object> CanvasAlert;
    pel::Ref<CsARCheckAvailability> ARCheck;
    int mProgress = 0;

    void onUpdate() override;
};

}  // namespace pel::app
