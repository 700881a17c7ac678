/*
 * Makes an item catchable: it attaches the components that the item's creator calls for, then
 * hands them the scene objects they work with. Attaching comes first because the wiring looks each
 * component up on the item. Components already present are kept, so an item can be assembled more
 * than once; its references are then set anew, while a tap listener is not added twice.
 */
#include "app/placement/item_assembly.h"

#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_held_item_tap.h"
#include "app/placement/cs_item_all_control_pos_catch.h"
#include "app/placement/cs_item_all_transform_undo_redo.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "engine/core/log.h"

namespace pel::app {

namespace {

// Returns the component already on the object, with its state, or a newly added one.
template <class T>
T* ensure(pel::Object& object) {
    T* component = object.getComponent<T>();
    return component != nullptr ? component : object.addComponent<T>();
}

// Attaches each of the types, in the order given, unless the item has one already.
template <class... T>
void ensureAll(pel::Object& item) {
    (ensure<T>(item), ...);
}

// Unlike the figure set below, this one has the destroy and wire-net components, but no animation,
// return-to-box or appear control.
void AttachItemBoxSet(pel::Object& item) {
    ensureAll<CsAutoDestroyMaterials, CsPelmoraMode, CsItemAllControlPosARKitPlane,
              CsItemAllControlPosCatch, CsItemAllControlPosOrnamentPlane,
              CsItemAllTransformUndoRedo, CsItemEquipControlPosFigure, CsModeFigureControlScaSize,
              CsItemAllPosDestroy, CsItemFigureBoxControlPosWireNet>(item);
}

// Callers count on this set without checking: LoadObjFigure uses its CsModeAnimeControl, and the
// PlacedInWorld case its CsModeFigureControlAppear.
void AttachFigureBoxSet(pel::Object& item) {
    ensureAll<CsAutoDestroyMaterials, CsPelmoraMode, CsModeAnimeControl,
              CsItemAllControlPosARKitPlane, CsItemAllControlPosCatch,
              CsItemAllControlPosOrnamentPlane, CsItemAllTransformUndoRedo,
              CsItemEquipControlPosFigure, CsItemFigureControlReturnBox, CsModeFigureControlAppear,
              CsModeFigureControlScaSize>(item);
}

// The component set of each creator, in the order the creator attaches it.
void AttachComponents(pel::Object& item, const CsItemInfo& info, ItemCreator creator) {
    // Every case attaches CsItemAllControlPosCatch, which AssembleCatchableItem then uses without
    // a null check; a new creator has to do the same.
    switch (creator) {
        case ItemCreator::ItemBoxPage:
            AttachItemBoxSet(item);
            ensure<CsItemOrnamentPosAppear>(item);
            return;
        case ItemCreator::FigureBox:
            AttachFigureBoxSet(item);
            return;
        case ItemCreator::InitialPlacement:
            // The smallest set: it adds no scale control and no ornament plane, and the wiring
            // passes over what the item lacks.
            ensureAll<CsAutoDestroyMaterials, CsPelmoraMode, CsItemAllControlPosCatch,
                      CsItemAllControlPosARKitPlane, CsItemAllTransformUndoRedo>(item);
            return;
        case ItemCreator::PlacedInWorld:
            // Here the model type picks the set, since both figures and other items come this way.
            if (info.ModelType == CsItemInfo::FIGURE) {
                AttachFigureBoxSet(item);
                item.getComponent<CsModeFigureControlAppear>()->SetProgressAPPEAR();
            } else {
                AttachItemBoxSet(item);
            }
            return;
    }
}

// Passes null on, so a scene object that is absent becomes a null transform in the setters.
pel::Transform* transformOf(pel::Object* object) {
    return object != nullptr ? &object->transform() : nullptr;
}

// What a tap on the held item does, for the kinds that do something.
void WireTap(CsItemAllControlPosCatch& caught, const CsItemInfo& info, pel::Object& item,
             TakeScreenShot* screenShot) {
    // Listeners stay from an earlier assembly; one tap must not take two photos.
    if (caught.TapEventListenerCount() > 0) {
        return;
    }
    // A camera item assembled without a screenShot gets no listener; the count stays 0, so a later
    // assembly can still add one.
    if (info.ModelType == CsItemInfo::CAMERA_SS && screenShot != nullptr) {
        // The listener holds a reference to the item, so a tap after the item is gone takes no
        // picture.
        pel::Ref<pel::Object> camera = item.selfRef();
        caught.SetTapEventAddListener(*screenShot, [screenShot, camera] {
            if (pel::Object* held = camera.get()) {
                screenShot->TakePictureWithout(*held);
            }
        });
    } else if (info.ModelType == CsItemInfo::SEAL) {
        // None of the creators' sets attaches CsHeldItemTap, so a sticker must have it before it
        // is assembled.
        auto* tap = item.getComponent<CsHeldItemTap>();
        if (tap == nullptr) {
            pel::log::warning("{}: a sticker without a paste; its tap does nothing", item.name());
            return;
        }
        caught.SetTapEventAddListener(*tap, [tap] { tap->OnHeldItemTap(); });
    }
}

// Hands the item's scale control (when it has one) its six collector scales and the sound.
void SetCollectorScales(pel::Object& item, CsItemInfo& info, CsSEManager_System* se) {
    // SIZEMYBOX is not among the scales handed over here; WireMovers gives that one to the
    // return-to-box control.
    auto* scale = item.getComponent<CsModeFigureControlScaSize>();
    if (scale == nullptr) {
        return;
    }
    // Read without the getters' side effect: assembling leaves the item's scale type alone.
    scale->SetSize1(info.GetModelSizeTypeScale(CsItemInfo::SIZE1));
    scale->SetSize4(info.GetModelSizeTypeScale(CsItemInfo::SIZE4));
    scale->SetSize7(info.GetModelSizeTypeScale(CsItemInfo::SIZE7));
    scale->SetSize12(info.GetModelSizeTypeScale(CsItemInfo::SIZE12));
    scale->SetSize60(info.GetModelSizeTypeScale(CsItemInfo::SIZE60));
    scale->SetSize144(info.GetModelSizeTypeScale(CsItemInfo::SIZE144));
    scale->SetSEManager_System(se);
}

// The movers that the item has, each with what it needs of the scene.
void WireMovers(pel::Object& item, CsItemInfo& info, const ItemSceneRefs& scene) {
    pel::Transform* worldRoot = transformOf(scene.rootPelmoraWorld);
    pel::Transform* marker = transformOf(scene.putMarkerParent);
    if (auto* plane = item.getComponent<CsItemAllControlPosARKitPlane>()) {
        plane->SetTransformPutMarker(marker);
        plane->SetTransRootPelmoraWorld(worldRoot);
    }
    if (auto* plate = item.getComponent<CsItemAllControlPosOrnamentPlane>()) {
        plate->SetTransformPutMarker(marker);
    }
    if (auto* box = item.getComponent<CsItemFigureControlReturnBox>()) {
        const pel::Vec3 boxScale = info.GetModelSizeTypeScale(CsItemInfo::SIZEMYBOX);
        box->SetScaleMyBox(boxScale.x, boxScale.y, boxScale.z);
    }
    // Looked up by the base type, so each mover gets the ray and the sound whichever set attached
    // it.
    for (CsItemPutMover* mover : item.getComponents<CsItemPutMover>()) {
        mover->SetCameraRaycast(scene.cameraRaycast);
        mover->SetSEManager_System(scene.seManager);
    }
}

}  // namespace

// Sets a hold point only where both the component and the named child are found; otherwise the
// component keeps what it had. That makes it fit to be called again later.
void WireHoldPoints(pel::Object& item) {
    auto* caught = item.getComponent<CsItemAllControlPosCatch>();
    if (pel::Object* hold = caught ? CsItemAllControlPosCatch::FindPlayerHold(item) : nullptr) {
        caught->SetTransformPlayerHold(&hold->transform());
    }
    auto* net = item.getComponent<CsItemFigureBoxControlPosWireNet>();
    if (pel::Object* hold =
            net ? item.findChild(CsItemFigureBoxControlPosWireNet::cWireNetHoldPos) : nullptr) {
        net->SetTransformWireNetHold(&hold->transform());
    }
}

// Needs CsItemInfo on the item: without it nothing is attached or wired, and the caller learns of
// it only from the log.
void AssembleCatchableItem(pel::Object& item, ItemCreator creator, const ItemSceneRefs& scene) {
    auto* info = item.getComponent<CsItemInfo>();
    if (info == nullptr) {
        pel::log::warning("{} has no CsItemInfo; it cannot be caught", item.name());
        return;
    }
    AttachComponents(item, *info, creator);
    // Only items with a CsModelKeyObject have equip guides and an animator to connect; the others
    // go straight on to the catch control.
    if (auto* key = item.getComponent<CsModelKeyObject>()) {
        auto* guides = key->ObjEquipGuideManager
                           ? key->ObjEquipGuideManager->getComponent<CsHoldItemQueryUser>()
                           : nullptr;
        if (guides != nullptr) {
            guides->SetItemAllCtlPosManager(scene.itemAllCtlPosManager);
        }
        // An animator that is already set is kept; only an empty one is filled from the key
        // object.
        if (auto* anime = item.getComponent<CsModeAnimeControl>();
            anime && anime->isAnimatorNull()) {
            anime->SetAnimator(CsModeAnimeControl::FindFigureAnimator(*key));
        }
    }
    auto* caught = item.getComponent<CsItemAllControlPosCatch>();
    caught->SetCameraRaycast(scene.cameraRaycast);
    caught->SetTransRootPelmoraWorld(transformOf(scene.rootPelmoraWorld));
    caught->SetParticleSystemCatch(scene.psCatch);
    caught->SetSEManager_System(scene.seManager);
    WireTap(*caught, *info, item, scene.screenShot);
    WireMovers(item, *info, scene);
    // An item whose look is still to be loaded may have no hold children yet;
    // CsSystemItemModel::AttachModel calls this again once they are copied in.
    WireHoldPoints(item);
    SetCollectorScales(item, *info, scene.seManager);
}

}  // namespace pel::app
