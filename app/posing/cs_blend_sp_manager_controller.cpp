/*
 * Runs the in-scene blend shape editor as a state machine stepped once per update. useBlendShape
 * moves it from OFF to WAIT, a press on a mark leads to PRESSED, and a quick release over that
 * mark leads through OPEN to EDIT. Close puts the panel and the marks back and returns to WAIT,
 * never to OFF. The states share mHitObj, the mark being edited, and mHits, the buffer that every
 * ray cast refills.
 */
#include "app/posing/cs_blend_sp_manager_controller.h"

#include <algorithm>

#include "app/items/cs_item_info.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/posing/cs_facial_guide.h"
#include "app/posing/cs_faicial_blend_shape_control.h"
#include "app/posing/pose_file_blocks.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/world.h"

namespace pel::app {
namespace {
using pel::input::TouchPhase;
}

// The mode sits on the item root, so any object below a figure can be passed. Null, an object
// without a root and a root without a mode component all give false.
bool IsFacialFigure(pel::Object* object) {
    const pel::Object* root = object != nullptr ? ItemRootUtility::GetMyRoot(object) : nullptr;
    const auto* mode = root != nullptr ? root->getComponent<CsPelmoraMode>() : nullptr;
    return mode != nullptr && mode->isFACIAL();
}

// The scale is saved before the panel is first hung under a figure, because Close writes it back
// after detaching the panel.
void CsBlendSPManagerController::onStart() {
    if (pel::Object* panel = CanvasBlendShapeModelIn.get()) {
        mBackupSca = panel->transform().localScale();
        panel->setActive(false);
    }
}

void CsBlendSPManagerController::useBlendShape() {
    if (mProgress != OFF) {
        return;
    }
    if (pel::Object* panel = CanvasBlendShapeModelIn.get()) {
        panel->setActive(false);
    }
    mProgress = WAIT;
}

void CsBlendSPManagerController::onUpdate() {
    switch (mProgress) {
        case WAIT:
            Wait();
            break;
        case PRESSED:
            Pressed();
            break;
        case OPEN:
            Open();
            break;
        case EDIT:
            Edit();
            break;
        default:
            break;
    }
}

// The returned reference is the shared mHits buffer, so the next Cast overwrites the hits an
// earlier call returned.
const std::vector<pel::physics::RaycastHit>& CsBlendSPManagerController::Cast(float distance) {
    const pel::Transform& eye = object().transform();
    world().service<pel::physics::Physics>().raycastAll({eye.position(), eye.forward()}, distance,
                                                        pel::layers::kEverything, mHits);
    return mHits;
}

pel::Object* CsBlendSPManagerController::MarkOfFacialFigure(
    const std::vector<pel::physics::RaycastHit>& hits) const {
    // Nearest first: the physics sorts its hits by distance.
    for (const auto& hit : hits) {
        pel::Object* hitObject = hit.object();
        if (hitObject == nullptr || !hitObject->compareTag(cTagBlendSPCollider)) {
            continue;
        }
        const auto* mark = hitObject->getComponent<CsFaicialBlendShapeControl>();
        // A mark that offers nothing has nothing to edit.
        if (mark != nullptr && mark->GetBlendShapeIndexMax() > 0 && IsFacialFigure(hitObject)) {
            return hitObject;
        }
    }
    return nullptr;
}

CsFaicialBlendShapeControl* CsBlendSPManagerController::Edited() const {
    const pel::Object* mark = mHitObj.get();
    return mark != nullptr ? mark->getComponent<CsFaicialBlendShapeControl>() : nullptr;
}

void CsBlendSPManagerController::Wait() {
    if (!CsUITouch::IsFullTouchPhase(world(), TouchPhase::Began)) {
        return;
    }
    // The mark and the countdown are set before the state changes, since Pressed relies on both
    // from its first update.
    if (pel::Object* mark = MarkOfFacialFigure(Cast(cPickDistance))) {
        mHitObj = pel::Ref<pel::Object>(mark);
        timeCnt = cTapTime;
        mProgress = PRESSED;
    }
}

void CsBlendSPManagerController::Pressed() {
    pel::World& w = world();
    // The release has to come before cTapTime runs out: at 60 updates a second, 0.2 seconds is
    // about 12 updates. A longer press goes back to WAIT and opens nothing.
    timeCnt -= w.time().deltaTime;
    if (timeCnt <= 0) {
        mProgress = WAIT;
        return;
    }
    if (CsUITouch::IsFullTouchPhase(w, TouchPhase::Stationary) ||
        CsUITouch::IsFullTouchPhase(w, TouchPhase::Moved)) {
        return;
    }
    // The state falls back to WAIT before the remaining tests, so each early return below drops
    // the tap. Only a release that is still over the pressed mark gets as far as OPEN.
    mProgress = WAIT;
    const pel::Object* pressed = mHitObj.get();
    if (pressed == nullptr || !CsUITouch::IsFullTouchPhase(w, TouchPhase::Ended)) {
        return;
    }
    // The ray is cast again because the camera may have turned since the press. The mark may be
    // anywhere among the hits, not just the nearest.
    const auto& hits = Cast(cPickDistance);
    if (std::none_of(hits.begin(), hits.end(),
                     [pressed](const auto& hit) { return hit.object() == pressed; })) {
        return;
    }
    // The panel takes the marks' place while it is open.
    mHiddenMarks.clear();
    const pel::Object* guideRoot = Edited()->GetGuideRoot();
    if (const auto* root =
            guideRoot != nullptr ? guideRoot->getComponent<CsFacialGuideRoot>() : nullptr) {
        for (const auto& mark : root->GetFaicialGuideMark()) {
            // Only marks that are active now are recorded, so Close does not switch on one that
            // was already off before the panel opened.
            if (pel::Object* live = mark.get(); live != nullptr && live->activeSelf()) {
                mHiddenMarks.push_back(mark);
                live->setActive(false);
            }
        }
    }
    mProgress = OPEN;
}

// Takes one update between the tap and editing. The panel goes under the mark's parent, at that
// parent's origin and without rotation of its own, so it moves with the face. If the panel, the
// mark or its parent is gone, Close brings the hidden marks back.
void CsBlendSPManagerController::Open() {
    pel::Object* panel = CanvasBlendShapeModelIn.get();
    pel::Object* mark = mHitObj.get();
    if (panel == nullptr || mark == nullptr || mark->parent() == nullptr) {
        Close();
        return;
    }
    panel->setParent(mark->parent(), false);
    panel->transform().setLocalPosition(pel::Vec3{0});
    panel->transform().setLocalRotation(pel::kIdentityRotation);
    ShowTexts();
    panel->setActive(true);
    mProgress = EDIT;
}

void CsBlendSPManagerController::Edit() {
    CsFaicialBlendShapeControl* mark = Edited();
    if (mark == nullptr || !IsFacialFigure(mHitObj.get())) {
        Close();
        return;
    }
    const auto& hits = Cast(cEditDistance);
    // Both images return to normal size before the hits are examined, so an image the ray has just
    // left does not stay enlarged. The one still looked at is enlarged again below.
    Unhover(mObjBlendShapeIndex);
    Unhover(mObjBlendShapeValue);
    bool onPanel = false;
    // Any collider with the mark tag on the ray keeps the editor open, whether or not an index or
    // value image is hit as well.
    for (const auto& hit : hits) {
        const pel::Object* o = hit.object();
        onPanel = onPanel || (o != nullptr && o->compareTag(cTagBlendSPCollider));
    }
    if (!onPanel) {
        Close();
        return;
    }
    for (const auto& hit : hits) {
        pel::Object* image = hit.object();
        if (image == nullptr) {
            continue;
        }
        const bool index = image->name() == cImgBlendShapeIndex;
        if (index || image->name() == cImgBlendShapeValue) {
            image->transform().setLocalScale(pel::Vec3{cHoverScale});
            (index ? mObjBlendShapeIndex : mObjBlendShapeValue) = pel::Ref<pel::Object>(image);
            if (index) {
                mark->AddBlendShapeIndex();
            } else {
                mark->AddBlendShapeValue();
            }
            // Stopping at the first matching image means that at most one of selection and weight
            // is stepped in an update, even when the ray passes through both.
            break;
        }
    }
    // Texts are refreshed after the step so that they show this update's result.
    ShowTexts();
}

// Undoes what Pressed, Open and Edit did, and copes with objects that have gone meanwhile. The
// marks come back first and the figure's mode is tested afterwards, because GuideOff must have the
// last word for a figure no longer in facial mode. mHitObj is cleared only after that test has
// used it.
void CsBlendSPManagerController::Close() {
    Unhover(mObjBlendShapeIndex);
    Unhover(mObjBlendShapeValue);
    mObjBlendShapeIndex = nullptr;
    mObjBlendShapeValue = nullptr;
    for (const auto& mark : mHiddenMarks) {
        if (pel::Object* live = mark.get()) {
            live->setActive(true);
        }
    }
    mHiddenMarks.clear();
    // A figure that left facial mode meanwhile keeps its marks put away as the mode left them.
    pel::Object* edited = mHitObj.get();
    if (edited != nullptr && !IsFacialFigure(edited)) {
        const pel::Object* root = ItemRootUtility::GetMyRoot(edited);
        const auto* key = root != nullptr ? root->getComponent<CsModelKeyObject>() : nullptr;
        if (CsGuideSwitch* facial = key != nullptr ? key->GetCsFacialGuideManager() : nullptr) {
            facial->GuideOff();
        }
    }
    mHitObj = nullptr;
    if (pel::Object* panel = CanvasBlendShapeModelIn.get()) {
        // The panel is detached from the figure, so it does not stay in that hierarchy while
        // hidden, and then gets its starting scale back.
        panel->setParent(nullptr);
        panel->transform().setLocalScale(mBackupSca);
        panel->setActive(false);
    }
    mProgress = WAIT;
}

void CsBlendSPManagerController::ShowTexts() const {
    const CsFaicialBlendShapeControl* mark = Edited();
    if (mark == nullptr) {
        return;
    }
    if (pel::ui::Text* now = TxtBlendShapeIndexNow.get()) {
        // Selections count from 0 but are shown from 1: selection 0 of 5 reads as 1 with a maximum
        // of 5.
        now->setText(std::to_string(mark->GetBlendShapeIndexNow() + 1));
    }
    if (pel::ui::Text* max = TxtBlendShapeIndexMax.get()) {
        max->setText(std::to_string(mark->GetBlendShapeIndexMax()));
    }
    if (pel::ui::Text* value = TxtBlendShapeValueNow.get()) {
        value->setText(FormatPoseFloat(mark->GetBlendShapeValueNow()));
    }
}

// Resets to scale 1 rather than to a saved value, so the images are expected to have a local scale
// of 1 at rest.
void CsBlendSPManagerController::Unhover(pel::Ref<pel::Object>& image) {
    if (pel::Object* live = image.get()) {
        live->transform().setLocalScale(pel::Vec3{1});
    }
}

}  // namespace pel::app
