#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/ui_types.h"

namespace pel::ui {

class RectTransform;

// Sizes a child asks of the layout group above it; negative values are unset.
class LayoutElement : public Component {
public:
    bool ignoreLayout() const { return mIgnoreLayout; }
    void setIgnoreLayout(bool ignore);
    // Axis 0 width, 1 height.
    float minSize(int axis) const { return mMinSize[axis]; }
    float preferredSize(int axis) const { return mPreferredSize[axis]; }
    float flexibleSize(int axis) const { return mFlexibleSize[axis]; }
    void setMinSize(Vec2 size);
    void setPreferredSize(Vec2 size);
    void setFlexibleSize(Vec2 size);

    void onEnable() override;
    void onDisable() override;

private:
    friend void registerUiComponents();
    bool mIgnoreLayout = false;
    Vec2 mMinSize{-1};
    Vec2 mPreferredSize{-1};
    Vec2 mFlexibleSize{-1};
};

// Places the active children of its object (those with a RectTransform and not ignoring
// layout). Children it places are tied to the upper-left corner of the group's rectangle.
// The UI system arranges groups top-down in each layout pass of a canvas that changed; every
// setter of a group or an element tells it of the change.
class LayoutGroup : public Component {
public:
    // Left, right, top, bottom.
    Vec4 padding() const { return mPadding; }
    void setPadding(Vec4 padding);
    TextAnchor childAlignment() const { return mChildAlignment; }
    void setChildAlignment(TextAnchor alignment);

    void onEnable() override;
    void onDisable() override;

    // What the group needs on an axis (0 width, 1 height) for its children.
    virtual float minSize(int axis) const = 0;
    virtual float preferredSize(int axis) const = 0;
    virtual float flexibleSize(int axis) const = 0;
    virtual void arrange() = 0;

    std::vector<RectTransform*> layoutChildren() const;
    RectTransform& rectTransform() const;

protected:
    friend void registerUiComponents();
    float paddingOnAxis(int axis) const;
    // Offset from the leading edge (left or top) for content of this size.
    float startOffset(int axis, float contentSize) const;

    Vec4 mPadding{0};
    TextAnchor mChildAlignment = TextAnchor::UpperLeft;
};

// A row (horizontal) or a column (vertical) with spacing between the children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing() const { return mSpacing; }
    void setSpacing(float spacing);
    // Per axis (0 width, 1 height): whether the group sets the children's sizes, and whether
    // children share out spare room.
    bool childControlsSize(int axis) const { return axis == 0 ? mControlWidth : mControlHeight; }
    void setChildControlSize(int axis, bool control);
    bool childForceExpand(int axis) const { return axis == 0 ? mExpandWidth : mExpandHeight; }
    void setChildForceExpand(int axis, bool expand);

    float minSize(int axis) const override { return totals(axis).min; }
    float preferredSize(int axis) const override { return totals(axis).preferred; }
    float flexibleSize(int axis) const override { return totals(axis).flexible; }
    void arrange() override;

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : mVertical(vertical) {}

private:
    friend void registerUiComponents();
    struct Sizes {
        float min = 0;
        float preferred = 0;
        float flexible = 0;
    };
    Sizes childSizes(const RectTransform& child, int axis) const;
    Sizes totals(int axis) const;
    void arrangeAxis(int axis);

    bool mVertical;
    float mSpacing = 0;
    bool mControlWidth = false;
    bool mControlHeight = false;
    bool mExpandWidth = true;
    bool mExpandHeight = true;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
};

// Cells of one size in rows or columns.
class GridLayoutGroup : public LayoutGroup {
public:
    enum class Corner : int { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis : int { Horizontal = 0, Vertical = 1 };
    enum class Constraint : int { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    Vec2 cellSize() const { return mCellSize; }
    void setCellSize(Vec2 size);
    Vec2 spacing() const { return mSpacing; }
    void setSpacing(Vec2 spacing);
    Corner startCorner() const { return mStartCorner; }
    void setStartCorner(Corner corner);
    Axis startAxis() const { return mStartAxis; }
    void setStartAxis(Axis axis);
    Constraint constraint() const { return mConstraint; }
    void setConstraint(Constraint constraint);
    int constraintCount() const { return mConstraintCount; }
    void setConstraintCount(int count);

    float minSize(int axis) const override;
    float preferredSize(int axis) const override;
    float flexibleSize(int) const override { return 0; }
    void arrange() override;

private:
    friend void registerUiComponents();
    // Cells that fit across the rectangle on an axis (at least one).
    int fittingCells(int axis) const;

    Vec2 mCellSize{100};
    Vec2 mSpacing{0};
    Corner mStartCorner = Corner::UpperLeft;
    Axis mStartAxis = Axis::Horizontal;
    Constraint mConstraint = Constraint::Flexible;
    int mConstraintCount = 2;
};

}  // namespace pel::ui
