#include "app/startup/boot.h"

#include "engine/ar/ar_service.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {

void CsARCheckAvailability::onCreate() {
    startRoutine(CheckSupport());
}

pel::Routine CsARCheckAvailability::CheckSupport() {
    mProgress = ePROGRESS::WAIT;
    pel::ar::ArService& ar = world().service<pel::ar::ArService>();
    const pel::Time& time = world().time();
    const double deadline = time.unscaledTime + cAnswerTimeMax;

    // Only the check is limited: a service that does not answer it counts as unsupported.
    pel::ar::ArRequest check = ar.checkAvailability();
    co_await pel::WaitUntil(
        [&check, &time, &deadline] { return check.isDone() || time.unscaledTime >= deadline; });
    if (ar.state() == pel::ar::ArState::NeedsInstall) {
        // On a phone the install waits for the user; it ends when the service answers (also
        // with a refusal) or when this scene is left, which stops the routine.
        pel::ar::ArRequest install = ar.requestInstall();
        co_await pel::WaitUntil([&install] { return install.isDone(); });
    }
    if (pel::ar::isReady(ar.state())) {
        mProgress = ePROGRESS::SUPPORTED;
    } else {
        pel::log::warning("AR is not available: {}", pel::ar::toString(ar.state()));
        mProgress = ePROGRESS::UNSUPPORTED;
    }
}

void CsBoot::onUpdate() {
    switch (mProgress) {
        case 0: {
            CsARCheckAvailability* check = ARCheck.get();
            if (check == nullptr || check->IsARSupported() || check->IsEditor()) {
                mProgress = 1;
            } else if (check->IsARUnSupported()) {
                mProgress = 2;
            }
            break;
        }
        case 1:
            mProgress = 10;
            world().loadScene("AssetBundleDL_System");
            break;
        case 2:
            mProgress = 20;
            if (pel::Object* alert = CanvasAlert.get()) {
                alert->setActive(true);
            }
            break;
        default:
            break;
    }
}

}  // namespace pel::app
