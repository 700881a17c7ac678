#pragma once

#include "app/capture/take_screen_shot.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_hold_item_query.h"
#include "app/voice/cs_se_manager_system.h"
#include "engine/core/object.h"

namespace pel::app {

// Who made an item. Each creator gives its items their own set of catch-and-put components:
// items out of the item box can go anywhere, figures out of their box can also return into it,
// and the world's built-in items are only ever moved on the floor.
enum class ItemCreator {
    ItemBoxPage,
    FigureBox,
    InitialPlacement,
    // An item that stands in the world from the start (a scripted spawn, an arrangement brought
    // back): a figure as its box builds it, already out of the box; anything else as the item
    // box hands it out, without the rise out of a slot.
    PlacedInWorld,
};

// The scene objects a creator hands to the items it makes. Any of them may be missing; what
// needs it then stays unwired.
struct ItemSceneRefs {
    CsCameraRaycast* cameraRaycast = nullptr;
    // The catch-and-put controller, asked by the item's equipment guides what is carried.
    CsHoldItemQuery* itemAllCtlPosManager = nullptr;
    pel::Object* rootPelmoraWorld = nullptr;
    pel::Object* psCatch = nullptr;
    pel::Object* putMarkerParent = nullptr;
    CsSEManager_System* seManager = nullptr;
    // The photo taker: a held camera's tap takes a photo.
    TakeScreenShot* screenShot = nullptr;
};

// The references of a creator that keeps them in scene fields of these names (the figure box,
// the item box page, the catch-and-put controller).
template <class Creator>
ItemSceneRefs SceneRefsOf(const Creator& creator) {
    pel::Object* taker = creator.ScreenShot.get();
    return {.cameraRaycast = creator.CameraRaycast.get(),
            .itemAllCtlPosManager = creator.ItemAllCtlPosManager.get(),
            .rootPelmoraWorld = creator.RootPelmoraWorld.get(),
            .psCatch = creator.PSCatch.get(),
            .putMarkerParent = creator.PutMarkerParent.get(),
            .seManager = creator.SEManagerSys.get(),
            .screenShot = taker != nullptr ? taker->getComponent<TakeScreenShot>() : nullptr};
}

// Makes `item` catchable and puttable: attaches the components of `creator`'s set that it
// lacks (the mode, the material cleaner, the catch controller, the put movers, the undo
// history, and the scale, appear and stand-pose controls where the set has them) and hands
// them the scene references: the ray caster, the item's hold points, the world root, the put
// marker, the catch effect and the sounds; the return into its box gets the box scale, the
// scale control the six collector scales, and the tap of a held camera or sticker its action.
// This is the one place that knows what an item is made of; assembling an item twice changes
// nothing.
void AssembleCatchableItem(pel::Object& item, ItemCreator creator, const ItemSceneRefs& scene);

// Points the item's catch controller and net mover at its hold points; called again when the
// item's children arrive later (a system item's look). A point not there (yet) leaves what the
// controller has.
void WireHoldPoints(pel::Object& item);

}  // namespace pel::app
