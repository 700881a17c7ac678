/*
 * Checks host::sceneStateDigest from two sides: it has to react to each listed edit of a small
 * scene, and it must not disturb the transforms it reads. Both tests build a new Scene for each
 * case, so no edit carries over into the next. The first compares digests taken before and after
 * an edit; the second counts the notices a later write sends.
 */
#include "host/state_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace pel::testing {
namespace {

// A figure with a child, beside a text on a rectangle.
struct Scene {
    Scene() {
        figure = world.createObject("Figure");
        hand = world.createObject("Hand", figure);
        hand->transform().setLocalPosition({0.3f, 1, 0});
        label = world.createObject("Label");
        label->addComponent<ui::RectTransform>()->setSizeDelta({100, 30});
        text = label->addComponent<ui::Text>();
        text->setText("体");
    }
    // The pointers below refer to objects made in this world, so use them only while the Scene
    // lives.
    World world;
    Object* figure = nullptr;
    Object* hand = nullptr;
    Object* label = nullptr;
    ui::Text* text = nullptr;
};

TEST(StateLogTest, EveryKindOfChangeMovesTheDigest) {
    struct Change {
        const char* what;
        std::function<void(Scene&)> make;
    };
    const std::vector<Change> changes{
        {"a child's position",
         [](Scene& s) {
             // Only y moves, from 1 to 1.01, so the digest has to notice a step of a hundredth.
             s.hand->transform().setLocalPosition({0.3f, 1.01f, 0});
         }},
        {"a rotation",
         [](Scene& s) {
             s.figure->transform().setLocalEulerAngles({0, 1, 0});
         }},
        {"a scale",
         [](Scene& s) {
             s.figure->transform().setLocalScale({0.25f, 0.25f, 0.25f});
         }},
        {"a name", [](Scene& s) { s.hand->setName("Hand (Clone)"); }},
        {"an activity", [](Scene& s) { s.hand->setActive(false); }},
        {"a layer", [](Scene& s) { s.figure->setLayer(3); }},
        {"a component switched off", [](Scene& s) { s.text->setEnabled(false); }},
        {"a text", [](Scene& s) { s.text->setText("指"); }},
        {"a colour",
         [](Scene& s) {
             s.text->setColor({1, 0, 0, 1});
         }},
        {"a rectangle",
         [](Scene& s) {
             s.label->getComponent<ui::RectTransform>()->setSizeDelta({100, 31});
         }},
        {"a new object", [](Scene& s) { s.world.createObject("Hat", s.hand); }},
    };
    for (const Change& change : changes) {
        Scene scene;
        const std::uint64_t before = host::sceneStateDigest(scene.world);
        // Guards the check below: a digest that varied from call to call would differ after an
        // edit without having noticed it.
        EXPECT_EQ(host::sceneStateDigest(scene.world), before) << "the same scene, the same digest";
        change.make(scene);
        EXPECT_NE(host::sceneStateDigest(scene.world), before) << change.what;
    }
}

// Counts the notices of the transforms it watches.
struct Notices final : TransformWatcher {
    void transformChanged(Transform&) override { ++count; }
    int count = 0;
};

TEST(StateLogTest, TakingTheDigestLeavesWorldPosesToBeComputedLater) {
    // A read of the world pose makes a transform clean, so that its next write is told to its
    // watchers (physics): a digest that did so would change what the logic hears.
    for (const bool readPose : {false, true}) {
        Scene scene;
        Notices notices;
        const int watcher = scene.world.transformWatchers().add(notices);
        scene.hand->transform().setWatchedBy(watcher, true);
        (void)host::sceneStateDigest(scene.world);
        if (readPose) {
            (void)scene.hand->transform().position();
        }
        scene.hand->transform().setLocalPosition({0, 2, 0});
        // Nothing has read the pose since the constructor placed the hand, so without a read the
        // write stays silent and the count is 0; the read makes it 1. A digest that computed poses
        // would give 1 in both cases.
        EXPECT_EQ(notices.count, readPose ? 1 : 0) << (readPose ? "after a read" : "digest only");
        // Notices is destroyed before the scene, so it is unregistered while both still exist.
        scene.world.transformWatchers().remove(watcher);
    }
}

}  // namespace
}  // namespace pel::testing
