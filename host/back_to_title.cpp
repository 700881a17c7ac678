/*
 * Holds the check for leaving a start mode and the step that does it, which repeats the check
 * itself.
 */
#include "host/back_to_title.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"

namespace pel::host {

bool canGoBackToTitle(const World& world) {
    // A pending load means no, even while the scene name still reads "Main".
    return !world.isSceneLoadPending() &&
           (world.sceneName() == "Main" || world.sceneName() == "MainSimple");
}

bool goBackToTitle(World& world) {
    if (!canGoBackToTitle(world)) {
        return false;
    }
    log::info("Back to the title from \"{}\"", world.sceneName());
    world.service<Device>().setOrientation(ScreenOrientation::Portrait);
    world.loadScene("Title");
    return true;
}

}  // namespace pel::host
