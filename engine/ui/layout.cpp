#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace pel::ui {

namespace {

const LayoutElement* layoutElementOf(const Object& object) {
    for (LayoutElement* e : object.getComponents<LayoutElement>()) {
        if (e->enabled()) {
            return e;
        }
    }
    return nullptr;
}

const LayoutGroup* layoutGroupOf(const Object& object) {
    for (LayoutGroup* g : object.getComponents<LayoutGroup>()) {
        if (g->enabled()) {
            return g;
        }
    }
    return nullptr;
}

// A child's own sizes: its layout element's where set, else its own layout group's.
float childLayoutSize(const RectTransform& child, int axis,
                      float (LayoutElement::*element)(int) const,
                      float (LayoutGroup::*group)(int) const) {
    if (const LayoutElement* e = layoutElementOf(child.object())) {
        float value = (e->*element)(axis);
        if (value >= 0) {
            return value;
        }
    }
    if (const LayoutGroup* g = layoutGroupOf(child.object())) {
        return (g->*group)(axis);
    }
    return 0;
}

}  // namespace

// ---- settings ----

namespace {

// Sets a field that layout reads; a change on an active object is laid out in the next pass.
template <class V>
void changeLayoutField(Component& owner, V& field, V value) {
    if (field == value) {
        return;
    }
    field = value;
    noteLayoutChange(owner);
}

}  // namespace

void LayoutElement::setIgnoreLayout(bool ignore) {
    changeLayoutField(*this, mIgnoreLayout, ignore);
}
void LayoutElement::setMinSize(Vec2 size) {
    changeLayoutField(*this, mMinSize, size);
}
void LayoutElement::setPreferredSize(Vec2 size) {
    changeLayoutField(*this, mPreferredSize, size);
}
void LayoutElement::setFlexibleSize(Vec2 size) {
    changeLayoutField(*this, mFlexibleSize, size);
}
void LayoutElement::onEnable() {
    noteLayoutChange(*this);
}
void LayoutElement::onDisable() {
    noteLayoutChange(*this);
}

void LayoutGroup::setPadding(Vec4 padding) {
    changeLayoutField(*this, mPadding, padding);
}
void LayoutGroup::setChildAlignment(TextAnchor alignment) {
    changeLayoutField(*this, mChildAlignment, alignment);
}
void LayoutGroup::onEnable() {
    noteLayoutChange(*this);
}
void LayoutGroup::onDisable() {
    noteLayoutChange(*this);
}

void HorizontalOrVerticalLayoutGroup::setSpacing(float spacing) {
    changeLayoutField(*this, mSpacing, spacing);
}
void HorizontalOrVerticalLayoutGroup::setChildControlSize(int axis, bool control) {
    changeLayoutField(*this, axis == 0 ? mControlWidth : mControlHeight, control);
}
void HorizontalOrVerticalLayoutGroup::setChildForceExpand(int axis, bool expand) {
    changeLayoutField(*this, axis == 0 ? mExpandWidth : mExpandHeight, expand);
}

void GridLayoutGroup::setCellSize(Vec2 size) {
    changeLayoutField(*this, mCellSize, size);
}
void GridLayoutGroup::setSpacing(Vec2 spacing) {
    changeLayoutField(*this, mSpacing, spacing);
}
void GridLayoutGroup::setStartCorner(Corner corner) {
    changeLayoutField(*this, mStartCorner, corner);
}
void GridLayoutGroup::setStartAxis(Axis axis) {
    changeLayoutField(*this, mStartAxis, axis);
}
void GridLayoutGroup::setConstraint(Constraint constraint) {
    changeLayoutField(*this, mConstraint, constraint);
}
void GridLayoutGroup::setConstraintCount(int count) {
    changeLayoutField(*this, mConstraintCount, count < 1 ? 1 : count);
}

// ---- shared ----

std::vector<RectTransform*> LayoutGroup::layoutChildren() const {
    std::vector<RectTransform*> result;
    for (const auto& child : object().children()) {
        if (!child->activeInHierarchy()) {
            continue;
        }
        RectTransform* rect = child->getComponent<RectTransform>();
        const LayoutElement* element = layoutElementOf(*child);
        if (rect != nullptr && (element == nullptr || !element->ignoreLayout())) {
            result.push_back(rect);
        }
    }
    return result;
}

RectTransform& LayoutGroup::rectTransform() const {
    return rectTransformOf(object());
}

float LayoutGroup::paddingOnAxis(int axis) const {
    return axis == 0 ? mPadding.x + mPadding.y : mPadding.z + mPadding.w;
}

float LayoutGroup::startOffset(int axis, float contentSize) const {
    float available = rectTransform().rect().size[axis];
    float surplus = available - (contentSize + paddingOnAxis(axis));
    float alignment =
        axis == 0 ? horizontalAlignment(mChildAlignment) : verticalAlignment(mChildAlignment);
    return (axis == 0 ? mPadding.x : mPadding.z) + surplus * alignment;
}

// ---- rows and columns ----

HorizontalOrVerticalLayoutGroup::Sizes HorizontalOrVerticalLayoutGroup::childSizes(
    const RectTransform& child, int axis) const {
    Sizes s;
    if (!childControlsSize(axis)) {
        s.min = s.preferred = child.sizeDelta()[axis];
    } else {
        s.min = childLayoutSize(child, axis, &LayoutElement::minSize, &LayoutGroup::minSize);
        s.preferred = std::max(s.min, childLayoutSize(child, axis, &LayoutElement::preferredSize,
                                                      &LayoutGroup::preferredSize));
        s.flexible =
            childLayoutSize(child, axis, &LayoutElement::flexibleSize, &LayoutGroup::flexibleSize);
    }
    if (childForceExpand(axis)) {
        s.flexible = std::max(s.flexible, 1.0f);
    }
    return s;
}

HorizontalOrVerticalLayoutGroup::Sizes HorizontalOrVerticalLayoutGroup::totals(int axis) const {
    float padding = paddingOnAxis(axis);
    Sizes total{padding, padding, 0};
    bool across = mVertical != (axis == 1);
    std::vector<RectTransform*> children = layoutChildren();
    for (const RectTransform* child : children) {
        Sizes s = childSizes(*child, axis);
        if (across) {
            total.min = std::max(total.min, s.min + padding);
            total.preferred = std::max(total.preferred, s.preferred + padding);
            total.flexible = std::max(total.flexible, s.flexible);
        } else {
            total.min += s.min + mSpacing;
            total.preferred += s.preferred + mSpacing;
            total.flexible += s.flexible;
        }
    }
    if (!across && !children.empty()) {
        total.min -= mSpacing;
        total.preferred -= mSpacing;
    }
    total.preferred = std::max(total.min, total.preferred);
    return total;
}

void HorizontalOrVerticalLayoutGroup::arrangeAxis(int axis) {
    float size = rectTransform().rect().size[axis];
    bool control = childControlsSize(axis);
    float alignment =
        axis == 0 ? horizontalAlignment(mChildAlignment) : verticalAlignment(mChildAlignment);
    RectTransform::Edge edge = axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top;
    std::vector<RectTransform*> children = layoutChildren();

    auto place = [&](RectTransform& child, float position, float childSize) {
        if (control) {
            child.setInsetFromParentEdge(edge, position, childSize);
        } else {
            float offsetInCell = (childSize - child.sizeDelta()[axis]) * alignment;
            child.setInsetFromParentEdge(edge, position + offsetInCell);
        }
    };

    if (mVertical != (axis == 1)) {
        // Across the flow: each child on its own within the padding.
        float inner = size - paddingOnAxis(axis);
        for (RectTransform* child : children) {
            Sizes s = childSizes(*child, axis);
            float required =
                std::clamp(inner, s.min, std::max(s.min, s.flexible > 0 ? size : s.preferred));
            place(*child, startOffset(axis, required), required);
        }
        return;
    }

    Sizes total = totals(axis);
    float position = axis == 0 ? mPadding.x : mPadding.z;
    float flexibleShare = 0;
    float surplus = size - total.preferred;
    if (surplus > 0) {
        if (total.flexible == 0) {
            position = startOffset(axis, total.preferred - paddingOnAxis(axis));
        } else {
            flexibleShare = surplus / total.flexible;
        }
    }
    float minToPreferred = 0;
    if (total.min != total.preferred) {
        minToPreferred = clamp01((size - total.min) / (total.preferred - total.min));
    }
    for (RectTransform* child : children) {
        Sizes s = childSizes(*child, axis);
        float childSize = lerp(s.min, s.preferred, minToPreferred) + s.flexible * flexibleShare;
        place(*child, position, childSize);
        position += childSize + mSpacing;
    }
}

void HorizontalOrVerticalLayoutGroup::arrange() {
    arrangeAxis(0);
    arrangeAxis(1);
}

// ---- grid ----

int GridLayoutGroup::fittingCells(int axis) const {
    float step = mCellSize[axis] + mSpacing[axis];
    if (step <= 0) {
        return INT_MAX;
    }
    float room = rectTransform().rect().size[axis] - paddingOnAxis(axis) + mSpacing[axis];
    return std::max(1, static_cast<int>(std::floor((room + 0.001f) / step)));
}

float GridLayoutGroup::minSize(int axis) const {
    int n = static_cast<int>(layoutChildren().size());
    int cells = 1;
    if (axis == 0) {
        if (mConstraint == Constraint::FixedColumnCount) {
            cells = mConstraintCount;
        } else if (mConstraint == Constraint::FixedRowCount) {
            cells = static_cast<int>(std::ceil(n / static_cast<float>(mConstraintCount) - 0.001f));
        }
    } else {
        if (mConstraint == Constraint::FixedColumnCount) {
            cells = static_cast<int>(std::ceil(n / static_cast<float>(mConstraintCount) - 0.001f));
        } else if (mConstraint == Constraint::FixedRowCount) {
            cells = mConstraintCount;
        } else {
            cells = static_cast<int>(std::ceil(n / static_cast<float>(fittingCells(0))));
        }
    }
    return paddingOnAxis(axis) + (mCellSize[axis] + mSpacing[axis]) * cells - mSpacing[axis];
}

float GridLayoutGroup::preferredSize(int axis) const {
    if (axis == 0 && mConstraint == Constraint::Flexible) {
        int n = static_cast<int>(layoutChildren().size());
        int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
        return paddingOnAxis(0) + (mCellSize.x + mSpacing.x) * columns - mSpacing.x;
    }
    return minSize(axis);
}

void GridLayoutGroup::arrange() {
    std::vector<RectTransform*> children = layoutChildren();
    int n = static_cast<int>(children.size());
    if (n == 0) {
        return;
    }
    int columns = 1;
    int rows = 1;
    auto ceilDiv = [](int a, int b) { return a / b + (a % b > 0 ? 1 : 0); };
    if (mConstraint == Constraint::FixedColumnCount) {
        columns = mConstraintCount;
        rows = n > columns ? ceilDiv(n, columns) : 1;
    } else if (mConstraint == Constraint::FixedRowCount) {
        rows = mConstraintCount;
        columns = n > rows ? ceilDiv(n, rows) : 1;
    } else {
        columns = fittingCells(0);
        rows = fittingCells(1);
    }
    bool horizontalFirst = mStartAxis == Axis::Horizontal;
    int perLine = horizontalFirst ? columns : rows;
    int usedColumns =
        horizontalFirst ? std::clamp(columns, 1, n) : std::clamp(columns, 1, ceilDiv(n, perLine));
    int usedRows =
        horizontalFirst ? std::clamp(rows, 1, ceilDiv(n, perLine)) : std::clamp(rows, 1, n);
    Vec2 required{usedColumns * mCellSize.x + (usedColumns - 1) * mSpacing.x,
                  usedRows * mCellSize.y + (usedRows - 1) * mSpacing.y};
    Vec2 start{startOffset(0, required.x), startOffset(1, required.y)};
    bool fromRight = static_cast<int>(mStartCorner) % 2 == 1;
    bool fromBottom = static_cast<int>(mStartCorner) / 2 == 1;
    for (int i = 0; i < n; ++i) {
        int column = horizontalFirst ? i % perLine : i / perLine;
        int row = horizontalFirst ? i / perLine : i % perLine;
        if (fromRight) {
            column = usedColumns - 1 - column;
        }
        if (fromBottom) {
            row = usedRows - 1 - row;
        }
        children[i]->setInsetFromParentEdge(
            RectTransform::Edge::Left, start.x + (mCellSize.x + mSpacing.x) * column, mCellSize.x);
        children[i]->setInsetFromParentEdge(
            RectTransform::Edge::Top, start.y + (mCellSize.y + mSpacing.y) * row, mCellSize.y);
    }
}

}  // namespace pel::ui
