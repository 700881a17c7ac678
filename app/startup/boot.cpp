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
    double deadline = time.unscaledTime + cAnswerTimeMax;
    auto answeredOrLate = [&time, &deadline](const pel::ar::ArRequest& request) {
        return request.isDone() || time.unscaledTime >= deadline;
    };

    pel::ar::ArRequest check = ar.checkAvailability();
    co_await pel::WaitUntil([&answeredOrLate, &check] { return answeredOrLate(check); });
    if (ar.state() == pel::ar::ArState::NeedsInstall) {
        deadline = time.unscaledTime + cAnswerTimeMax;
        pel::ar::ArRequest install = ar.requestInstall();
        co_await pel::WaitUntil([&answeredOrLate, &install] { return answeredOrLate(install); });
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
