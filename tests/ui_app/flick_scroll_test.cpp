#include <string>

#include "app/ui/cs_ui_touch.h"
#include "tests/ui/ui_fixture.h"

namespace pel::app {
namespace {

// A 200 × 300 scroller at (100, 100) on the 800 × 600 screen over a column of ten 100 × 100
// entries: 1000 high, so it scrolls 700.
class FlickScrollTest : public ui::testing::UiTest {
protected:
    void SetUp() override {
        Object* root = canvas("Canvas");
        ui::Image* area = element(root, "Scroll", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 300});
        scroller = &area->object();
        slider = scroller->addComponent<ui::Slider>();
        ui::Image* content = element(scroller, "List", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 300});
        list = &content->object();
        auto* column = list->addComponent<ui::VerticalLayoutGroup>();
        column->setChildForceExpand(1, false);
        for (int i = 0; i < 10; ++i) {
            element(list, "Entry" + std::to_string(i), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                    {0, 0}, {100, 100});
        }
        flick = scroller->addComponent<CsFlick2>();
        flick->TargetObject = list->selfRef();
        flick->TouchArea = scroller->selfRef();
        flick->m_scroll = CsFlick2::VERTICAL;
        frame();
    }

    float listY() const { return list->transform().localPosition().y; }

    Object* scroller = nullptr;
    Object* list = nullptr;
    ui::Slider* slider = nullptr;
    CsFlick2* flick = nullptr;
};

TEST_F(FlickScrollTest, AThrowGlidesWithClampedSpeedAndBrakingAndStopsAtTheEnd) {
    press({200, 200});
    moveTo({200, 260});
    EXPECT_NEAR(listY(), 60, 1e-3) << "the list follows the finger";
    // The last frame's movement is 80 px: thrown at the most, 50 px a frame, braking 30 a second.
    release({200, 340});
    EXPECT_NEAR(flick->mTTT, 30, 1e-4);
    const float dt = world.frameStep();
    EXPECT_NEAR(flick->mDist, 50 - 30 * dt, 1e-3);
    EXPECT_NEAR(listY(), 60 + 50 - 30 * dt, 1e-2);
    for (int i = 0; i < 200; ++i) {
        frame();
    }
    EXPECT_NEAR(flick->mDist, 0, 1e-6);
    EXPECT_NEAR(listY(), 700, 1e-3) << "held at the end of the list";
    EXPECT_NEAR(slider->maxValue(), 700, 1e-3);
    EXPECT_NEAR(slider->value(), 700, 1e-3);
}

TEST_F(FlickScrollTest, ACancelledDragAndAPressOutsideDoNotThrow) {
    press({200, 200});
    moveTo({200, 230});
    input.pointerCancel(0);
    frame();
    EXPECT_EQ(flick->mDist, 0);
    const float afterCancel = listY();
    frame();
    EXPECT_EQ(listY(), afterCancel);

    // Below the scroller: not its touch.
    press({200, 50});
    moveTo({200, 150});
    release({200, 250});
    EXPECT_EQ(listY(), afterCancel);
}

TEST_F(FlickScrollTest, TheSliderMovesTheListUnlessAFingerIsOnIt) {
    slider->setMaxValue(700);
    slider->setValue(300);
    flick->SliderValueChanged();
    EXPECT_NEAR(listY(), 300, 1e-3);
    press({200, 200});
    slider->setValue(100);
    flick->SliderValueChanged();
    EXPECT_NEAR(listY(), 300, 1e-3) << "ignored during a drag";
}

}  // namespace
}  // namespace pel::app
