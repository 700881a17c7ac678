#include "engine/ui/ui_system.h"

#include <algorithm>
#include <utility>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace pel::ui {

namespace {

// Root index, then sibling indices down to the object: later in the hierarchy sorts higher.
std::vector<int> hierarchyKey(const Object& object, const std::vector<Object*>& roots) {
    std::vector<int> key;
    const Object* o = &object;
    for (; o->parent() != nullptr; o = o->parent()) {
        key.push_back(o->siblingIndex());
    }
    auto root = std::find(roots.begin(), roots.end(), o);
    key.push_back(static_cast<int>(root - roots.begin()));
    std::reverse(key.begin(), key.end());
    return key;
}

void layOut(Object& object) {
    if (!object.activeInHierarchy()) {
        return;
    }
    if (RectTransform* rect = object.getComponent<RectTransform>()) {
        rect->sync();
    }
    for (LayoutGroup* group : object.getComponents<LayoutGroup>()) {
        if (group->enabled()) {
            group->arrange();
        }
    }
    for (const auto& child : object.children()) {
        layOut(*child);
    }
}

PointerHandler* asHandler(Component* component) {
    return component != nullptr ? dynamic_cast<PointerHandler*>(component) : nullptr;
}

}  // namespace

UiSystem::UiSystem(World& world) : mWorld(world) {
    // The input service first, so that it outlives this one.
    mWorld.service<input::Input>();
    mHooks.push_back(mWorld.addHook(FrameHook::UIEvents, [this] {
        updateLayout();
        dispatchEvents();
    }));
    mHooks.push_back(mWorld.addHook(FrameHook::Render, [this] { updateLayout(); }));
}

UiSystem::~UiSystem() {
    for (World::HookId id : mHooks) {
        mWorld.removeHook(id);
    }
}

void UiSystem::addCanvas(Canvas& canvas) {
    for (const Ref<Canvas>& c : mCanvases) {
        if (c.get() == &canvas) {
            return;
        }
    }
    mCanvases.emplace_back(&canvas);
    canvas.mLayoutDirty = true;
}

void UiSystem::removeCanvas(Canvas& canvas) {
    std::erase_if(mCanvases, [&](const Ref<Canvas>& c) { return c.get() == &canvas; });
}

// ---- drawing order and layout ----

std::vector<Canvas*> UiSystem::canvasesInDrawOrder() const {
    struct Entry {
        Canvas* canvas;
        bool screenSpace;
        std::vector<int> key;
    };
    std::vector<Object*> roots = mWorld.roots();
    std::vector<Entry> entries;
    for (const Ref<Canvas>& ref : mCanvases) {
        Canvas* c = ref.get();
        if (c == nullptr || !c->isActiveAndEnabled() || !c->sortsOnItsOwn()) {
            continue;
        }
        bool screenSpace = c->rootCanvas()->renderMode() == RenderMode::ScreenSpace;
        entries.push_back({c, screenSpace, hierarchyKey(c->object(), roots)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.screenSpace != b.screenSpace) {
            return !a.screenSpace;
        }
        if (a.canvas->topmost() != b.canvas->topmost()) {
            return !a.canvas->topmost();
        }
        if (a.canvas->sortOrder() != b.canvas->sortOrder()) {
            return a.canvas->sortOrder() < b.canvas->sortOrder();
        }
        return a.key < b.key;
    });
    std::vector<Canvas*> result;
    result.reserve(entries.size());
    for (const Entry& e : entries) {
        result.push_back(e.canvas);
    }
    return result;
}

std::vector<UiSystem::DrawItem> UiSystem::drawList() const {
    std::vector<DrawItem> items;
    for (Canvas* canvas : canvasesInDrawOrder()) {
        for (Graphic* g : canvas->graphics()) {
            items.push_back({canvas, g});
        }
    }
    return items;
}

void UiSystem::layoutChanged(Object& object) {
    // Runs of writes to one object report it once.
    if (mLayoutChanges.empty() || mLayoutChanges.back().get() != &object) {
        mLayoutChanges.emplace_back(&object);
    }
}

void noteLayoutChange(const Component& component) {
    if (!component.object().activeInHierarchy()) {
        return;
    }
    if (UiSystem* ui = component.world().findService<UiSystem>()) {
        ui->layoutChanged(component.object());
    }
}

void UiSystem::takeLayoutChanges() {
    for (const Ref<Object>& ref : mLayoutChanges) {
        Object* changed = ref.get();
        if (changed == nullptr) {
            continue;  // destroyed: its parent was reported
        }
        // The root canvas above is the one whose pass lays the object out.
        if (Canvas* canvas = canvasOf(*changed)) {
            canvas->rootCanvas()->mLayoutDirty = true;
        } else {
            mEverythingChanged = true;
        }
    }
    mLayoutChanges.clear();
}

void UiSystem::updateLayout() {
    Vec2 screen = mWorld.service<input::Input>().screenSize();
    std::vector<Canvas*> roots;
    for (const Ref<Canvas>& ref : mCanvases) {
        Canvas* c = ref.get();
        if (c != nullptr && c->isActiveAndEnabled() && c->isRootCanvas()) {
            roots.push_back(c);
        }
    }
    for (Canvas* canvas : roots) {
        if (canvas->renderMode() == RenderMode::ScreenSpace) {
            canvas->fitToScreen(screen);
        } else {
            canvas->mScaleFactor = 1;
        }
    }
    takeLayoutChanges();
    const bool everything = std::exchange(mEverythingChanged, false);
    for (Canvas* canvas : roots) {
        if (everything || canvas->mLayoutDirty) {
            // What this pass moves is reported again, for the pass that checks it stands.
            canvas->mLayoutDirty = false;
            ++canvas->mLayoutPasses;
            layOut(canvas->object());
        }
    }
}

// ---- hit tests ----

std::optional<UiSystem::PointerRay> UiSystem::pointerRay(const Canvas& root,
                                                         Vec2 screenPoint) const {
    if (root.renderMode() == RenderMode::ScreenSpace) {
        return PointerRay{Ray{Vec3(screenPoint, 0), Vec3{0, 0, 1}}, true};
    }
    if (!mWorldCamera) {
        return std::nullopt;
    }
    std::optional<CameraView> camera = mWorldCamera();
    if (!camera) {
        return std::nullopt;
    }
    return PointerRay{screenPointToRay(*camera, screenPoint), false};
}

std::optional<Vec2> UiSystem::screenPointToLocal(const RectTransform& rect,
                                                 Vec2 screenPoint) const {
    Canvas* canvas = canvasOf(rect.object());
    if (canvas == nullptr) {
        return std::nullopt;
    }
    std::optional<PointerRay> ray = pointerRay(*canvas->rootCanvas(), screenPoint);
    if (!ray) {
        return std::nullopt;
    }
    return rect.rayToLocal(ray->ray, ray->bothWays);
}

std::vector<Graphic*> UiSystem::raycastAll(Vec2 screenPoint) const {
    std::vector<Graphic*> hits;
    std::vector<Canvas*> order = canvasesInDrawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::optional<PointerRay> ray = pointerRay(*(*it)->rootCanvas(), screenPoint);
        if (!ray) {
            continue;
        }
        std::vector<Graphic*> graphics = (*it)->graphics();
        for (auto g = graphics.rbegin(); g != graphics.rend(); ++g) {
            if (!(*g)->raycastTarget() || !groupsBlockRaycasts((*g)->object())) {
                continue;
            }
            const RectTransform& rect = (*g)->rectTransform();
            std::optional<Vec2> local = rect.rayToLocal(ray->ray, ray->bothWays);
            if (local && rect.rect().contains(*local)) {
                hits.push_back(*g);
            }
        }
    }
    return hits;
}

Graphic* UiSystem::raycast(Vec2 screenPoint) const {
    std::vector<Graphic*> hits = raycastAll(screenPoint);
    return hits.empty() ? nullptr : hits.front();
}

bool UiSystem::isPointerOverUi(Vec2 screenPoint) const {
    return raycast(screenPoint) != nullptr;
}

bool UiSystem::isFingerOverUi(int fingerId) const {
    const input::Touch* touch = mWorld.service<input::Input>().findTouch(fingerId);
    return touch != nullptr && isPointerOverUi(touch->position);
}

Component* UiSystem::handlerAt(Vec2 screenPoint) const {
    Graphic* hit = raycast(screenPoint);
    for (Object* o = hit != nullptr ? &hit->object() : nullptr; o != nullptr; o = o->parent()) {
        for (const auto& c : o->components()) {
            if (!c->isDestroyed() && c->isActiveAndEnabled() && asHandler(c.get()) != nullptr) {
                return c.get();
            }
        }
    }
    return nullptr;
}

// ---- events ----

void UiSystem::dispatchEvents() {
    const std::vector<input::Touch>& touches = mWorld.service<input::Input>().touches();
    // A press whose finger is gone (no end was listed) is dropped.
    std::erase_if(mPresses, [&](const Press& p) {
        return std::none_of(touches.begin(), touches.end(),
                            [&](const input::Touch& t) { return t.fingerId == p.fingerId; });
    });
    for (const input::Touch& touch : touches) {
        auto press = std::find_if(mPresses.begin(), mPresses.end(),
                                  [&](const Press& p) { return p.fingerId == touch.fingerId; });
        PointerEvent event{touch.fingerId, touch.position, touch.position, touch.deltaPosition};
        if (press != mPresses.end()) {
            event.pressPosition = press->pressPosition;
        }
        switch (touch.phase) {
            case input::TouchPhase::Began: {
                Component* handler = handlerAt(touch.position);
                InputField* focused = mFocused.get();
                if (focused != nullptr && handler != focused) {
                    setFocus(nullptr);
                }
                if (press != mPresses.end()) {
                    mPresses.erase(press);
                }
                mPresses.push_back({touch.fingerId, Ref<Component>(handler), touch.position});
                if (PointerHandler* h = asHandler(handler)) {
                    h->onPointerDown(event);
                }
                break;
            }
            case input::TouchPhase::Moved:
                if (press != mPresses.end()) {
                    if (PointerHandler* h = asHandler(press->handler.get())) {
                        h->onDrag(event);
                    }
                }
                break;
            case input::TouchPhase::Stationary:
                break;
            case input::TouchPhase::Ended:
            case input::TouchPhase::Canceled:
                if (press != mPresses.end()) {
                    Ref<Component> pressed = press->handler;
                    mPresses.erase(press);
                    if (PointerHandler* h = asHandler(pressed.get())) {
                        h->onPointerUp(event);
                        // The up handler may have destroyed it: ask the reference again.
                        if (touch.phase == input::TouchPhase::Ended && pressed.get() != nullptr &&
                            handlerAt(touch.position) == pressed.get()) {
                            h->onPointerClick(event);
                        }
                    }
                }
                break;
        }
    }
}

// ---- text entry ----

InputField* UiSystem::focusedInputField() const {
    return mFocused.get();
}

void UiSystem::setFocus(InputField* field) {
    InputField* previous = mFocused.get();
    if (previous == field) {
        return;
    }
    mFocused = field;
    if (field != nullptr) {
        field->mCaretSince = mWorld.time().unscaledTime;
    }
    if (previous != nullptr) {
        previous->endEdit();
    }
}

void UiSystem::typeText(std::string_view text) {
    if (InputField* field = mFocused.get()) {
        field->insertText(text);
    }
}

void UiSystem::deleteBackward() {
    if (InputField* field = mFocused.get()) {
        field->deleteBackward();
    }
}

void UiSystem::submit() {
    Ref<InputField> field = mFocused;
    setFocus(nullptr);
    // End-of-edit listeners may have taken the field away.
    if (InputField* submitted = field.get()) {
        submitted->onSubmit().invoke(submitted->text());
    }
}

void UiSystem::focusNextField() {
    InputField* focused = mFocused.get();
    Canvas* canvas = focused != nullptr ? canvasOf(focused->object()) : nullptr;
    if (canvas == nullptr) {
        return;
    }
    std::vector<InputField*> fields;
    for (InputField* field : canvas->rootCanvas()->object().getComponentsInChildren<InputField>()) {
        if (field == focused || (field->enabled() && field->isInteractable())) {
            fields.push_back(field);
        }
    }
    const auto at = std::find(fields.begin(), fields.end(), focused);
    if (at != fields.end()) {
        setFocus(std::next(at) != fields.end() ? *std::next(at) : fields.front());
    }
}

}  // namespace pel::ui
