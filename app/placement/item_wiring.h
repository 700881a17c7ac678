#pragma once

#include "app/items/cs_item_info.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/object.h"

namespace pel::app {

// The scene objects that whoever creates an item (the initial placement, the figure box, the
// item box page) hands to it. Any of them may be missing; what needs it then stays unwired.
struct ItemSceneRefs {
    CsCameraRaycast* cameraRaycast = nullptr;
    // The catch-and-put controller, asked by the item's equipment guides what is carried.
    CsHoldItemQuery* itemAllCtlPosManager = nullptr;
    pel::Object* rootPelmoraWorld = nullptr;
    pel::Object* psCatch = nullptr;
    pel::Object* putMarkerParent = nullptr;
    CsSEManager_System* seManager = nullptr;
    // The photo taker: a held camera's tap takes a photo.
    pel::Object* screenShot = nullptr;
};

// The references of a creator that keeps them in scene fields of these names (the figure box,
// the item box page).
template <class Creator>
ItemSceneRefs SceneRefsOf(const Creator& creator) {
    return {.cameraRaycast = creator.CameraRaycast.get(),
            .itemAllCtlPosManager = creator.ItemAllCtlPosManager.get(),
            .rootPelmoraWorld = creator.RootPelmoraWorld.get(),
            .psCatch = creator.PSCatch.get(),
            .putMarkerParent = creator.PutMarkerParent.get(),
            .seManager = creator.SEManagerSys.get(),
            .screenShot = creator.ScreenShot.get()};
}

// Makes `item` catchable and puttable: its catch controller and every put mover (added when
// missing, kept when present) get the ray caster, the item's hold points, the world root, the
// put marker, the catch effect and the sounds; the return into its box gets the box scale, the
// scale control the six collector scales, and the tap of a held camera or sticker its action.
// Wiring an item twice changes nothing.
void WireCatchAndPut(pel::Object& item, const ItemSceneRefs& scene);

// Points the item's catch controller and net mover at its hold points; called again when the
// item's children arrive later (a system item's look). A point not there (yet) leaves what the
// controller has.
void WireHoldPoints(pel::Object& item);

}  // namespace pel::app
