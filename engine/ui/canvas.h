#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"

namespace pel::ui {

class Graphic;
class RectTransform;

enum class RenderMode : int {
    // Drawn over the 3D view; its units are screen pixels divided by the scale factor.
    ScreenSpace = 0,
    // A rectangle in the 3D scene, drawn and hit through the world camera.
    WorldSpace = 1,
};

// The root of a UI tree. Screen-space canvases cover the screen and draw over the 3D view,
// ordered by sort order (higher on top), topmost canvases above all others, equal orders by
// their place in the hierarchy (later on top). A canvas under another draws with it, unless
// it sorts on its own.
class Canvas : public Component {
public:
    RenderMode renderMode() const { return mRenderMode; }
    void setRenderMode(RenderMode mode) { mRenderMode = mode; }
    int sortOrder() const { return mSortOrder; }
    void setSortOrder(int order) { mSortOrder = order; }
    // Above every canvas that is not topmost, whatever their sort orders (the fade canvas).
    bool topmost() const { return mTopmost; }
    void setTopmost(bool topmost) { mTopmost = topmost; }
    bool overrideSorting() const { return mOverrideSorting; }
    void setOverrideSorting(bool own) { mOverrideSorting = own; }

    // No enabled canvas above it.
    bool isRootCanvas() const;
    Canvas* rootCanvas();
    // A root canvas, or a nested one with its own sorting.
    bool sortsOnItsOwn() const;
    // Pixels per canvas unit (screen space; 1 in world space), as of the last layout.
    float scaleFactor() const { return mScaleFactor; }
    // The pixels per canvas unit a root canvas takes when laid out on this screen; known before
    // its first layout, for distances that must be in canvas units from the start.
    float scaleFactorFor(Vec2 screenSize) const;
    RectTransform& rectTransform() const;

    // Layout passes over this canvas's tree so far (a root canvas is laid out only when its tree
    // changed).
    std::uint64_t layoutPasses() const { return mLayoutPasses; }

    // The graphics this canvas draws, bottom first (hierarchy order); those under nested
    // canvases that sort on their own are theirs.
    std::vector<Graphic*> graphics() const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    friend class UiSystem;
    friend void registerUiComponents();
    // Screen-space root canvases cover the screen: centred, scaled from canvas units to pixels.
    void fitToScreen(Vec2 screenSize);

    RenderMode mRenderMode = RenderMode::ScreenSpace;
    int mSortOrder = 0;
    bool mTopmost = false;
    bool mOverrideSorting = false;
    float mScaleFactor = 1;
    // Something its tree's layout reads changed since its last layout pass.
    bool mLayoutDirty = true;
    std::uint64_t mLayoutPasses = 0;
};

enum class ScaleMode : int {
    ConstantPixelSize = 0,
    // Scales the canvas with the screen against a reference resolution.
    ScaleWithScreenSize = 1,
};

// How a scaled canvas meets a screen of another shape than its reference resolution.
enum class ScreenMatchMode : int {
    // A blend of the width's and the height's scale (matchWidthOrHeight).
    MatchWidthOrHeight = 0,
    // The smaller of the two: the whole reference area stays on the screen at any shape, and
    // the canvas grows along the longer side.
    Expand = 1,
};

// How a screen-space canvas on the same object sizes itself.
class CanvasScaler : public Component {
public:
    ScaleMode scaleMode() const { return mScaleMode; }
    void setScaleMode(ScaleMode mode) { mScaleMode = mode; }
    float scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(float factor) { mScaleFactor = factor; }
    Vec2 referenceResolution() const { return mReferenceResolution; }
    void setReferenceResolution(Vec2 resolution) { mReferenceResolution = resolution; }
    // 0 follows the width, 1 the height, in between a logarithmic blend.
    float matchWidthOrHeight() const { return mMatch; }
    void setMatchWidthOrHeight(float match) { mMatch = match; }
    ScreenMatchMode screenMatchMode() const { return mScreenMatchMode; }
    void setScreenMatchMode(ScreenMatchMode mode) { mScreenMatchMode = mode; }

    // Pixels per canvas unit for this screen.
    float scaleFor(Vec2 screenSize) const;

private:
    friend void registerUiComponents();

    ScaleMode mScaleMode = ScaleMode::ConstantPixelSize;
    float mScaleFactor = 1;
    Vec2 mReferenceResolution{800, 600};
    float mMatch = 0;
    ScreenMatchMode mScreenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
};

// Fades and locks a subtree: alpha multiplies down the tree, interactable and blocks-raycasts
// must hold in every group above a control, up to a group that ignores its parents.
class CanvasGroup : public Component {
public:
    float alpha() const { return mAlpha; }
    void setAlpha(float alpha) { mAlpha = clamp01(alpha); }
    bool interactable() const { return mInteractable; }
    void setInteractable(bool interactable) { mInteractable = interactable; }
    bool blocksRaycasts() const { return mBlocksRaycasts; }
    void setBlocksRaycasts(bool blocks) { mBlocksRaycasts = blocks; }
    bool ignoreParentGroups() const { return mIgnoreParentGroups; }
    void setIgnoreParentGroups(bool ignore) { mIgnoreParentGroups = ignore; }

private:
    friend void registerUiComponents();

    float mAlpha = 1;
    bool mInteractable = true;
    bool mBlocksRaycasts = true;
    bool mIgnoreParentGroups = false;
};

// What the enabled canvas groups on the object and above it allow.
float groupAlpha(const Object& object);
bool groupsAllowInteraction(const Object& object);
bool groupsBlockRaycasts(const Object& object);

// The nearest enabled canvas on the object or above it.
Canvas* canvasOf(const Object& object);

}  // namespace pel::ui
