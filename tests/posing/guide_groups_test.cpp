/*
 * Checks how a figure's groups of handles are shown one at a time, with their labels, and how
 * leaving pose mode hides them again. A builder assembles the groups, and a first frame numbers
 * and hides them; GuideOn then shows a group, and next and previous walk through the rest. The
 * tests read back the label, the group index and the number of active handles. The last two cover
 * handles on their own: switching them as a set, and turning them with the camera.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/posing/cs_ik_guide.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "tests/posing/posing_fixture.h"

namespace pel::app {
namespace {

using testing::FigureBuilder;
using C = CsIKGuideControlManager;

// The category may lie outside the known ones, and zero handles makes a group that the walk passes
// over.
struct Group {
    int category;
    int handles;
};

// The groups of a figure, and the labels shown by GuideOn followed by a walk of next (+1) and
// previous (-1) presses.
struct CycleCase {
    const char* name;
    std::vector<Group> groups;
    std::vector<int> walk;
    // One entry longer than the walk, because the first label belongs to GuideOn itself.
    std::vector<std::string> labels;  // after GuideOn, then after each press
};

class GroupCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(GroupCycleTest, ShowsOneGroupAtATimeWithItsLabel) {
    World world;
    FigureBuilder figure(world);
    const CycleCase& c = GetParam();
    std::vector<Object*> holders;
    for (const Group& g : c.groups) {
        // Added in the order of the case, so the control's index also selects the entry in
        // c.groups.
        holders.push_back(figure.group(g.category, g.handles));
    }
    C* control = figure.finish();
    world.runFrame(world.frameStep());  // starts: numbering, every group hidden
    EXPECT_EQ(testing::activeHandles(figure.groupHandles), 0);

    control->GuideOn();
    std::vector<std::string> shown{figure.label()};
    for (int press : c.walk) {
        press > 0 ? control->GuideNextOn() : control->GuidePrevOn();
        shown.push_back(figure.label());
        // Exactly the handles of the shown group are active.
        int expected = c.groups[static_cast<std::size_t>(control->mIndex)].handles;
        // A total across all groups, so a previous group left on would make the count too high.
        EXPECT_EQ(testing::activeHandles(figure.groupHandles), expected);
    }
    EXPECT_EQ(shown, c.labels);
}

// A category used twice gets numbered labels, while a single one stays plain. In
// EmptyGroupsAreSkipped the index goes 0, 2, 0, 2, 0: next passes over the empty groups 1 and 3,
// wrapping after 3, and previous does the same in reverse. Groups with unknown categories are not
// skipped; they take their turn with an empty label.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCycleTest,
    ::testing::Values(CycleCase{"RepeatedCategoryCounts",
                                {{C::BODY, 2}, {C::HAIR, 1}, {C::HAIR, 1}, {C::ETC, 1}},
                                {+1, +1, +1, +1},
                                {"体", "髪 1", "髪 2", "その他", "体"}},
                      CycleCase{"PreviousFromTheFirstWraps",
                                {{C::BODY, 2}, {C::HAIR, 1}, {C::HAIR, 1}, {C::ETC, 1}},
                                {-1, -1},
                                {"体", "その他", "髪 2"}},
                      CycleCase{"EmptyGroupsAreSkipped",
                                {{C::BODY, 1}, {C::HAIR, 0}, {C::FINGER, 3}, {C::CLOTHES, 0}},
                                {+1, +1, -1, -1},
                                {"体", "指", "体", "指", "体"}},
                      CycleCase{"EmptyFirstGroupStartsAtTheNext",
                                {{C::BASE, 0}, {C::BODY, 1}, {C::HAIR, 1}},
                                {+1, +1},
                                {"体", "髪", "体"}},
                      CycleCase{"UnknownCategoryShowsNoLabel",
                                {{C::BODY, 1}, {42, 1}, {-3, 1}},
                                {+1, +1, +1},
                                {"体", "", "", "体"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(GuideGroups, UnknownCategoryWarns) {
    World world;
    FigureBuilder figure(world);
    figure.group(C::BODY, 1);
    figure.group(C::_KIND, 1);
    C* control = figure.finish();
    world.runFrame(world.frameStep());
    control->GuideOn();
    ::testing::internal::CaptureStderr();
    // Capturing starts after GuideOn, so the warning has to come from this step to the unknown
    // category.
    control->GuideNextOn();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(figure.label(), "");
    EXPECT_NE(err.find("outside the label table"), std::string::npos) << err;
}

TEST(GuideGroups, AllGroupsEmptyOrWithoutManagerNeverCrash) {
    World world;
    FigureBuilder figure(world);
    figure.group(C::BODY, 0);
    figure.group(C::HAIR, 0);
    C* control = figure.finish();
    // Pushed after finish(), straight into the control's table, as a third entry whose reference
    // is empty.
    control->GuideGroup.push_back({Ref<Object>(), C::ETC, 1});  // no object at all
    world.runFrame(world.frameStep());
    control->GuideOn();
    // With no group to stop at, the search for the next one must still end; a loop that only
    // stopped at a filled group would hang here.
    for (int i = 0; i < 5; ++i) {
        control->GuideNextOn();
        control->GuidePrevOn();
    }
    // The guides count as on even though there is nothing to show, and the index stays within the
    // three entries.
    EXPECT_EQ(control->mProgress, 1);
    EXPECT_GE(control->mIndex, 0);
    EXPECT_LT(control->mIndex, 3);
}

TEST(GuideGroups, SecondGuideOnKeepsTheChosenGroupAndGuideOffRestarts) {
    World world;
    FigureBuilder figure(world);
    figure.group(C::BODY, 1);
    figure.group(C::HAIR, 1);
    C* control = figure.finish();
    world.runFrame(world.frameStep());
    control->GuideOn();
    control->GuideNextOn();
    // While the guides are already on, this must not go back to the first group.
    control->GuideOn();
    EXPECT_EQ(control->mIndex, 1);
    EXPECT_EQ(figure.label(), "髪");
    // Switching off ends the session, which is why the next GuideOn begins at index 0 again.
    control->GuideOff();
    EXPECT_EQ(control->mProgress, 0);
    EXPECT_EQ(testing::activeHandles(figure.groupHandles), 0);
    control->GuideOn();
    EXPECT_EQ(control->mIndex, 0);
    EXPECT_EQ(figure.label(), "体");
}

TEST(GuideGroups, PanelStartsHiddenAndKeyObjectLeavesPoseMode) {
    World world;
    FigureBuilder figure(world);
    figure.group(C::BODY, 2);
    C* control = figure.finish();
    world.runFrame(world.frameStep());
    // Kept as a pointer, because the same object is checked hidden, shown and hidden again.
    Object* shownPanel = figure.panel->findChild("PanelIKGroup");
    ASSERT_NE(shownPanel, nullptr);
    EXPECT_FALSE(shownPanel->activeSelf());
    // Shows the panel only; the handles wait for GuideOn.
    figure.panel->getComponent<CsModelUIManager>()->ModeMarkON();
    EXPECT_TRUE(shownPanel->activeSelf());
    control->GuideOn();
    EXPECT_EQ(testing::activeHandles(figure.groupHandles), 2);
    // One call on the figure's root has to end both the guides and the panel.
    figure.root->getComponent<CsModelKeyObject>()->UIModeAllOFF();
    EXPECT_EQ(control->mProgress, 0);
    EXPECT_EQ(testing::activeHandles(figure.groupHandles), 0);
    EXPECT_FALSE(shownPanel->activeSelf());
}

}  // namespace
}  // namespace pel::app

namespace pel::app {
namespace {

// Camera-facing handles below the manager: only those drawn at creation are switched, their
// collider and renderer together; the manager starts with them off.
TEST(FIKGuides, SwitchOnlyHandlesThatWereDrawnAtCreation) {
    World world;
    testing::registerOnce();
    Object* holder = world.createObject("FIK");
    // Kept inactive while it is built, so that every handle has its renderer state set before
    // anything wakes. Activating it below is the moment of creation that the manager goes by.
    holder->setActive(false);
    std::vector<Object*> handles;
    for (bool drawn : {true, false}) {
        Object* h = world.createObject("IKGuideFIK", holder);
        h->addComponent<CsIKGuideLookAtCamera>();
        h->addComponent<physics::SphereCollider>();
        h->addComponent<render::MeshRenderer>()->setEnabled(drawn);
        handles.push_back(h);
    }
    auto* manager = holder->addComponent<CsFIKGuideManager>();
    holder->setActive(true);
    const auto on = [](const Object* h) {
        return std::pair{h->getComponent<physics::SphereCollider>()->enabled(),
                         h->getComponent<render::MeshRenderer>()->enabled()};
    };
    // Already off without a frame having run, although this handle was drawn when it was made.
    EXPECT_EQ(on(handles[0]), std::pair(false, false));
    manager->FIKGuideON();
    EXPECT_EQ(on(handles[0]), std::pair(true, true));
    // The collider is still on and the renderer still off, so neither half of this handle was
    // touched.
    EXPECT_EQ(on(handles[1]), std::pair(true, false));  // never drawn: left alone
    manager->FIKGuideOFF();
    EXPECT_EQ(on(handles[0]), std::pair(false, false));
}

// The handle faces the camera with its forward axis, and keeps its turn when the camera
// stands on it.
TEST(FIKGuides, HandleFacesTheCamera) {
    World world;
    Object* eye = world.createObject("Main Camera");
    eye->setTag("MainCamera");
    eye->addComponent<render::Camera>();
    // The handle stays at the origin, so the direction to the camera is (1, 0, 0) and the forward
    // axis must have x = 1.
    eye->transform().setPosition({1, 0, 0});
    Object* h = world.createObject("IKGuide");
    h->addComponent<CsIKGuideLookAtCamera>();
    world.runFrame(world.frameStep());
    EXPECT_NEAR(h->transform().forward().x, 1.0f, 1e-5f);
    // The camera is now in the same place as the handle. The direction between them has no length
    // and cannot be normalised, so the previous turn has to remain.
    eye->transform().setPosition({0, 0, 0});
    world.runFrame(world.frameStep());
    EXPECT_NEAR(h->transform().forward().x, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace pel::app
