/*
 * Lets a user change the blend shapes of a face by looking at it and swiping. BlendSPManager holds
 * the selected shape i, its value and, for each group, the last selection, and writes the weights
 * to the skinned mesh. BlendSPManagerController finds the tagged collider along the camera's view
 * each frame, selects that collider's group on its manager, shows the panels there and turns
 * touches into shape and value steps. onStart must have run first, since until then range does not
 * reflect the face's shape count.
 */
#include "app/posing/blend_sp_manager.h"

#include <algorithm>
#include <cmath>

#include "app/posing/cs_blend_sp_manager_controller.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"

namespace pel::app {

// ---- BlendSPManager ----

pel::render::SkinnedMeshRenderer* BlendSPManager::Face() const {
    return object().getComponent<pel::render::SkinnedMeshRenderer>();
}

void BlendSPManager::onStart() {
    const pel::render::SkinnedMeshRenderer* face = Face();
    range = face != nullptr ? face->blendShapeCount() : 0;
    max = range - 1;
    for (Group& g : group) {
        g.groupSize = 0;
    }
    for (const blend& b : bl) {
        if (b.group >= 0 && b.group < static_cast<int>(group.size())) {
            ++group[static_cast<std::size_t>(b.group)].groupSize;
        }
    }
}

// A shape needs both a place on the mesh and an entry in bl. With 10 shapes and 6 entries, shapes
// 6 to 9 belong to no group.
bool BlendSPManager::InGroup(int shape, int groupIndex) const {
    return shape >= 0 && shape < std::min(range, static_cast<int>(bl.size())) &&
           bl[static_cast<std::size_t>(shape)].group == groupIndex;
}

void BlendSPManager::ClearGroup(int groupIndex) {
    pel::render::SkinnedMeshRenderer* face = Face();
    for (int shape = 0; face != nullptr && shape < range; ++shape) {
        if (InGroup(shape, groupIndex)) {
            face->setBlendShapeWeight(shape, min_blend);
        }
    }
}

// Stores the shape index and its value as the x and y of one vector, which resetI reads back when
// the group is selected again.
void BlendSPManager::Remember() {
    if (selectGroup >= 0 && selectGroup < static_cast<int>(group.size())) {
        group[static_cast<std::size_t>(selectGroup)].lastSelected = {static_cast<float>(i),
                                                                     nowBlendSpValue};
    }
}

void BlendSPManager::Change(int direction) {
    if (range <= 0) {
        return;
    }
    int shape = i;
    for (int tried = 0; tried < range; ++tried) {
        // Adding range before the second remainder keeps the index from going negative: with 5
        // shapes, stepping by -1 from 0 gives 4. The search may come full circle, so a group with
        // a single shape selects that shape again at max_blend, and a group without shapes changes
        // nothing.
        shape = ((shape + direction) % range + range) % range;
        if (InGroup(shape, selectGroup)) {
            ClearGroup(selectGroup);
            i = shape;
            nowBlendSpValue = max_blend;
            Face()->setBlendShapeWeight(i, nowBlendSpValue);
            Remember();
            return;
        }
    }
}

void BlendSPManager::Value(float change) {
    pel::render::SkinnedMeshRenderer* face = Face();
    if (face == nullptr || i < 0 || i >= range) {
        return;
    }
    // The group cleared is that of shape i, which zeroes out its neighbours and i itself to
    // min_blend. The value survives in nowBlendSpValue, so the weight must be written after this
    // step.
    if (i < static_cast<int>(bl.size())) {
        ClearGroup(bl[static_cast<std::size_t>(i)].group);
    }
    nowBlendSpValue = std::clamp(nowBlendSpValue + change, min_blend, max_blend);
    face->setBlendShapeWeight(i, nowBlendSpValue);
    Remember();
}

// Unlike Value, this neither clamps the value nor clears the rest of the group.
void BlendSPManager::SetValue(float value) {
    pel::render::SkinnedMeshRenderer* face = Face();
    if (face == nullptr || i < 0 || i >= range) {
        return;
    }
    nowBlendSpValue = value;
    face->setBlendShapeWeight(i, value);
    Remember();
}

// Changes only the selection and the remembered value; the weights on the face stay as they are. A
// negative x in lastSelected means that nothing has been chosen in the group yet, and then its
// first shape is taken at min_blend.
void BlendSPManager::resetI() {
    if (selectGroup < 0 || selectGroup >= static_cast<int>(group.size())) {
        return;
    }
    const pel::Vec2 last = group[static_cast<std::size_t>(selectGroup)].lastSelected;
    if (last.x >= 0) {
        i = static_cast<int>(last.x);
        nowBlendSpValue = last.y;
        return;
    }
    for (int shape = 0; shape < range; ++shape) {
        if (InGroup(shape, selectGroup)) {
            i = shape;
            break;
        }
    }
    nowBlendSpValue = min_blend;
}

// The count starts at 1 for display: in a group of shapes 2, 5 and 7, selecting 5 gives 2.
int BlendSPManager::PositionInGroup() const {
    int position = 0;
    for (int shape = 0; shape <= i && shape < range; ++shape) {
        position += InGroup(shape, selectGroup) ? 1 : 0;
    }
    return position;
}

int BlendSPManager::SelectedGroupSize() const {
    return selectGroup >= 0 && selectGroup < static_cast<int>(group.size())
               ? group[static_cast<std::size_t>(selectGroup)].groupSize
               : 0;
}

// ---- BlendSPManagerController ----

void BlendSPManagerController::HidePanels() {
    for (const auto* panel : {&m_canvas, &CanvasBlendShapeScreen}) {
        if (pel::Object* live = panel->get()) {
            // onUpdate hangs m_canvas under the collider being looked at, so it is detached here
            // before it is switched off.
            live->setParent(nullptr);
            live->setActive(false);
        }
    }
}

void BlendSPManagerController::onUpdate() {
    if (!mActive) {
        return;
    }
    const pel::render::Camera* camera = pel::render::Camera::main(world());
    if (camera == nullptr) {
        return;
    }
    const pel::Transform& eye = camera->object().transform();
    pel::Object* hitObject = nullptr;
    // Hits without the tag are passed over, so other colliders in front of the face do not block
    // the selection.
    for (const auto& hit : world().service<pel::physics::Physics>().raycastAll(
             {eye.position(), eye.forward()}, dis)) {
        pel::Object* o = hit.object();
        if (o != nullptr && o->compareTag(CsBlendSPManagerController::cTagBlendSPCollider)) {
            hitObject = o;
            break;
        }
    }
    if (hitObject == nullptr) {
        HidePanels();
        return;
    }
    const auto* selector = hitObject->getComponent<GroupController>();
    const pel::Object* holder = selector != nullptr ? selector->BlendSPObj.get() : nullptr;
    auto* manager = holder != nullptr ? holder->getComponent<BlendSPManager>() : nullptr;
    if (!IsFacialFigure(hitObject) || manager == nullptr) {
        return;
    }
    // Restoring only on a change of group keeps the current selection steady while the user goes
    // on looking at the same collider.
    if (manager->selectGroup != selector->groupNo) {
        manager->selectGroup = selector->groupNo;
        manager->resetI();
    }
    if (pel::Object* panel = m_canvas.get()) {
        panel->setParent(hitObject, false);
        panel->transform().setLocalPosition(pel::Vec3{0});
        panel->transform().setLocalEulerAngles({0, 180, 0});
        panel->setActive(true);
    }
    if (pel::Object* screen = CanvasBlendShapeScreen.get()) {
        screen->setActive(true);
    }
    // Touches are handled before the texts are filled in, so the numbers shown already include
    // this frame's steps.
    Dispatch(*manager);
    if (pel::ui::Text* now = TxtLeftNow.get()) {
        now->setText(std::to_string(manager->PositionInGroup()));
    }
    if (pel::ui::Text* size = TxtLeftMax.get()) {
        size->setText(std::to_string(manager->SelectedGroupSize()));
    }
    if (pel::ui::Text* value = TxtRight.get()) {
        value->setText(std::to_string(static_cast<int>(manager->nowBlendSpValue)));
    }
}

void BlendSPManagerController::Dispatch(BlendSPManager& manager) {
    auto& input = world().service<pel::input::Input>();
    const float middle = input.screenSize().x * 0.5f;
    int right = 0;
    int left = 0;
    for (const auto& touch : input.touches()) {
        (touch.position.x > middle ? right : left) += 1;
    }
    // One finger on each half is allowed, but two on the same half suspend the swipes on both
    // halves. Ended touches are still handled.
    const bool crowded = right > 1 || left > 1;
    for (const auto& touch : input.touches()) {
        if (touch.phase == pel::input::TouchPhase::Ended) {
            // Lifting any finger drops the unfinished distance of both halves, so the next swipe
            // starts from zero.
            mRightSum = 0;
            mLeftSum = 0;
            continue;
        }
        if (crowded || touch.phase != pel::input::TouchPhase::Moved ||
            std::abs(touch.position.x - middle) <= cCentreBand) {
            continue;
        }
        const pel::Vec2 move = touch.deltaPosition;
        // Content may set no distance at all: a step needs some swipe.
        if (touch.position.x > middle) {
            pel::log::info("右 ({}, {})", move.x, move.y);
            const float step = std::max(1.0f, Insensitivity);
            // The sum carries over between frames and each full step is taken out of it: with a
            // step of 10, moves of 4, 4 and 5 make 13, which gives one changeUp and leaves 3. A
            // step of zero would never end this loop, hence the minimum of 1.
            for (mRightSum += move.y; mRightSum >= step; mRightSum -= step) {
                manager.changeUp();
            }
            for (; mRightSum <= -step; mRightSum += step) {
                manager.changeDown();
            }
            continue;
        }
        pel::log::info("左 ({}, {})", move.x, move.y);
        // A sideways move beyond cSnapPixels in a single touch update jumps to an end value. The
        // vertical part of the same move is still added below and may step the value away from it
        // again.
        if (move.x > cSnapPixels) {
            manager.MaxValue();
        } else if (move.x < -cSnapPixels) {
            manager.MinValue();
        }
        const float step = std::max(1.0f, InsensitivityA);
        for (mLeftSum += move.y; mLeftSum >= step; mLeftSum -= step) {
            manager.valueUp();
        }
        for (; mLeftSum <= -step; mLeftSum += step) {
            manager.valueDown();
        }
    }
}

}  // namespace pel::app
