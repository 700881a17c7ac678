/*
 * Checks a component that moves its object under a chosen bone while the figure is being created,
 * and leaves it in place when no bone is set. Both tests load the same JSON figure. One makes two
 * instances of a dormant template and compares their world poses with it, which works because the
 * template itself never wakes; the other brings the loaded figure into the world without a bone.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/posing/cs_awake_set_parent.h"
#include "engine/core/object.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "tests/posing/posing_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::app::testing {
namespace {

// A figure whose bone is moved, turned and scaled, and a holder in the figure's own space that
// asks (or, without `withBone`, forgets to ask) to hang on that bone.
std::string figureTemplate(bool withBone) {
    // The number must match the "id" of Head below, as that is how the field finds its bone.
    const std::string fields = withBone ? R"({"ParentBoneObj": {"ref": 2}})" : "{}";
    // The bone's offset, quarter turn and double scale make a move that kept local values land
    // elsewhere, so the pose comparison would notice. Mark sits off the holder's origin and so
    // also shows errors in the holder's turn or scale.
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Figure",
        "children": [
          {"name": "Model", "children": [{"name": "Head", "id": 2, "position": [0.2, 1.3, 0.1],
                                         "rotation": [0, 90, 0], "scale": [2, 2, 2]}]},
          {"name": "Holder", "position": [0, 0.5, 0], "rotation": [10, 0, 0],
           "components": [{"type": "CsAwakeSetParent", "fields": )" +
           fields + R"(}],
           "children": [{"name": "Mark", "position": [0, 1, 0.05]}]}]}]})";
}

void expectSamePose(const Transform& a, const Transform& b) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.position()[i], b.position()[i], 1e-5f);
        EXPECT_NEAR(a.lossyScale()[i], b.lossyScale()[i], 1e-5f);
    }
    // A quaternion and its negative are the same rotation, so a dot product of -1 counts as equal
    // too.
    EXPECT_NEAR(std::abs(glm::dot(a.rotation(), b.rotation())), 1.0f, 1e-5f);
}

TEST(AwakeSetParentTest, AnInstanceHangsOnItsOwnBoneAtCreationKeepingItsWorldPose) {
    registerOnce();
    World world;
    auto original = loadTemplate(world, figureTemplate(true));
    ASSERT_TRUE(original) << original.error().message;
    const Object& dormant = **original;
    const Object* dormantHolder = dormant.find("Holder");
    ASSERT_NE(dormantHolder, nullptr) << "a template that never woke stays as it was made";

    // Two copies show that the first one neither changed the template nor kept its bone for the
    // second.
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        Object* figure = world.instantiate(dormant);
        ASSERT_NE(figure, nullptr);
        Object* head = figure->find("Model/Head");
        ASSERT_NE(head, nullptr);
        Object* holder = head->findChild("Holder");
        ASSERT_NE(holder, nullptr) << "moved during creation, before any frame ran";
        EXPECT_EQ(figure->findChild("Holder"), nullptr);
        auto* awake = holder->getComponent<CsAwakeSetParent>();
        ASSERT_NE(awake, nullptr);
        EXPECT_EQ(awake->ParentBoneObj.get(), head) << "this instance's bone, not the template's";
        // The parent from before the move is kept, although the holder now hangs on the bone.
        EXPECT_EQ(awake->mParentBackup.get(), figure);
        // To stay at height 0.5 under a bone at height 1.3 with scale 2, the holder's local y must
        // become (0.5 - 1.3) / 2 = -0.4.
        expectSamePose(holder->transform(), dormantHolder->transform());
        expectSamePose(holder->findChild("Mark")->transform(),
                       dormantHolder->findChild("Mark")->transform());

        // From now on it follows the bone.
        const Vec3 before = holder->findChild("Mark")->transform().position();
        head->transform().setLocalEulerAngles({0, 0, 90});
        EXPECT_GT(distance(holder->findChild("Mark")->transform().position(), before), 0.1f);
    }
}

TEST(AwakeSetParentTest, WithoutABoneItWarnsAndNothingMoves) {
    registerOnce();
    World world;
    pel::testing::LogCapture log;
    auto original = loadTemplate(world, figureTemplate(false));
    ASSERT_TRUE(original) << original.error().message;
    // Adopting wakes the component, so the log capture has to exist before this line. The warning
    // is expected without any frame having run.
    Object* figure = world.adopt(std::move(*original));
    Object* holder = figure->findChild("Holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(log.contains("has no ParentBoneObj"));
    // The backup is filled in even when there is no bone to move to.
    EXPECT_EQ(holder->getComponent<CsAwakeSetParent>()->mParentBackup.get(), figure);
    EXPECT_NEAR(holder->transform().localPosition().y, 0.5f, 1e-6f);
    EXPECT_NEAR(holder->transform().localEulerAngles().x, 10, 1e-3f);
    // A later frame must not move the holder either.
    world.runFrame(world.frameStep());
    EXPECT_EQ(holder->parent(), figure);
}

}  // namespace
}  // namespace pel::app::testing
