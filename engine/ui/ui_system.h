#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "engine/math/math.h"

namespace pel::ui {

class Canvas;
class Graphic;
class InputField;
class RectTransform;

// The UI event system of a world (world.service<UiSystem>()): keeps the canvases, lays them
// out, finds what is under a screen point and hands the frame's touches to the controls.
//
// Each frame, before the per-frame steps (FrameHook::UIEvents): layout, then for every touch
// of the input snapshot: a press goes to the handler under it (the topmost graphic that takes
// rays: screen-space canvases above world-space ones, then canvas order, then hierarchy order),
// moves of that finger drag it, and the release raises a click when it is over the same handler.
// Layout runs again before rendering (FrameHook::Render).
//
// A layout pass lays out only the root canvases whose trees changed since their last pass: the
// rectangles, layout groups, layout elements and canvases report what layout reads (their
// settings, direct moves, children, parents and activity) through layoutChanged. A pass that
// itself moved something is followed by one more, so a canvas is left alone only once its
// layout stands still, as when every pass laid out everything.
class UiSystem {
public:
    explicit UiSystem(World& world);
    ~UiSystem();
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    World& world() const { return mWorld; }

    // ---- what a renderer reads ----
    // Canvases that sort on their own, bottom first: world-space ones, then screen-space ones.
    std::vector<Canvas*> canvasesInDrawOrder() const;
    struct DrawItem {
        Canvas* canvas;
        Graphic* graphic;
    };
    // Every graphic to draw, bottom first.
    std::vector<DrawItem> drawList() const;
    // Sizes screen-space canvases to the screen, applies layout groups, brings rectangles up
    // to date. The frame hooks call it; a renderer may call it again.
    void updateLayout();
    // Something layout reads changed on `object` or in its place in the tree: its canvas is
    // laid out in the next pass.
    void layoutChanged(Object& object);

    // ---- hit tests ----
    // Graphics taking a ray at the screen point (pixels from the bottom left), topmost first.
    std::vector<Graphic*> raycastAll(Vec2 screenPoint) const;
    Graphic* raycast(Vec2 screenPoint) const;
    // True when a UI element that takes rays is under the point.
    bool isPointerOverUi(Vec2 screenPoint) const;
    // The same for a finger of this frame's snapshot; false when it is not listed.
    bool isFingerOverUi(int fingerId) const;
    // The point in the rectangle's own units (relative to its pivot), or none when the
    // rectangle cannot be reached (no world camera for a world-space canvas, edge-on, zero
    // scale).
    std::optional<Vec2> screenPointToLocal(const RectTransform& rect, Vec2 screenPoint) const;
    // The camera through which world-space canvases are hit.
    void setWorldCamera(std::function<std::optional<CameraView>()> camera) {
        mWorldCamera = std::move(camera);
    }

    // ---- text entry ----
    InputField* focusedInputField() const;
    // Keyboard text for the focused field (nothing without one).
    void typeText(std::string_view text);
    void deleteBackward();
    // Enter: ends editing of the focused field, then runs its submit listeners.
    void submit();
    // Tab: the focus goes to the next input field of the focused one's canvas that can take
    // it, in hierarchy order, after the last back to the first.
    void focusNextField();

    // Hands this frame's touches to the controls; the UIEvents hook calls it.
    void dispatchEvents();

private:
    friend class Canvas;
    friend class InputField;

    struct Press {
        int fingerId;
        Ref<Component> handler;
        Vec2 pressPosition;
    };

    void addCanvas(Canvas& canvas);
    void removeCanvas(Canvas& canvas);
    // Marks the root canvases the reported changes belong to.
    void takeLayoutChanges();
    void setFocus(InputField* field);
    Component* handlerAt(Vec2 screenPoint) const;
    // A screen-space canvas is hit along a line through the screen point; a world-space one
    // along the world camera's ray in front of it.
    struct PointerRay {
        Ray ray;
        bool bothWays;
    };
    std::optional<PointerRay> pointerRay(const Canvas& root, Vec2 screenPoint) const;

    World& mWorld;
    std::vector<World::HookId> mHooks;
    std::vector<Ref<Canvas>> mCanvases;
    std::vector<Ref<Object>> mLayoutChanges;
    // A change outside every canvas (a rectangle above a canvas, say): every canvas is laid out.
    bool mEverythingChanged = true;
    std::vector<Press> mPresses;
    Ref<InputField> mFocused;
    std::function<std::optional<CameraView>()> mWorldCamera;
};

// Tells the component's UI system that something layout reads changed on its object, when the
// object is active (an inactive one is not laid out, and its activation is a change).
void noteLayoutChange(const Component& component);

}  // namespace pel::ui
