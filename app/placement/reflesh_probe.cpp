/*
 * Builds a small panel at the lower right of the screen and recaptures one reflection probe from
 * its button. A press only raises isReflesh and clears isButtonActive; the next onUpdate starts
 * the capture, keeps its id in renderID and leaves the button hidden until the probe reports that
 * id as finished.
 */
#include "app/placement/reflesh_probe.h"

#include <string>

#include "engine/core/layers.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::app {
namespace {

// A rectangle `size` pixels wide and high whose lower left corner is `fromRight` pixels left of
// the screen's right edge and `fromBottom` above its bottom.
pel::Object* placed(pel::World& world, const std::string& name, pel::Object& parent,
                    Vec2 fromRightBottom, Vec2 size) {
    pel::Object* o = world.createObject(name, &parent);
    o->setLayer(parent.layer());
    pel::ui::RectTransform& rect = pel::ui::rectTransformOf(*o);
    // Both anchors sit on the parent's lower right corner and the pivot on the rectangle's own
    // lower left, so x is negated to move it left: an offset of 110 with a width of 100 leaves 10
    // pixels to the edge.
    rect.setAnchors({1, 0}, {1, 0});
    rect.setPivot({0, 0});
    rect.setSizeDelta(size);
    rect.setAnchoredPosition({-fromRightBottom.x, fromRightBottom.y});
    return o;
}

pel::ui::Text* label(pel::World& world, pel::Object& parent, const std::string& text,
                     pel::ui::TextAnchor alignment) {
    pel::Object* o = world.createObject("Label", &parent);
    o->setLayer(parent.layer());
    pel::ui::RectTransform& rect = pel::ui::rectTransformOf(*o);
    rect.setAnchors({0, 0}, {1, 1});
    // With the anchors stretched over the parent, the size delta is an inset: in the 100 by 50 box
    // the label measures 94 by 46.
    rect.setSizeDelta({-6, -4});
    auto* t = o->addComponent<pel::ui::Text>();
    t->setText(text);
    t->setFontSize(12);
    t->setColor({1, 1, 1, 1});
    t->setAlignment(alignment);
    // The label lies over the button, so it must let touches through to the image underneath.
    t->setRaycastTarget(false);
    return t;
}

}  // namespace

void RefleshProbe::onCreate() {
    // The box spans 110 to 10 pixels left of the right edge and 15 to 65 above the bottom; the
    // button 100 to 20 left and 20 to 40 above.
    pel::World& w = world();
    pel::Object* canvas = w.createObject("ReflectionProbeGUI", &object());
    canvas->setLayer(pel::layers::fromName("UI").value_or(0));
    canvas->addComponent<pel::ui::Canvas>()->setSortOrder(100);
    pel::Object* box = placed(w, "Box", *canvas, {110, 15}, {100, 50});
    box->addComponent<pel::ui::Image>()->setColor({0, 0, 0, 0.5f});
    label(w, *box, "ReflectionProbe", pel::ui::TextAnchor::UpperCenter);
    pel::Object* button = placed(w, "BtnReflesh", *canvas, {100, 20}, {80, 20});
    button->addComponent<pel::ui::Image>()->setColor({0.85f, 0.85f, 0.85f, 1});
    button->addComponent<pel::ui::Button>()->onClick().addListener([this] { OnReflesh(); });
    label(w, *button, "Reflesh", pel::ui::TextAnchor::MiddleCenter)->setColor({0, 0, 0, 1});
    mButton = button;
}

void RefleshProbe::onUpdate() {
    pel::render::ReflectionProbe* probe = probeComponent.get();
    // The request comes before the finished check so that the check asks about the new id; the
    // other way round, the previous capture's id could bring the button back at once. Without a
    // probe the id stays as it is and the button is shown.
    if (isReflesh) {
        isReflesh = false;
        renderID = probe != nullptr ? probe->renderProbe() : renderID;
    }
    if (probe == nullptr || probe->isFinishedRendering(renderID)) {
        isButtonActive = true;
    }
    if (pel::Object* button = mButton.get(); button && button->activeSelf() != isButtonActive) {
        button->setActive(isButtonActive);
    }
}

void RefleshProbe::OnReflesh() {
    isReflesh = true;
    isButtonActive = false;
}

}  // namespace pel::app
