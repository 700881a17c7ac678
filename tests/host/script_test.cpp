#include "host/script.h"

#include <gtest/gtest.h>

#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/register.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

// A screen with a button that shows a label, an input field and a text.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::registerUiComponents();
        auto roots = loadObjects(world, R"({"format": "pelmoras-objects", "version": 1, "objects": [
          {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
           "children": [
             {"name": "btnShow", "components": [
               {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
                 "pivot": [0, 0], "sizeDelta": [200, 100], "anchoredPosition": [10, 10]}},
               {"type": "Image"}, {"type": "Button", "id": 5}]},
             {"name": "inputName", "components": [
               {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
                 "pivot": [0, 0], "sizeDelta": [200, 50], "anchoredPosition": [10, 300]}},
               {"type": "Image"}, {"type": "InputField"}]},
             {"name": "label", "active": false, "components": [
               {"type": "RectTransform"}, {"type": "Text", "fields": {"text": "こんにちは 世界"}}]}
           ]}]})");
        ASSERT_TRUE(roots.ok()) << roots.error().message;
        canvas = world.adopt(roots->front());
        auto* button = canvas->find("btnShow")->getComponent<ui::Button>();
        label = canvas->find("label");
        button->onClick().addListener([this] { label->setActive(true); });
    }

    int play(std::string_view text) {
        auto steps = host::parseScript(text);
        EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.error().message);
        return steps.ok() ? host::runScript(world, *steps) : -1;
    }

    World world;
    Object* canvas = nullptr;
    Object* label = nullptr;
};

TEST_F(ScriptTest, PressesTypesAndChecksAsAPersonWould) {
    LogCapture log;
    EXPECT_EQ(play("# open the label\n"
                   "expect-inactive label\n"
                   "press btnShow\n"
                   "expect-active label\n"
                   "expect-text label こんにちは 世界\n"
                   "type inputName a+b@x.jp\n"
                   "accel 0 -0.5 -0.9\n"
                   "wait 0.5\n"
                   "stop\n"
                   "expect-inactive label\n"),
              0);
    EXPECT_EQ(canvas->find("inputName")->getComponent<ui::InputField>()->text(), "a+b@x.jp");
    EXPECT_EQ(world.service<input::Input>().acceleration(), Vec3(0, -0.5f, -0.9f));
}

TEST_F(ScriptTest, TapsGoThroughHitTesting) {
    EXPECT_EQ(play("tap 500 500\nexpect-inactive label\ntap 50 50\nexpect-active label\n"), 0);
}

struct FailingScript {
    const char* text;
    const char* message;
};

TEST_F(ScriptTest, AFailedExpectationStopsWithItsLine) {
    const FailingScript cases[] = {
        {"expect-active label\n", "line 1"},
        {"press btnShow\nexpect-text label hello\n", "reads \"こんにちは 世界\""},
        {"press nothingHere\n", "no active UI element"},
        {"wait-scene Title 1\n", "timed out"},
        {"type label text\n", "no active input field"},
    };
    for (const FailingScript& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        EXPECT_EQ(play(c.text), 1);
        EXPECT_TRUE(log.contains(c.message));
    }
}

TEST_F(ScriptTest, NumbersThatAreNotFiniteOrOutOfRangeStopTheSession) {
    const FailingScript cases[] = {
        {"wait nan\n", "not a finite number"},
        {"wait inf\n", "not a finite number"},
        {"wait 1e40\n", "not a finite number"},
        {"wait -1\n", "outside 0"},
        {"wait 1e9\n", "outside 0"},
        {"wait-active label 1e9\n", "outside 0"},
        {"wait-scene Title nan\n", "not a finite number"},
        {"tap nan 50\n", "not a finite number"},
        {"touch-down 1e10 5 5\n", "not a whole number"},
        {"touch-down 100 5 5\n", "finger 100 is outside"},
        {"touch-move -1 5 5\n", "finger -1 is outside"},
        {"accel 0 nan 0\n", "not a finite number"},
        {"accel 0 1e30 0\n", "outside"},
        {"view 0 0 nan 0 0\n", "not a finite number"},
        {"expect-scale label 1 nan\n", "not a finite number"},
    };
    for (const FailingScript& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        EXPECT_EQ(play(c.text), 1);
        EXPECT_TRUE(log.contains(c.message));
    }
}

TEST_F(ScriptTest, TheFrameLimitBoundsEveryWait) {
    const char* waits[] = {"wait 30\n", "wait-scene Title 3000\n", "wait-active nothing 3000\n",
                           "tap 50 50\ntap 50 50\ntap 50 50\n"};
    for (const char* text : waits) {
        SCOPED_TRACE(text);
        World bounded;
        auto steps = host::parseScript(text);
        ASSERT_TRUE(steps.ok());
        LogCapture log;
        EXPECT_EQ(host::runScript(bounded, *steps, {}, 5), 1);
        EXPECT_EQ(bounded.time().frameCount, 5) << "stopped at the limit";
        EXPECT_TRUE(log.contains("frames ran out"));
    }
    World roomy;
    auto steps = host::parseScript("wait 0.5\n");
    ASSERT_TRUE(steps.ok());
    EXPECT_EQ(host::runScript(roomy, *steps, {}, 100), 0);
    EXPECT_EQ(roomy.time().frameCount, 32) << "half a second at 1/64 s a frame";
}

TEST(ScriptParser, RefusesUnknownCommandsAndWrongArguments) {
    for (const char* text : {"jump 1\n", "tap 1\n", "wait\n", "accel 1 2\n", "stop now\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(host::parseScript(text).ok());
    }
    auto steps = host::parseScript("\r\n  # comment\r\ntype field  two  spaces \r\n");
    ASSERT_TRUE(steps.ok());
    ASSERT_EQ(steps->size(), 1u);
    EXPECT_EQ((*steps)[0].line, 3);
    EXPECT_EQ((*steps)[0].rest, " two  spaces ");
}

}  // namespace
}  // namespace pel::testing
