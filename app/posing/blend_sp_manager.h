#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// A swipe editor's view of a face mesh (on its skinned mesh renderer): blend shapes in groups,
// one shape of the selected group shown at a time, each group remembering its last choice.
class BlendSPManager : public pel::Component {
public:
    static constexpr float max_blend = 100.0f;
    static constexpr float min_blend = 0.0f;

    struct Group {
        std::string groupName;
        int groupSize = 0;
        // The shape and weight last chosen; x is -1 while the group was never chosen.
        pel::Vec2 lastSelected{-1, 0};
    };
    struct blend {
        int group = 0;
        bool flag = false;
    };

    void changeUp() { Change(1); }
    void changeDown() { Change(-1); }
    void valueUp() { Value(spd); }
    void valueDown() { Value(-spd); }
    void MaxValue() { SetValue(max_blend); }
    void MinValue() { SetValue(min_blend); }
    // On a group change: the group's last choice, or its first shape at weight 0.
    void resetI();
    // Position (from 1) of shape i within the selected group, and the group's size.
    int PositionInGroup() const;
    int SelectedGroupSize() const;

    void onStart() override;

    std::vector<Group> group;
    std::vector<blend> bl;
    int i = 0;
    float nowBlendSpValue = 100;
    float spd = 1;
    int range = 0;
    int max = -1;
    int selectGroup = 1;

private:
    pel::render::SkinnedMeshRenderer* Face() const;
    bool InGroup(int shape, int groupIndex) const;
    // Every shape of the selected shape's group to 0.
    void ClearGroup(int groupIndex);
    void Change(int direction);
    void Value(float change);
    void SetValue(float value);
    void Remember();
};

// On a swipe editor's collider: the mesh and the group it selects.
class GroupController : public pel::Component {
public:
    pel::Ref<pel::Object> BlendSPObj;
    int groupNo = 0;
};

// The swipe editor: while the main camera looks at a group collider of a figure in facial mode,
// vertical swipes on the right half step the group's shapes, on the left half its weight.
// Content starts it with useBlendShape; nothing in the app does.
class BlendSPManagerController : public pel::Component {
public:
    static constexpr float cCentreBand = 64.0f;
    static constexpr float cSnapPixels = 100.0f;

    void useBlendShape() { mActive = true; }
    void onUpdate() override;

    pel::Ref<pel::Object> m_canvas;
    pel::Ref<pel::Object> CanvasBlendShapeScreen;
    pel::Ref<pel::ui::Text> TxtLeftNow;
    pel::Ref<pel::ui::Text> TxtLeftMax;
    pel::Ref<pel::ui::Text> TxtRight;
    float dis = 10;
    float Insensitivity = 80;
    float InsensitivityA = 40;

private:
    void HidePanels();
    void Dispatch(BlendSPManager& manager);

    bool mActive = false;
    float mRightSum = 0;
    float mLeftSum = 0;
};

}  // namespace pel::app
