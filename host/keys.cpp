#include "host/keys.h"

#include <algorithm>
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
    "mouse            finger 0: a click taps, the left button held holds\n"
    "right drag       look around with the AR camera\n"
    "Ctrl + drag      a second finger mirrored about the centre\n"
    "Shift + drag     a second finger at a fixed distance\n"
    "W A S D          move the AR camera forward, left, back, right\n"
    "R F              move the AR camera up / down\n"
    "arrow keys       turn the AR camera (a short tap: a few degrees)\n"
    "Shift + keys     a fifth of the speed, for fine aim (right drag too)\n"
    "I K              tilt the device forward / back\n"
    "J L              lay the device on its right / left side (L: landscape)\n"
    "T                level the device again\n"
    "typing           to the focused field; Tab next, Enter sends, Esc ends\n"
    "Space            developer's screen capture into images/\n"
    "H                show or hide the hint line\n"
    "F1               show or hide this list\n"
    "Esc              back to the title from a mode; elsewhere quit";

constexpr const char* kOverlayName = "KeyOverlay";
constexpr const char* kHintLineName = "HintLine";
constexpr Color kHintBack{0, 0, 0, 0.6f};
constexpr Color kNoticeBack{0.55f, 0.08f, 0.1f, 0.9f};

// Fills the parent, `margin` units in from every edge.
void stretch(ui::RectTransform& rect, float margin) {
    rect.setAnchors(Vec2{0}, Vec2{1});
    rect.setSizeDelta(Vec2{-2 * margin});
}

// A column of the overlay's list between two distances from the left edge (canvas units).
void column(Object& overlay, const char* name, const std::string& lines, float left, float right) {
    Object* object = overlay.world().createObject(name, &overlay);
    ui::RectTransform& rect = ui::rectTransformOf(*object);
    rect.setAnchors(Vec2{0}, Vec2{0, 1});
    rect.setPivot(Vec2{0, 0.5f});
    rect.setSizeDelta({right - left, -60});
    rect.setAnchoredPosition({left, 0});
    auto* text = object->addComponent<ui::Text>();
    text->setText(lines);
    text->setFontSize(20);
    text->setColor({1, 1, 1, 1});
    text->setAlignment(ui::TextAnchor::MiddleLeft);
    text->setHorizontalOverflow(ui::HorizontalOverflow::Overflow);
    text->setRaycastTarget(false);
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

        // Two columns, keys and what they do, split where each line's description starts.
        std::string keys = "Keys\n";
        std::string actions = "\n";
        for (std::string_view rest = kKeys; !rest.empty();) {
            const std::string_view line = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(rest.size(), line.size() + 1));
            const std::size_t gap = line.find("  ");
            const std::size_t start = line.find_first_not_of(' ', gap);
            keys += std::string(line.substr(0, gap)) + "\n";
            actions += std::string(line.substr(start)) + "\n";
        }
        column(*overlay, "Keys", keys, 30, 200);
        column(*overlay, "Actions", actions, 200, 690);
    }
    overlay->setActive(mShown);
}

HintLine::HintLine(World& world) : mWorld(world) {}

void HintLine::make() {
    // Without a scaler the canvas counts in pixels: the line keeps its size in every window.
    Object* line = mWorld.createObject(kHintLineName);
    line->keepAcrossScenes();
    mLine = line;
    auto* canvas = line->addComponent<ui::Canvas>();
    canvas->setTopmost(true);
    canvas->setSortOrder(std::numeric_limits<short>::max() - 1);

    Object* back = mWorld.createObject("Back", line);
    mBack = back;
    ui::RectTransform& strip = ui::rectTransformOf(*back);
    strip.setAnchors(Vec2{0, 1}, Vec2{1, 1});
    strip.setPivot(Vec2{0.5f, 1});
    strip.setSizeDelta({0, kHeight});
    strip.setAnchoredPosition(Vec2{0});
    auto* shade = back->addComponent<ui::Image>();
    shade->setRaycastTarget(false);

    Object* label = mWorld.createObject("Text", back);
    mText = label;
    stretch(ui::rectTransformOf(*label), 4);
    auto* text = label->addComponent<ui::Text>();
    text->setFontSize(15);
    text->setColor({1, 1, 1, 1});
    text->setAlignment(ui::TextAnchor::MiddleLeft);
    text->setEllipsis(true);
    text->setRaycastTarget(false);
}

void HintLine::toggle() {
    mShown = !mShown;
    if (Object* line = mLine.get()) {
        line->setActive(mShown);
    }
}

void HintLine::show(const std::string& text, bool notice) {
    if (!mLine) {
        make();
        mLine->setActive(mShown);
    }
    mBack->getComponent<ui::Image>()->setColor(notice ? kNoticeBack : kHintBack);
    mText->getComponent<ui::Text>()->setText(text);
    mBack->setActive(!text.empty());
}

}  // namespace pel::host
