#include "host/keys.h"

#include <limits>
#include <string>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::host {
namespace {

constexpr std::string_view kKeys =
    "mouse            finger 0 (press, drag, release)\n"
    "Ctrl + drag      a second finger mirrored about the centre (pinch, twist)\n"
    "Shift + drag     a second finger at a fixed distance (two-finger moves)\n"
    "W A S D, R F     move the AR camera forward, left, back, right, up, down\n"
    "arrow keys       turn the AR camera\n"
    "I K              tilt the device's top away from you / towards you\n"
    "J L              lay the device on its right / left side (hold L when asked to turn it)\n"
    "T                level the device again\n"
    "typing           goes to the focused input field (Backspace, Enter)\n"
    "F1               show or hide this list\n"
    "Esc              quit";

constexpr const char* kOverlayName = "KeyOverlay";

// Fills the parent, `margin` units in from every edge.
void stretch(ui::RectTransform& rect, float margin) {
    rect.setAnchors(Vec2{0}, Vec2{1});
    rect.setSizeDelta(Vec2{-2 * margin});
}

}  // namespace

std::string_view keyHelp() {
    return kKeys;
}

KeyOverlay::KeyOverlay(World& world) : mWorld(world) {}

void KeyOverlay::toggle() {
    mShown = !mShown;
    Object* overlay = mOverlay.get();
    if (overlay == nullptr) {
        // Made on first use, in canvas units of a 720 x 1280 screen like the app's own.
        overlay = mWorld.createObject(kOverlayName);
        overlay->keepAcrossScenes();
        mOverlay = overlay;
        auto* canvas = overlay->addComponent<ui::Canvas>();
        canvas->setTopmost(true);
        canvas->setSortOrder(std::numeric_limits<short>::max());
        auto* scaler = overlay->addComponent<ui::CanvasScaler>();
        scaler->setScaleMode(ui::ScaleMode::ScaleWithScreenSize);
        scaler->setReferenceResolution({720, 1280});
        scaler->setMatchWidthOrHeight(0.5f);

        Object* back = mWorld.createObject("Back", overlay);
        stretch(ui::rectTransformOf(*back), 0);
        auto* shade = back->addComponent<ui::Image>();
        shade->setColor({0, 0, 0, 0.8f});
        shade->setRaycastTarget(false);

        Object* list = mWorld.createObject("Keys", overlay);
        stretch(ui::rectTransformOf(*list), 30);
        auto* text = list->addComponent<ui::Text>();
        text->setText("Keys\n\n" + std::string(kKeys));
        text->setFontSize(20);
        text->setColor({1, 1, 1, 1});
        text->setAlignment(ui::TextAnchor::MiddleLeft);
        text->setRaycastTarget(false);
    }
    overlay->setActive(mShown);
}

}  // namespace pel::host
