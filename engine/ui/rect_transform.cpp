#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/ui_system.h"

namespace pel {

Result<void> FieldTraits<ui::detail::AnchoredPosition>::read(ui::detail::AnchoredPosition& out,
                                                             const nlohmann::json& value,
                                                             LoadContext&) {
    out = {};
    return detail::readFloats(&out.value.x, 2, value);
}

}  // namespace pel

namespace pel::ui {

Vec2 RectTransform::anchorReference(const Rect& parent) const {
    return parent.min + parent.size * (mAnchorMin + (mAnchorMax - mAnchorMin) * mPivot);
}

Vec2 RectTransform::anchoredPosition() const {
    Vec2 local = Vec2(transform().localPosition());
    if (mPosition.hasApplied && local != mPosition.applied) {
        return local - anchorReference(parentRect());
    }
    return mPosition.value;
}

void RectTransform::sync(bool withParents) const {
    if (withParents) {
        std::vector<const RectTransform*> chain;
        for (const RectTransform* r = parentRectTransform(); r != nullptr;
             r = r->parentRectTransform()) {
            chain.push_back(r);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            (*it)->sync(false);
        }
    }
    Transform& t = transform();
    Vec3 local = t.localPosition();
    Vec2 reference = anchorReference(parentRect());
    if (mPosition.hasApplied && Vec2(local) != mPosition.applied) {
        mPosition.value = Vec2(local) - reference;
    }
    Vec2 target = reference + mPosition.value;
    if (!mPosition.hasApplied || Vec2(local) != target) {
        t.setLocalPosition(Vec3(target, local.z));
    }
    mPosition.applied = target;
    mPosition.hasApplied = true;
}

void RectTransform::onCreate() {
    transform().setListener(this);
    layoutChanged();
}

void RectTransform::onDestroy() {
    // A destroyed object's parent heard of it already.
    if (!object().isDestroyed()) {
        layoutChanged();
    }
    if (transform().listener() == this) {
        transform().setListener(nullptr);
    }
}

void RectTransform::localValuesChanged() {
    if (!mPosition.hasApplied || Vec2(transform().localPosition()) != mPosition.applied) {
        layoutChanged();
    }
}

void RectTransform::hierarchyChanged() {
    layoutChanged();
}

void RectTransform::layoutChanged() const {
    // Before it is first created (an inactive or dormant object) nothing of it is laid out;
    // its creation is a change.
    if (transform().listener() != this) {
        return;
    }
    if (UiSystem* ui = world().findService<UiSystem>()) {
        ui->layoutChanged(object());
    }
}

void RectTransform::setLayout(Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta) {
    // Take in any direct move first, so it is kept in the new anchoring.
    sync();
    const bool changed = anchorMin != mAnchorMin || anchorMax != mAnchorMax || pivot != mPivot ||
                         sizeDelta != mSizeDelta;
    mAnchorMin = anchorMin;
    mAnchorMax = anchorMax;
    mPivot = pivot;
    mSizeDelta = sizeDelta;
    sync();
    if (changed) {
        layoutChanged();
    }
}

void RectTransform::setAnchorMin(Vec2 anchor) {
    setLayout(anchor, mAnchorMax, mPivot, mSizeDelta);
}

void RectTransform::setAnchorMax(Vec2 anchor) {
    setLayout(mAnchorMin, anchor, mPivot, mSizeDelta);
}

void RectTransform::setAnchors(Vec2 min, Vec2 max) {
    setLayout(min, max, mPivot, mSizeDelta);
}

void RectTransform::setPivot(Vec2 pivot) {
    setLayout(mAnchorMin, mAnchorMax, pivot, mSizeDelta);
}

void RectTransform::setSizeDelta(Vec2 sizeDelta) {
    setLayout(mAnchorMin, mAnchorMax, mPivot, sizeDelta);
}

void RectTransform::setAnchoredPosition(Vec2 position) {
    sync();
    const bool changed = position != mPosition.value;
    mPosition.value = position;
    sync();
    if (changed) {
        layoutChanged();
    }
}

void RectTransform::setSizeWithCurrentAnchors(int axis, float size) {
    Vec2 sizeDelta = mSizeDelta;
    sizeDelta[axis] = size - parentRect().size[axis] * (mAnchorMax[axis] - mAnchorMin[axis]);
    setSizeDelta(sizeDelta);
}

void RectTransform::setInsetFromParentEdge(Edge edge, float inset, std::optional<float> size) {
    int axis = edge == Edge::Top || edge == Edge::Bottom ? 1 : 0;
    bool fromEnd = edge == Edge::Top || edge == Edge::Right;
    Vec2 anchorMin = mAnchorMin;
    Vec2 anchorMax = mAnchorMax;
    anchorMin[axis] = anchorMax[axis] = fromEnd ? 1.0f : 0.0f;
    Vec2 sizeDelta = mSizeDelta;
    if (size) {
        sizeDelta[axis] = *size;
    }
    setLayout(anchorMin, anchorMax, mPivot, sizeDelta);
    Vec2 position = mPosition.value;
    float extent = sizeDelta[axis];
    position[axis] = fromEnd ? -inset - extent * (1 - mPivot[axis]) : inset + extent * mPivot[axis];
    setAnchoredPosition(position);
}

RectTransform* RectTransform::parentRectTransform() const {
    Object* parent = object().parent();
    return parent != nullptr ? parent->getComponent<RectTransform>() : nullptr;
}

Rect RectTransform::parentRect() const {
    const RectTransform* parent = parentRectTransform();
    return parent != nullptr ? parent->rect() : Rect{};
}

Rect RectTransform::rect() const {
    Vec2 size = parentRect().size * (mAnchorMax - mAnchorMin) + mSizeDelta;
    return Rect{-mPivot * size, size};
}

std::array<Vec3, 4> RectTransform::worldCorners() const {
    sync(true);
    Rect r = rect();
    const Transform& t = transform();
    return {t.transformPoint(Vec3(r.min, 0)), t.transformPoint(Vec3(r.min.x, r.max().y, 0)),
            t.transformPoint(Vec3(r.max(), 0)), t.transformPoint(Vec3(r.max().x, r.min.y, 0))};
}

Rect RectTransform::screenRect() const {
    std::array<Vec3, 4> corners = worldCorners();
    Vec2 low = Vec2(corners[0]);
    Vec2 high = low;
    for (const Vec3& c : corners) {
        low = glm::min(low, Vec2(c));
        high = glm::max(high, Vec2(c));
    }
    return Rect{low, high - low};
}

std::optional<Vec2> RectTransform::rayToLocal(const Ray& ray, bool bothWays) const {
    sync(true);
    const Mat4& toWorld = transform().localToWorld();
    if (std::abs(glm::determinant(Mat3(toWorld))) < 1e-12f) {
        return std::nullopt;
    }
    Mat4 toLocal = glm::inverse(toWorld);
    Vec3 origin = Vec3(toLocal * Vec4(ray.origin, 1));
    Vec3 direction = Vec3(toLocal * Vec4(ray.direction, 0));
    if (std::abs(direction.z) < 1e-9f) {
        return std::nullopt;
    }
    float distance = -origin.z / direction.z;
    if (!bothWays && distance < 0) {
        return std::nullopt;
    }
    return Vec2(origin + direction * distance);
}

RectTransform& rectTransformOf(Object& object) {
    if (RectTransform* existing = object.getComponent<RectTransform>()) {
        return *existing;
    }
    return *object.addComponent<RectTransform>();
}

}  // namespace pel::ui
