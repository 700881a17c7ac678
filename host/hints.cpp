/*
 * Works out the one line that tells the user what to do next, read from the scene's components at
 * each call with nothing kept between calls. nextStepHint() picks a helper by scene name. The
 * helpers test one state after another and return at the first that fits, so the order of the
 * checks carries meaning. Components may be missing, and then a helper skips that check or falls
 * back to a general or empty text. In a start mode the way back to the title is added at the end.
 */
#include "host/hints.h"

#include <cctype>

#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_info.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_ar_setup.h"
#include "app/placement/cs_camera_raycast.h"
#include "app/placement/cs_item_all_control_pos_manager.h"
#include "app/placement/cs_item_put_movers.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/cs_pelmora_box.h"
#include "app/simple/cs_ui_ornament_select.h"
#include "app/startup/boot.h"
#include "app/startup/device_components.h"
#include "app/startup/title.h"
#include "app/system_content/system_sequence.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/graphic.h"
#include "host/back_to_title.h"
#include "host/keys.h"

namespace pel::host {
namespace {

using app::CsItemInfo;
using Manager = app::CsItemAllControlPosManager;

// The general advice, used when nothing under the reticle can be acted on and after the note on an
// empty slot.
constexpr std::string_view kAim =
    "Aim the reticle at an item: arrow keys (Shift: finer) or drag with the right button, "
    "W A S D to walk";

// An unset reference counts as not shown, so callers can pass scene references without checking
// them first.
bool shown(const Ref<Object>& object) {
    const Object* o = object.get();
    return o != nullptr && o->activeInHierarchy();
}

// "DestroyBox" reads "the destroy box".
std::string readable(std::string_view name) {
    std::string words = "the";
    for (char c : name) {
        // A length of 3 means that only "the" is there, so the first letter gets its space even in
        // lower case: "net" reads "the net". Each capital starts a word, so "ARBox" reads "the a r
        // box".
        if (std::isupper(static_cast<unsigned char>(c)) != 0 || words.size() == 3) {
            words += ' ';
        }
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

// A catalogue item by its name and number: "ソラ フィギュアボックス (00102)".
std::string catalogueName(World& world, int itemId) {
    // Without a catalogue or a record the number alone is used: id 102 gives "item 102".
    const auto* catalogue = world.findService<app::CsAllItemCsv>();
    const app::ITEMCSV* record = catalogue != nullptr ? catalogue->FindItem(itemId) : nullptr;
    return record != nullptr ? record->m_strItemName + " (" + record->m_strItemID + ")"
                             : "item " + std::to_string(itemId);
}

std::string itemName(World& world, const Object& root) {
    if (const auto* info = root.getComponent<CsItemInfo>()) {
        // These kinds get a fixed wording whatever the catalogue says; the others go on to the
        // lookup below.
        switch (info->ModelType) {
            case CsItemInfo::FIGURE:
                return "the figure";
            case CsItemInfo::ITEM_BOX:
                return "the item box";
            case CsItemInfo::WIRENET:
                return "the display net";
            case CsItemInfo::CAMERA_SS:
                return "the still camera";
            default:
                break;
        }
        const auto* catalogue = world.findService<app::CsAllItemCsv>();
        // Checked here although catalogueName() looks the item up again: for an unknown id that
        // function would answer "item" and the number, while here the object's own name reads
        // better.
        if (catalogue != nullptr && catalogue->FindItem(info->ID()) != nullptr) {
            return catalogueName(world, info->ID());
        }
    }
    // A scene's own item without a catalogue entry (the destroy box).
    return readable(root.name());
}

// ---- start-up ----

std::string bootHint(World& world) {
    const auto* boot = world.findComponent<app::CsBoot>();
    return boot != nullptr && shown(boot->CanvasAlert)
               ? "The AR device cannot be used here: see the message"
               : "Starting: the AR device is checked";
}

std::string systemContentHint(World& world) {
    // The first message found on screen wins: maintenance, then a new version, then a failed
    // download. The download text is what remains when none is shown.
    if (const auto* maintenance = world.findComponent<app::CsAssetBundleDL_sys_maintenance>();
        maintenance != nullptr && shown(maintenance->MaintenanceCanvas)) {
        return "The content server is under maintenance: see the message";
    }
    if (const auto* version = world.findComponent<app::CsAssetBundleDL_sys_versioncheck>();
        version != nullptr && shown(version->VersionCheckCanvas)) {
        return "A new version is out: click あとで / Later to go on";
    }
    if (const auto* error = world.findComponent<app::CsAssetBundleDL_sys_dlerror>();
        error != nullptr && shown(error->objCanvas)) {
        return "The download failed: check the connection, then start again";
    }
    return "Downloading the system data…";
}

std::string signInHint(const app::TitleScript& title) {
    // While the request runs this text replaces the instructions, even if an error text is still
    // shown.
    if (shown(title.accessText)) {
        return "Signing in…";
    }
    // The error sentences end in a space because the instructions follow directly; without an
    // error this part is empty.
    std::string hint = shown(title.errorText)          ? "Wrong e-mail or password. "
                       : shown(title.netWorkErrorText) ? "The shop did not answer. "
                                                       : "";
    return hint +
           "Click a field and type your e-mail and password (Tab: next field); Enter signs in, "
           "閉じる closes the window";
}

// Where the sign-in window is: in its place, parked below the screen, or sliding.
enum class SignInWindow { Shown, Hidden, Sliding };

// Tells the window's state from its position, since a parked window may still be active. An
// inactive one is Hidden wherever it stands.
SignInWindow signInWindow(const app::TitleScript& title) {
    const Object* window = title.accountWindow.get();
    if (window == nullptr || !window->activeInHierarchy()) {
        return SignInWindow::Hidden;
    }
    constexpr float kAtRest = 0.5f;  // canvas units
    const Vec3 at = window->transform().localPosition();
    // The distance is compared with a tolerance, not for equality: 0.3 units from showPosition is
    // Shown, while 12 units from both resting places is Sliding.
    return glm::length(at - title.showPosition) < kAtRest   ? SignInWindow::Shown
           : glm::length(at - title.hidePosition) < kAtRest ? SignInWindow::Hidden
                                                            : SignInWindow::Sliding;
}

std::string titleHint(World& world) {
    const auto* title = world.findComponent<app::TitleScript>();
    if (title == nullptr || shown(title->splash)) {
        return "Starting…";
    }
    const auto* standard = world.findComponent<app::CsTitleStartModeStandard>();
    const auto* simple = world.findComponent<app::CsTitleStartModeSimple>();
    // A mode that has been started outranks all the title's buttons, so it is looked for first.
    // The casts give both pointers one type for the list, and a missing component stays null and
    // is skipped.
    for (const app::CsTitleStartMode* mode : {static_cast<const app::CsTitleStartMode*>(standard),
                                              static_cast<const app::CsTitleStartMode*>(simple)}) {
        if (mode == nullptr || mode->mProgress == 0) {
            continue;
        }
        // mode is not null here, so being equal to standard means that standard can be
        // dereferenced too.
        if (mode == standard && mode->mProgress == 1 && shown(standard->ImgSumaho)) {
            return "The AR mode starts once the device lies on its side: hold " +
                   std::string(kTurnKey);
        }
        // In step 1 the wait is called a download until the mode's start canvas group shows; any
        // other step reads as starting.
        return mode->mProgress == 1 && !shown(mode->ObjCanvasGroupStart)
                   ? "Downloading the data of your items…"
                   : "Starting…";
    }
    // Nothing to click while a canvas fades or the sign-in window slides.
    using Fade = app::CsTitleStartButton::ePROGRESS;
    if (const auto* start = world.findComponent<app::CsTitleStartButton>(); start != nullptr) {
        // An empty text hides the hint during the fade; the sign-in texts below would point at
        // buttons that are on their way.
        if (start->mProgress == Fade::START_RUN || start->mProgress == Fade::RETURN_RUN) {
            return {};
        }
        // The choice between the two modes is on screen. The remaining states go on to the sign-in
        // window.
        if (start->mProgress == Fade::RETURN_NEUTRAL) {
            return "Click ARモード (the camera view: catch, carry and put your items) or "
                   "シンプルモード; もどる goes back";
        }
    }
    switch (signInWindow(*title)) {
        case SignInWindow::Shown:
            return signInHint(*title);
        case SignInWindow::Sliding:
            return {};
        case SignInWindow::Hidden:
            break;
    }
    // The log-out button being shown is taken as the sign of a signed-in user.
    return shown(title->logOutButton)
               ? "Signed in: click スタート to start"
               : "Click ログイン to sign in, or スタート to start without signing in";
}

// ---- the standard mode ----

std::string carryHint(const Manager& manager) {
    const CsItemInfo::eMODEL_TYPE kind = manager.GetHoldItemType();
    // The camera is answered before the release targets are looked at, because letting go of it
    // takes a photo or returns it and does not put it anywhere.
    if (kind == CsItemInfo::CAMERA_SS) {
        return "To take a photo release the button and press it again within 0.3 s; released "
               "for longer, the camera goes back";
    }
    // The targets are asked for only once a real kind is held and the raycast reference is set.
    if (kind == CsItemInfo::DUMMY || !manager.CameraRaycast) {
        return "Keep holding: it comes into your hand";
    }
    // The manager's own order decides, so the hint names the target that comes first for this
    // kind. front() needs a list with at least one entry. The object from FindReleaseTargets()
    // lives just until this condition is evaluated, so its View() must not be kept for later.
    switch (Manager::ReleaseOrder(kind, manager.FindReleaseTargets().View()).front()) {
        case Manager::RELEASE_EQUIP:
            return "Release to fit it onto the figure";
        case Manager::RELEASE_RETURN_BOX:
            return "Release to send the figure back into its box";
        case Manager::RELEASE_WIRENET:
            return "Release to hang the box on the display net";
        case Manager::RELEASE_DESTROY:
            return "Release to throw it into the destroy box";
        case Manager::RELEASE_ORNAMENT_PLANE:
            return "Release to put it on the plate";
        case Manager::RELEASE_ARKIT_PLANE:
            return "Release to put it down here";
        default:
            break;
    }
    // No target is in reach, so the text says where this kind of item can go.
    switch (kind) {
        case CsItemInfo::FIGURE_BOX:
            return "Carry it to the display net (or the destroy box) and release there; "
                   "elsewhere it flies back";
        case CsItemInfo::FIGURE:
            return "Carry it to the floor, a plate or its own box and release there; elsewhere "
                   "it flies back";
        case CsItemInfo::EQUIPMENT:
            return "Carry it to a figure (or the destroy box) and release there; elsewhere it "
                   "flies back";
        default:
            return "Carry it to the floor, a plate or the destroy box and release there; "
                   "elsewhere it flies back";
    }
}

// An item that the catch-and-put controller does not take yet: rising out of the item box,
// gliding out of its figure box, or changing its collector scale.
bool settling(const Object& item) {
    // The two checks read in opposite senses: an item rises while isProgressAppear() is true, but
    // glides while isProgressAPPEAR() is false. An item with neither component can still be
    // settling through its scale.
    const auto* rise = item.getComponent<app::CsItemOrnamentPosAppear>();
    const auto* glide = item.getComponent<app::CsModeFigureControlAppear>();
    return (rise != nullptr && rise->isProgressAppear()) ||
           (glide != nullptr && !glide->isProgressAPPEAR()) ||
           app::CsModeFigureControlScaSize::IsScalingItem(item);
}

// What the reticle rests on: a slot of the item box, a closed figure box, a catchable item.
std::string aimHint(World& world, const app::CsCameraRaycast& ray) {
    // Three cases in order: a slot button of the item box, a box that can be opened, then an item
    // to catch. A case that does not fit falls through to the next, and the general advice closes
    // the list.
    Object* nearest = ray.GetNearHitObject();
    Object* parent = nearest != nullptr ? nearest->parent() : nullptr;
    if (const auto* page =
            parent != nullptr ? parent->getComponent<app::CsUIOrnamentSelect>() : nullptr) {
        const auto& buttons = page->Buttons();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const app::CsUIOrnamentSelect::BUTTON_DATA& slot = buttons[i];
            // The slot is found by object identity. If no button matches, the loop ends without an
            // answer and the later cases are tried.
            if (slot.mObjButton.get() != nearest) {
                continue;
            }
            // Slots are counted from 1 for the reader, so index 0 is "slot 1".
            const std::string where = "slot " + std::to_string(i + 1);
            // Tested before the name is looked up, since cEmpty is not the number of an item.
            if (slot.mItemID == app::CsUIOrnamentSelect::cEmpty) {
                return "The item box's " + where + " is empty. " + std::string(kAim);
            }
            const std::string name = catalogueName(world, slot.mItemID);
            // Comes before the catch hint below, so that an item still loading or moving is not
            // offered for catching.
            if (slot.mFlgLoading || (slot.mObjItem && settling(*slot.mObjItem))) {
                return "Taking " + name + " out…";
            }
            if (slot.mFlgMarvek) {
                return name +
                       " stands on the item box: hold the left button on it to catch it "
                       "(a click on " +
                       where + " puts it back)";
            }
            return "Click to take " + name + " out of the item box's " + where;
        }
    }
    if (nearest != nullptr && nearest->compareTag(app::CsPelmoraBox::cTagPelmoraBox)) {
        Object* root = app::ItemRootUtility::GetMyRoot(nearest);
        const auto* info = root != nullptr ? root->getComponent<CsItemInfo>() : nullptr;
        const auto* box = root != nullptr ? root->getComponent<app::CsModelInfo>() : nullptr;
        // Only a box that has been put down once is offered for opening; one without CsItemInfo or
        // CsModelInfo goes on to the catch check.
        if (info != nullptr && info->FirstPut() && box != nullptr) {
            if (box->IsLoading()) {
                return "Opening the box…";
            }
            // Closed here means not marked and with no models to select. Otherwise the box can
            // still be offered for catching below.
            if (!box->IsMarvek() && box->SelectObjModelCountMax() == 0) {
                return "Click to open " + itemName(world, *root) +
                       ", or hold the left button to catch it";
            }
        }
    }
    // This hit is asked for separately from the nearest one, so it can be another object. Items
    // that are settling or not in the normal mode get the general advice, because a press would
    // not catch them.
    if (Object* item = ray.GetHitObjectItemModel(); item != nullptr && !settling(*item)) {
        const auto* mode = item->getComponent<app::CsPelmoraMode>();
        if (mode != nullptr && mode->isNORMAL()) {
            return "Hold the left button to catch " + itemName(world, *item);
        }
    }
    return std::string(kAim);
}

std::string standardHint(World& world) {
    const auto* placing = world.findComponent<app::CsInitPut>();
    const auto* ray = world.findComponent<app::CsCameraRaycast>();
    // Without both components there is no advice, and nextStepHint() shows the way back alone.
    if (placing == nullptr || ray == nullptr) {
        return {};
    }
    // The world has to be placed before anything can be caught, so placement is dealt with first.
    if (placing->mProgress == app::CsInitPut::PLACING) {
        return ray->isAllHitARKitPlane()
                   ? "Click to place the world on the floor here"
                   : "Find the floor: wait, or look down at it (down arrow, or drag with the "
                     "right button) until the marker shows";
    }
    if (!placing->IsProgressEnd()) {
        return "Placing the world…";
    }
    // What the hand is doing outranks what the reticle rests on; in the manager's other states, or
    // without a manager, the aim decides.
    if (const auto* manager = world.findComponent<Manager>()) {
        if (manager->mProgress == Manager::PRESSING || manager->mProgress == Manager::CATCHING) {
            return "Keep holding: it comes into your hand";
        }
        if (manager->mProgress == Manager::CARRYING) {
            return carryHint(*manager);
        }
    }
    return aimHint(world, *ray);
}

// How to leave a start mode: the key, and the scene's own control when it shows one.
std::string backHint(World& world) {
    std::string ways = "Esc";
    if (const auto* back = world.findComponent<app::CsSimpleModeReturnTitle>()) {
        const Object* control = back->m_controlReturnTitle.get();
        // The label is read from the scene so that the hint uses the same word as the control. A
        // visible control labelled "Title" gives "Esc or Title: back to the title"; a hidden one
        // or an empty label leaves just the key.
        const auto* label = control != nullptr && control->activeInHierarchy()
                                ? control->getComponentInChildren<ui::Text>()
                                : nullptr;
        if (label != nullptr && !label->text().empty()) {
            ways += " or " + label->text();
        }
    }
    return ways + ": back to the title";
}

}  // namespace

std::string nextStepHint(World& world) {
    const std::string& scene = world.sceneName();
    std::string hint;
    if (scene == "Boot") {
        hint = bootHint(world);
    } else if (scene == "AssetBundleDL_System") {
        hint = systemContentHint(world);
    } else if (scene == "Title") {
        hint = titleHint(world);
    } else if (scene == "Main") {
        hint = standardHint(world);
    }
    // Asked apart from the scene helpers, so "MainSimple", which has none, still gets the way
    // back. It is dropped while another scene is loading. The dot goes in only when there is a
    // hint before it.
    if (canGoBackToTitle(world)) {
        hint += (hint.empty() ? "" : " · ") + backHint(world);
    }
    return hint;
}

}  // namespace pel::host
