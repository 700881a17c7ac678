#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace pel::ui {

namespace {

Canvas* enabledCanvasOn(const Object& object) {
    for (const auto& component : object.components()) {
        Canvas* c = componentCast<Canvas>(*component);
        if (c != nullptr && !c->isDestroyed() && c->enabled()) {
            return c;
        }
    }
    return nullptr;
}

// Folds the enabled groups from the object upwards, stopping after a group that ignores its
// parents.
template <class Fold>
void visitGroups(const Object& object, Fold&& fold) {
    for (const Object* o = &object; o != nullptr; o = o->parent()) {
        bool stop = false;
        for (CanvasGroup* g : o->getComponents<CanvasGroup>()) {
            if (g->enabled()) {
                fold(*g);
                stop = stop || g->ignoreParentGroups();
            }
        }
        if (stop) {
            return;
        }
    }
}

void collectGraphics(const Object& object, bool isCanvasObject, std::vector<Graphic*>& out) {
    if (!object.activeInHierarchy()) {
        return;
    }
    if (!isCanvasObject) {
        if (Canvas* nested = enabledCanvasOn(object);
            nested != nullptr && nested->sortsOnItsOwn()) {
            return;
        }
    }
    for (Graphic* g : object.getComponents<Graphic>()) {
        if (g->enabled()) {
            out.push_back(g);
        }
    }
    for (const auto& child : object.children()) {
        collectGraphics(*child, false, out);
    }
}

}  // namespace

Canvas* canvasOf(const Object& object) {
    for (const Object* o = &object; o != nullptr; o = o->parent()) {
        if (Canvas* c = enabledCanvasOn(*o)) {
            return c;
        }
    }
    return nullptr;
}

float groupAlpha(const Object& object) {
    float alpha = 1;
    visitGroups(object, [&](const CanvasGroup& g) { alpha *= g.alpha(); });
    return alpha;
}

bool groupsAllowInteraction(const Object& object) {
    bool allowed = true;
    visitGroups(object, [&](const CanvasGroup& g) { allowed = allowed && g.interactable(); });
    return allowed;
}

bool groupsBlockRaycasts(const Object& object) {
    bool blocks = true;
    visitGroups(object, [&](const CanvasGroup& g) { blocks = blocks && g.blocksRaycasts(); });
    return blocks;
}

// ---- canvas ----

bool Canvas::isRootCanvas() const {
    Object* parent = object().parent();
    return parent == nullptr || canvasOf(*parent) == nullptr;
}

Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    while (!root->isRootCanvas()) {
        root = canvasOf(*root->object().parent());
    }
    return root;
}

bool Canvas::sortsOnItsOwn() const {
    return mOverrideSorting || isRootCanvas();
}

RectTransform& Canvas::rectTransform() const {
    return rectTransformOf(object());
}

std::vector<Graphic*> Canvas::graphics() const {
    std::vector<Graphic*> result;
    collectGraphics(object(), true, result);
    return result;
}

void Canvas::onCreate() {
    rectTransformOf(object());
}

void Canvas::onEnable() {
    UiSystem& ui = world().service<UiSystem>();
    ui.addCanvas(*this);
    // Which canvas is the root of the tree may have changed.
    ui.layoutChanged(object());
}

void Canvas::onDisable() {
    if (UiSystem* ui = world().findService<UiSystem>()) {
        ui->removeCanvas(*this);
        ui->layoutChanged(object());
    }
}

float Canvas::scaleFactorFor(Vec2 screenSize) const {
    if (mRenderMode != RenderMode::ScreenSpace) {
        return 1;
    }
    const CanvasScaler* scaler = object().getComponent<CanvasScaler>();
    float scale = scaler != nullptr && scaler->enabled() ? scaler->scaleFor(screenSize) : 1.0f;
    return scale > 0 ? scale : 1.0f;
}

void Canvas::fitToScreen(Vec2 screenSize) {
    mScaleFactor = scaleFactorFor(screenSize);
    RectTransform& rect = rectTransform();
    // Each layout pass fits every screen-space root canvas: only what differs is written, so
    // a canvas that is still fitted stays unchanged and is not laid out again.
    if (rect.anchorMin() != Vec2{0} || rect.anchorMax() != Vec2{0}) {
        rect.setAnchors(Vec2{0}, Vec2{0});
    }
    if (rect.pivot() != Vec2{0.5f}) {
        rect.setPivot(Vec2{0.5f});
    }
    if (rect.sizeDelta() != screenSize / mScaleFactor) {
        rect.setSizeDelta(screenSize / mScaleFactor);
    }
    Transform& t = transform();
    if (t.position() != Vec3(screenSize * 0.5f, 0)) {
        t.setPosition(Vec3(screenSize * 0.5f, 0));
    }
    if (t.rotation() != kIdentityRotation) {
        t.setRotation(kIdentityRotation);
    }
    if (t.localScale() != Vec3{mScaleFactor}) {
        t.setLocalScale(Vec3{mScaleFactor});
    }
    rect.sync();
}

// ---- scaler ----

float CanvasScaler::scaleFor(Vec2 screenSize) const {
    if (mScaleMode == ScaleMode::ConstantPixelSize) {
        return mScaleFactor;
    }
    if (mReferenceResolution.x <= 0 || mReferenceResolution.y <= 0 || screenSize.x <= 0 ||
        screenSize.y <= 0) {
        return 1;
    }
    const Vec2 scales = screenSize / mReferenceResolution;
    if (mScreenMatchMode == ScreenMatchMode::Expand) {
        return std::min(scales.x, scales.y);
    }
    return std::exp2(lerp(std::log2(scales.x), std::log2(scales.y), mMatch));
}

}  // namespace pel::ui
