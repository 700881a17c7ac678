/*
 * Makes an item catchable and puttable: adds the components it lacks and hands them the scene's
 * camera ray, marker, world root and sounds. WireCatchAndPut does the whole job and can run again
 * on the same item, since components are reused, setters are simply called again and the tap
 * listener is added only once. WireHoldPoints is also a step of its own, which CsSystemItemModel
 * calls once an item's parts have been attached later.
 */
#include "app/placement/item_wiring.h"

#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/items/late_bound.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_figure_control.h"
#include "engine/core/log.h"

namespace pel::app {

namespace {

template <class T>
T* ensure(pel::Object& object) {
    // A component already there is reused, so a second wiring adds no twin.
    T* component = object.getComponent<T>();
    return component != nullptr ? component : object.addComponent<T>();
}

pel::Transform* transformOf(pel::Object* object) {
    return object != nullptr ? &object->transform() : nullptr;
}

// What a tap on the held item does, for the kinds that do something.
void WireTap(CsItemAllControlPosCatch& caught, const CsItemInfo& info, pel::Object& item,
             pel::Object* screenShot) {
    // Listeners stay from an earlier wiring; one tap must not take two photos.
    if (caught.TapEventListenerCount() > 0) {
        return;
    }
    // A camera wired without a photo taker gets no listener, so the count stays 0 and a later
    // wiring that has one can still add it.
    if (info.ModelType == CsItemInfo::CAMERA_SS && screenShot != nullptr) {
        // The listener outlives this call, so it keeps a handle and asks for the object at each
        // tap.
        pel::Ref<pel::Object> taker = screenShot->selfRef();
        caught.SetTapEventAddListener([taker] {
            if (!callNamed(taker.get(), "TakeScreenShot", "TakePicture")) {
                pel::log::warning("The held camera's tap found no photo taker");
            }
        });
    } else if (info.ModelType == CsItemInfo::SEAL) {
        pel::Ref<pel::Object> sticker = item.selfRef();
        caught.SetTapEventAddListener(
            [sticker] { callNamed(sticker.get(), "CsStickSealPaste", "Paste"); });
    }
}

// Hands the item's scale control (when it has one) its six collector scales and the sound.
void SetCollectorScales(pel::Object& item, CsItemInfo& info, CsSEManager_System* se) {
    // The control is not added here. Whoever builds an item that should scale must attach it
    // before the wiring, as LoadObjFigure does.
    auto* scale = item.getComponent<CsModeFigureControlScaSize>();
    if (scale == nullptr) {
        return;
    }
    // Read without the getters' side effect: wiring leaves the item's scale type alone.
    scale->SetSize1(info.GetModelSizeTypeScale(CsItemInfo::SIZE1));
    scale->SetSize4(info.GetModelSizeTypeScale(CsItemInfo::SIZE4));
    scale->SetSize7(info.GetModelSizeTypeScale(CsItemInfo::SIZE7));
    scale->SetSize12(info.GetModelSizeTypeScale(CsItemInfo::SIZE12));
    scale->SetSize60(info.GetModelSizeTypeScale(CsItemInfo::SIZE60));
    scale->SetSize144(info.GetModelSizeTypeScale(CsItemInfo::SIZE144));
    scale->SetSEManager_System(se);
}

}  // namespace

void WireHoldPoints(pel::Object& item) {
    auto* caught = item.getComponent<CsItemAllControlPosCatch>();
    // The hold point is searched for only when the component exists, so a non-null `hold` also
    // means that `caught` can be used. When none is found, the component keeps the transform it
    // had.
    if (pel::Object* hold = caught ? CsItemAllControlPosCatch::FindPlayerHold(item) : nullptr) {
        caught->SetTransformPlayerHold(&hold->transform());
    }
    auto* net = item.getComponent<CsItemFigureBoxControlPosWireNet>();
    if (pel::Object* hold =
            net ? item.findChild(CsItemFigureBoxControlPosWireNet::cWireNetHoldPos) : nullptr) {
        net->SetTransformWireNetHold(&hold->transform());
    }
}

void WireCatchAndPut(pel::Object& item, const ItemSceneRefs& scene) {
    // Checked before anything is added, so an item without it is left as it was.
    auto* info = item.getComponent<CsItemInfo>();
    if (info == nullptr) {
        pel::log::warning("{} has no CsItemInfo; it cannot be caught", item.name());
        return;
    }
    pel::Transform* worldRoot = transformOf(scene.rootPelmoraWorld);
    pel::Transform* marker = transformOf(scene.putMarkerParent);

    // Without a mode an item is never caught.
    ensure<CsPelmoraMode>(item);
    // An item with equip guides passes them the hold query; one without a key object or a guide
    // manager goes on without.
    if (auto* key = item.getComponent<CsModelKeyObject>()) {
        auto* guides = key->ObjEquipGuideManager
                           ? key->ObjEquipGuideManager->getComponent<CsHoldItemQueryUser>()
                           : nullptr;
        if (guides != nullptr) {
            guides->SetItemAllCtlPosManager(scene.itemAllCtlPosManager);
        }
    }
    auto* caught = ensure<CsItemAllControlPosCatch>(item);
    caught->SetCameraRaycast(scene.cameraRaycast);
    caught->SetTransRootPelmoraWorld(worldRoot);
    caught->SetParticleSystemCatch(scene.psCatch);
    caught->SetSEManager_System(scene.seManager);
    WireTap(*caught, *info, item, scene.screenShot);

    auto* plane = ensure<CsItemAllControlPosARKitPlane>(item);
    plane->SetTransformPutMarker(marker);
    plane->SetTransRootPelmoraWorld(worldRoot);
    ensure<CsItemAllControlPosOrnamentPlane>(item)->SetTransformPutMarker(marker);
    ensure<CsItemEquipControlPosFigure>(item);
    ensure<CsItemAllPosDestroy>(item);
    ensure<CsItemFigureBoxControlPosWireNet>(item);
    // Comes after the catch and wire-net components are ensured, because it hands hold points only
    // to components that exist.
    WireHoldPoints(item);
    // Reads the scale by type, as SetCollectorScales does, so the item's current scale type does
    // not change.
    const pel::Vec3 boxScale = info->GetModelSizeTypeScale(CsItemInfo::SIZEMYBOX);
    ensure<CsItemFigureControlReturnBox>(item)->SetScaleMyBox(boxScale.x, boxScale.y, boxScale.z);
    // Reaches the movers through their common base, whichever of the components above they are. It
    // must stay below the ensure calls: a mover added after it would get neither camera ray nor
    // sound.
    for (CsItemPutMover* mover : item.getComponents<CsItemPutMover>()) {
        mover->SetCameraRaycast(scene.cameraRaycast);
        mover->SetSEManager_System(scene.seManager);
    }
    // The undo history belongs to a subsystem above this one.
    ensureComponentNamed(item, "CsItemAllTransformUndoRedo");
    SetCollectorScales(item, *info, scene.seManager);
}

}  // namespace pel::app
