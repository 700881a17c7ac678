#include <span>
#include <string>

#include <gtest/gtest.h>

#include "app/items/cs_item_data_manager.h"
#include "engine/ar/ar_service.h"
#include "engine/ar/session.h"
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

    // One script line, how the session ends, and part of the failure line for failures.
    struct LineCase {
        const char* line;
        int exitCode;
        const char* logged;
    };
    void expectEachLine(std::span<const LineCase> cases) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(c.line);
            pel::testing::LogCapture log;
            EXPECT_EQ(play(c.line), c.exitCode);
            if (c.exitCode != 0) {
                EXPECT_TRUE(log.contains(c.logged));
            }
        }
    }

    World world;
};

TEST_F(PlacementScriptTest, PoseAndScaleExpectationsHoldOrSayWhatTheyFound) {
    const LineCase cases[] = {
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
    expectEachLine(cases);
    EXPECT_FALSE(host::parseScript("expect-scale RootPelmoraWorld").ok());
    EXPECT_FALSE(host::parseScript("expect-pose RootPelmoraWorld 0 0 0").ok());
}

// Three buttons of one name on two boards, and the AR session origin moved and turned away
// from the world's origin, as it is once the world is placed.
class AimScriptTest : public PlacementScriptTest {
protected:
    void SetUp() override {
        PlacementScriptTest::SetUp();
        Object* origin = world.createObject("AR Session Origin");
        origin->transform().setPosition({1, 0, -2});
        origin->transform().setEulerAngles({0, 40, 0});
        origin->addComponent<ar::ArSessionOrigin>();
        Object* root = world.findObject("RootPelmoraWorld");
        for (const char* board : {"BoardA", "BoardB"}) {
            Object* parent = world.createObject(board, root);
            for (int i = 0; i < (board == std::string("BoardA") ? 2 : 1); ++i) {
                Object* button = world.createObject("ButtonBase", parent);
                button->transform().setLocalPosition({0.3f * static_cast<float>(i),
                                                      board == std::string("BoardA") ? 0.5f : 1.0f,
                                                      0.8f});
            }
        }
        world.createObject("Knob", world.createObject("Board With Spaces", root));
        hidden = world.createObject("ButtonBase", root);
        hidden->setActive(false);
    }

    // Where the centre ray of the AR camera points, in the world.
    Vec3 rayDirection() {
        const ar::CameraPose pose = world.service<ar::ArService>().cameraPose();
        const Transform& origin = world.findObject("AR Session Origin")->transform();
        return glm::normalize(origin.rotation() * (pose.rotation * axis::forward));
    }
    Vec3 cameraInWorld() {
        return world.findObject("AR Session Origin")
            ->transform()
            .transformPoint(world.service<ar::ArService>().cameraPose().position);
    }

    Object* hidden = nullptr;
};

TEST_F(AimScriptTest, AimTurnsTheCameraWhereItStandsOntoTheNamedObject) {
    struct Case {
        const char* name;
        const char* board;
        int index;  // among the board's children
    };
    const Case cases[] = {
        {"ButtonBase", "BoardA", 0},          {"ButtonBase#1", "BoardA", 1},
        {"ButtonBase#2", "BoardB", 0},        {"BoardB/ButtonBase", "BoardB", 0},
        {"BoardA/ButtonBase#1", "BoardA", 1}, {"RootPelmoraWorld/BoardA/ButtonBase#1", "BoardA", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(play("camera 0.2 1.4 0.1 10 -70 15\naim " + std::string(c.name)), 0);
        const Vec3 target = world.findObject(c.board)->child(c.index)->transform().position();
        EXPECT_GT(glm::dot(rayDirection(), glm::normalize(target - cameraInWorld())), 0.99999f);
        // Where it stood, upright.
        const ar::CameraPose pose = world.service<ar::ArService>().cameraPose();
        EXPECT_LT(glm::length(pose.position - Vec3(0.2f, 1.4f, 0.1f)), 1e-5f);
        EXPECT_NEAR((pose.rotation * axis::right).y, 0, 1e-5f);
    }
}

TEST_F(AimScriptTest, NamesThatMatchNothingFailAndTheCameraStays) {
    const char* names[] = {"Nowhere", "ButtonBase#3", "BoardB/ButtonBase#1", "BoardC/ButtonBase",
                           "RootPelmoraWorld/ButtonBase"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        pel::testing::LogCapture log;
        EXPECT_EQ(play("camera 0 1.4 0 30 0 0\naim " + std::string(name)), 1);
        EXPECT_TRUE(log.contains("no active object \"" + std::string(name) + "\""));
        EXPECT_GT(glm::dot(rayDirection(),
                           world.findObject("AR Session Origin")->transform().rotation() *
                               (ar::CameraPose::fromAngles({}, 30, 0, 0).rotation * axis::forward)),
                  0.99999f);
    }
    // A name ending in '#' and no number is a name, not an index.
    EXPECT_EQ(play("aim ButtonBase#"), 1);
    EXPECT_FALSE(host::parseScript("aim").ok());
    EXPECT_FALSE(host::parseScript("aim A B").ok());
}

TEST_F(AimScriptTest, ParentAndStockExpectationsSayWhatTheyFound) {
    const LineCase cases[] = {
        {"expect-parent ButtonBase#2 BoardB", 0, ""},
        {"expect-parent BoardA RootPelmoraWorld", 0, ""},
        {"expect-parent Knob Board With Spaces", 0, ""},
        {"expect-parent ButtonBase BoardB", 1, "\"ButtonBase\" hangs under \"BoardA\""},
        {"expect-parent RootPelmoraWorld BoardA", 1, "hangs under nothing"},
        {"expect-parent Nowhere BoardA", 1, "no active object \"Nowhere\""},
        {"expect-stock 301 1", 1, "the scene keeps no owned-item stock"},
    };
    expectEachLine(cases);
    // A stock that lists nothing (no item download in this world).
    world.createObject("ItemDataManager")->addComponent<CsItemDataManager>();
    pel::testing::LogCapture log;
    EXPECT_EQ(play("expect-stock 301 1 1"), 1);
    EXPECT_TRUE(log.contains("item 301 is not in the stock"));
    EXPECT_EQ(play("expect-stock 301 one"), 1);
    EXPECT_TRUE(log.contains("\"one\" is not a whole number"));
    EXPECT_FALSE(host::parseScript("expect-stock 301").ok());
    EXPECT_FALSE(host::parseScript("expect-parent A").ok());
}

}  // namespace
}  // namespace pel::app
