/*
 * Shows a temporary message on a canvas of its own and takes it away after a delay. The object is
 * found by name in the world, which is the only record of it, and is built only when the lookup
 * fails. Its first child must stay the text line, since setting, reading and expiring the message
 * all go through that child.
 */
#include "engine/ui/notice.h"

#include <limits>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::ui {
namespace {

// Gives null when there is no child or the first one has no Text.
Text* lineOf(Object& notice) {
    return notice.children().empty() ? nullptr : notice.children().front()->getComponent<Text>();
}

}  // namespace

void showNotice(Component& owner, std::string_view objectName, const std::string& message,
                float seconds) {
    World& world = owner.world();
    Object* shown = world.findObject(objectName);
    if (shown == nullptr) {
        shown = world.createObject(std::string(objectName));
        auto* canvas = shown->addComponent<Canvas>();
        canvas->setSortOrder(std::numeric_limits<short>::max());
        auto* scaler = shown->addComponent<CanvasScaler>();
        scaler->setScaleMode(ScaleMode::ScaleWithScreenSize);
        scaler->setReferenceResolution({720, 1280});
        scaler->setMatchWidthOrHeight(0.5f);
        Object* line = world.createObject("Text", shown);
        RectTransform& rect = rectTransformOf(*line);
        rect.setAnchors(Vec2{0, 0.1f}, Vec2{1, 0.1f});
        rect.setSizeDelta({-40, 80});
        auto* text = line->addComponent<Text>();
        text->setFontSize(30);
        text->setColor({1, 1, 1, 1});
        text->setAlignment(TextAnchor::MiddleCenter);
        text->setRaycastTarget(false);
    }
    lineOf(*shown)->setText(message);
    // A later notice keeps the object for its own time.
    Ref<Object> current(shown);
    // The world is captured by reference and must still exist when the timer runs; the object is
    // looked up again through its Ref.
    owner.invokeAfter(seconds, [&world, current, message] {
        Object* object = current.get();
        // Different text means a later notice took over the object, so its removal is left to that
        // notice's timer.
        if (object != nullptr && lineOf(*object) != nullptr && lineOf(*object)->text() == message) {
            world.destroy(*object);
        }
    });
}

std::string noticeText(World& world, std::string_view objectName) {
    Object* shown = world.findObject(objectName);
    Text* line = shown != nullptr ? lineOf(*shown) : nullptr;
    return line != nullptr ? line->text() : std::string();
}

}  // namespace pel::ui
