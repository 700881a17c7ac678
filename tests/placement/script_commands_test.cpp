#include <string>

#include <gtest/gtest.h>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "host/script.h"
#include "tests/support/log_capture.h"

namespace pel::app {
namespace {

// The pose and scale checks of the placement session, on an object placed by hand.
class PlacementScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        Object* root = world.createObject("RootPelmoraWorld");
        root->transform().setPosition({-0.5f, 0, 1.9f});
        root->transform().setEulerAngles({0, 345, 0});
        root->transform().setLocalScale(Vec3(1));
    }

    int play(const std::string& text) {
        auto steps = host::parseScript(text);
        EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.error().message);
        return steps.ok() ? host::runScript(world, *steps) : -1;
    }

    World world;
};

TEST_F(PlacementScriptTest, PoseAndScaleExpectationsHoldOrSayWhatTheyFound) {
    struct Case {
        const char* line;
        int exitCode;
        const char* logged;  // part of the failure line, for failures
    };
    const Case cases[] = {
        {"expect-pose RootPelmoraWorld -0.5 0 1.9 345", 0, ""},
        {"expect-pose RootPelmoraWorld -0.5 0 1.9 -15", 0, ""},  // the same turn
        {"expect-pose RootPelmoraWorld -0.49 0 1.9 345 0.02", 0, ""},
        {"expect-pose RootPelmoraWorld -0.4 0 1.9 345", 1, "is at (-0.500, 0.000, 1.900)"},
        {"expect-pose RootPelmoraWorld -0.5 0 1.9 20", 1, "turned 345.0"},
        {"expect-pose Nowhere 0 0 0 0", 1, "no active object \"Nowhere\""},
        {"expect-scale RootPelmoraWorld 1", 0, ""},
        {"expect-scale RootPelmoraWorld 0", 1, "has scale (1.000, 1.000, 1.000)"},
        {"capture build/never.png", 1, "frames are not rendered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        pel::testing::LogCapture log;
        EXPECT_EQ(play(c.line), c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    EXPECT_FALSE(host::parseScript("expect-scale RootPelmoraWorld").ok());
    EXPECT_FALSE(host::parseScript("expect-pose RootPelmoraWorld 0 0 0").ok());
}

}  // namespace
}  // namespace pel::app
