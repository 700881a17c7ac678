#pragma once

#include <array>
#include <optional>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/transform.h"
#include "engine/math/math.h"
#include "engine/ui/ui_types.h"

namespace pel::ui {

namespace detail {
// The anchored position together with what was last written to the transform, so that copies
// carry the whole state and moves made on the transform directly are noticed.
struct AnchoredPosition {
    Vec2 value{0};
    Vec2 applied{0};
    bool hasApplied = false;
};
}  // namespace detail

// The rectangle of a UI object inside its parent's rectangle.
//
// Anchors (0..1 in the parent's rectangle) say where the corners are tied to; the size delta
// is the size beyond the anchors' span; the pivot (0..1 in the own rectangle) is the point the
// object's transform sits on; the anchored position is the pivot's offset from the anchors'
// reference point. The object's transform carries the result: its local x and y are kept in
// line with the anchored position (z is left alone), and a move made on the transform directly
// becomes the new anchored position. When the object is first laid out, the anchored position
// wins over the transform's x and y. Its setters, direct moves and changes of the object's place
// in the tree tell the UI system, which lays out again only the canvases that changed.
class RectTransform : public Component, private TransformListener {
public:
    enum class Edge { Left, Right, Top, Bottom };

    Vec2 anchorMin() const { return mAnchorMin; }
    Vec2 anchorMax() const { return mAnchorMax; }
    Vec2 pivot() const { return mPivot; }
    Vec2 sizeDelta() const { return mSizeDelta; }
    Vec2 anchoredPosition() const;
    void setAnchorMin(Vec2 anchor);
    void setAnchorMax(Vec2 anchor);
    void setAnchors(Vec2 min, Vec2 max);
    void setPivot(Vec2 pivot);
    void setSizeDelta(Vec2 sizeDelta);
    void setAnchoredPosition(Vec2 position);
    // Size on one axis (0 x, 1 y), keeping the anchors.
    void setSizeWithCurrentAnchors(int axis, float size);
    // Ties the rectangle to one edge of the parent's at a distance `inset`, with the given size
    // along that axis (or its own when none is given).
    void setInsetFromParentEdge(Edge edge, float inset, std::optional<float> size = std::nullopt);

    // The rectangle in the object's own units, relative to its pivot.
    Rect rect() const;
    // The parent's rectangle (empty for an object whose parent has no RectTransform).
    Rect parentRect() const;
    RectTransform* parentRectTransform() const;

    // Corners in world space: lower left, upper left, upper right, lower right.
    std::array<Vec3, 4> worldCorners() const;
    // The bounds of the corners' x and y. On a screen-space canvas these are screen pixels
    // from the bottom left.
    Rect screenRect() const;
    // Where a world ray meets this object's plane, in rectangle units relative to the pivot.
    // `bothWays` accepts points behind the ray's origin. None for a ray along the plane or a
    // zero-scaled object.
    std::optional<Vec2> rayToLocal(const Ray& ray, bool bothWays) const;

    // Brings the transform in line with the anchored position (after the parent's rectangle
    // changed) and adopts direct moves of the transform. Ancestors first when `withParents`.
    void sync(bool withParents = false) const;

    void onCreate() override;
    void onDestroy() override;

private:
    friend void registerUiComponents();
    void setLayout(Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta);
    Vec2 anchorReference(const Rect& parent) const;
    // A move that sync has not made yet, or a new place in the tree, is laid out again.
    void localValuesChanged() override;
    void hierarchyChanged() override;
    void layoutChanged() const;

    Vec2 mAnchorMin{0.5f};
    Vec2 mAnchorMax{0.5f};
    Vec2 mPivot{0.5f};
    Vec2 mSizeDelta{100};
    mutable detail::AnchoredPosition mPosition;
};

// The object's RectTransform, added when it has none.
RectTransform& rectTransformOf(Object& object);

}  // namespace pel::ui

namespace pel {

// Written as [x, y].
template <>
struct FieldTraits<ui::detail::AnchoredPosition> : PlainCopy<ui::detail::AnchoredPosition> {
    static Result<void> read(ui::detail::AnchoredPosition& out, const nlohmann::json& value,
                             LoadContext& context);
};

}  // namespace pel
