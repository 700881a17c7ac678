/*
 * Tests the figure's key object together with its mode, stand-pose animation and collider groups,
 * without a figure box around them. Each test builds a figure from the fixture's template, calls
 * the key object or the animation control, and reads the outcome from the shared call list, the
 * mode or the yaw of the hips. The clips turn the hips at a known rate, so an angle shows how much
 * animation time has passed. Tests that compare the call list exactly depend on it having been
 * cleared beforehand.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_item_info.h"
#include "app/items/cs_model_collider_manager.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "tests/placement/figure_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

// Turns the forward axis by the local rotation and measures its angle from z towards x. A turn of
// 30 degrees gives x 0.5 and z 0.866, and atan2 returns 30. It is meaningful only for turns about
// the up axis, which is all the clips contain.
float yawOf(const Object& o) {
    const Vec3 forward = o.transform().localRotation() * axis::forward;
    return glm::degrees(std::atan2(forward.x, forward.z));
}

class FigureTest : public ::testing::Test {
protected:
    FigureTest() {
        anim::registerAnimComponents();
        registerItemComponents();
        registerPlacementComponents();
        registerFigureStandIns();
        // The list is shared by the whole test program, so calls recorded by an earlier test are
        // dropped here.
        standInCalls().clear();
        // The keys repeat the asset strings in the template. Both clips hold the same motion, so
        // an angle doesn't tell which one plays; the animator's state name does.
        shelf.clips["Figure#Stand"] = standClip("Stand");
        shelf.clips["Figure#Wave"] = standClip("Wave");
    }

    // The figure as the figure box builds it: the mode and the stand-pose control attached.
    Object* build(bool withModel = true, bool withPanels = true) {
        // The shelf resolves the clip names while the tree is loaded, so it has to be filled
        // before this call.
        auto tree = loadTemplate(world, figureTemplate(withModel, withPanels), &shelf);
        EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
        Object* figure = world.adopt(*tree);
        figure->addComponent<CsPelmoraMode>();
        key = figure->getComponent<CsModelKeyObject>();
        anime = key->ObjModel->addComponent<CsModeAnimeControl>();
        // Gives null when the model has no "Model" child, and the control then has to cope without
        // an animator.
        anime->SetAnimator(CsModeAnimeControl::FindFigureAnimator(*key));
        return figure;
    }

    World world;
    ClipShelf shelf;
    // Both pointers are null until build() runs and afterwards belong to the figure built last.
    CsModelKeyObject* key = nullptr;
    CsModeAnimeControl* anime = nullptr;
};

TEST_F(FigureTest, EveryModeIsSetAndToldApart) {
    Object* figure = build();
    auto* mode = figure->getComponent<CsPelmoraMode>();
    EXPECT_TRUE(mode->isNORMAL());
    using Mode = CsPelmoraMode;
    struct Case {
        void (Mode::*set)();
        bool (Mode::*is)() const;
        Mode::ePELMORAMODE value;
    };
    const Case cases[] = {
        {&Mode::SetModeNORMAL, &Mode::isNORMAL, Mode::NORMAL},
        {&Mode::SetModePOSE, &Mode::isPOSE, Mode::POSE},
        {&Mode::SetModeFACIAL, &Mode::isFACIAL, Mode::FACIAL},
        {&Mode::SetModePARTS_SWITCH, &Mode::isPARTS_SWITCH, Mode::PARTS_SWITCH},
        {&Mode::SetModeTRANSFORMATION, &Mode::isTRANSFORMATION, Mode::TRANSFORMATION},
        {&Mode::SetModeRADICON, &Mode::isRADICON, Mode::RADICON},
        {&Mode::SetModeANIME, &Mode::isANIME, Mode::ANIME},
        {&Mode::SetModeVOICE, &Mode::isVOICE, Mode::VOICE},
        {&Mode::SetModePOSE_SAVE, &Mode::isPOSE_SAVE, Mode::POSE_SAVE},
        {&Mode::SetModePOSE_LOAD, &Mode::isPOSE_LOAD, Mode::POSE_LOAD},
        {&Mode::SetModePOSE_PRESET, &Mode::isPOSE_PRESET, Mode::POSE_PRESET},
    };
    // Ties the table to the enum: a mode added before _KIND stops the build until it has a row
    // here.
    static_assert(std::size(cases) == Mode::_KIND);
    for (const Case& set : cases) {
        (mode->*set.set)();
        EXPECT_EQ(mode->Mode(), set.value);
        for (const Case& is : cases) {
            // Both references point into the same array, so comparing addresses asks whether this
            // is the same row. Just one query may answer true for each mode set.
            EXPECT_EQ((mode->*is.is)(), &is == &set) << set.value << " asked " << is.value;
        }
        // Going back to NORMAL first means that SetMode() below has to make a real change;
        // otherwise the mode left by the named setter would satisfy the check.
        key->UIModeAllOFF();
        EXPECT_TRUE(mode->isNORMAL());
        mode->SetMode(set.value);
        EXPECT_EQ(mode->Mode(), set.value);
    }
}

TEST_F(FigureTest, AllOffStandsTheFigureAndSwitchesOffEveryPanelInOrder) {
    Object* figure = build();
    // Starts from another mode, so that the return to NORMAL checked below is a real change.
    figure->getComponent<CsPelmoraMode>()->SetModePOSE();
    // Facial guides are taken at creation; the inactive parts-switch holder gives none.
    ASSERT_NE(key->GetCsFacialGuideManager(), nullptr);
    // Its holder is inactive in the template, which is also why no PartsGuide entry appears in the
    // expected calls.
    EXPECT_EQ(key->GetCsPartsSwitchGuideManager(), nullptr);
    // Found panel paths replace what content set; the others keep the content value.
    EXPECT_EQ(key->ObjPoseSaveParent.get(), figure->find("UIParentFile/PoseSaveParent"));
    EXPECT_EQ(key->ObjPoseFileFullParent->name(), "ContentFull");
    EXPECT_EQ(key->ObjUIParentPose->name(), "UIParent");
    EXPECT_TRUE(key->isPoseSaveEnableFlg() && key->isPoseLoadEnableFlg() &&
                key->isPosePresetEnableFlg());
    anime->SetStrAnimStand("Stand");
    world.runFrames(20);

    LogCapture log;
    key->UIModeAllOFF();
    // The comparison covers order as well as content: guides and their panels first, then the
    // pose-file panels, and the voices last.
    EXPECT_EQ(standInCalls(),
              (std::vector<std::string>{
                  "FacialGuide.GuideOff", "FacialChangeParent.OFF", "PartsSwitchParent.OFF",
                  "IKGuide.GuideOff", "IKGroupChangeParent.OFF", "PoseSaveParent.OFF",
                  "PoseLoadParent.OFF", "PoseDeleteParent.OFF", "PosePresetParent.OFF",
                  "PoseFileNothingParent.OFF", "ContentFull.OFF", "Voice.SetEndAll"}));
    EXPECT_TRUE(figure->getComponent<CsPelmoraMode>()->isNORMAL());
    EXPECT_FALSE(log.contains("has no operation"));
    // Frozen on the stand state's first frame.
    Object* hips = figure->find("ObjModel/Model/Hips");
    world.runFrames(30);
    // The clip starts at 10 degrees and would have moved on during these 30 frames if the animator
    // were still running.
    EXPECT_NEAR(yawOf(*hips), 10.0f, 1e-3f);
    auto* animator = figure->find("ObjModel/Model")->getComponent<anim::Animator>();
    EXPECT_EQ(animator->state(), "Stand");
    EXPECT_EQ(animator->speed(), 0.0f);

    // Plain functions, not pointers to members: g++'s UBSan takes a call through a member
    // pointer for an access through a null `this`.
    struct Switch {
        void (*on)(CsModelKeyObject&);
        const char* call;
    };
    const Switch switches[] = {
        {[](CsModelKeyObject& k) { k.UIModePoseSaveON(); }, "PoseSaveParent.ON"},
        {[](CsModelKeyObject& k) { k.UIModePoseLoadON(); }, "PoseLoadParent.ON"},
        {[](CsModelKeyObject& k) { k.UIModePoseDeleteON(); }, "PoseDeleteParent.ON"},
        {[](CsModelKeyObject& k) { k.UIModePosePresetON(); }, "PosePresetParent.ON"},
        {[](CsModelKeyObject& k) { k.UIModePoseFileNothingON(); }, "PoseFileNothingParent.ON"},
        {[](CsModelKeyObject& k) { k.UIModePoseFileFullON(); }, "ContentFull.ON"},
    };
    for (const Switch& s : switches) {
        // Clearing before each switch makes the comparison exact: turning one panel on must make
        // that single call and touch no other panel.
        standInCalls().clear();
        s.on(*key);
        EXPECT_EQ(standInCalls(), std::vector<std::string>{s.call});
    }
}

// The figure's pose files as the dialogs see them.
class FakePoseFiles : public CsPoseFileList {
public:
    bool UpdateFileList() override { return !files.empty(); }
    int GetFIleListCount() const override { return static_cast<int>(files.size()); }
    // at() throws on an index outside the list, so a dialog that failed to keep its number in
    // range would fail the test instead of reading a wrong entry.
    std::string FilePoseName(int index) const override { return files.at(index); }
    std::string FileTimeStamp(int index) const override { return "stamp" + std::to_string(index); }
    int GetPresetCount() const override { return static_cast<int>(presets.size()); }
    std::string PresetPoseName(int index) const override { return presets.at(index); }
    std::vector<std::string> files;
    std::vector<std::string> presets;
};

TEST_F(FigureTest, TheLoadAndPresetDialogsShowTheBrowsedFile) {
    Object* figure = build();
    // Added after the key object was created, so the list has to be looked up when a dialog is
    // updated, not once at the start.
    auto* files = figure->addComponent<FakePoseFiles>();
    auto* load = figure->find("UIParentFile/PoseLoadParent")->getComponent<FakeFilePanel>();
    auto* preset = figure->find("UIParentFile/PosePresetParent")->getComponent<FakeFilePanel>();
    ASSERT_NE(load, nullptr);
    ASSERT_NE(preset, nullptr);

    EXPECT_FALSE(key->UpdateUIModePoseLoad()) << "no files";
    EXPECT_TRUE(load->shown.empty());
    EXPECT_FALSE(key->UpdateUIModePosePreset()) << "no presets";

    files->files = {"a", "b", "c", "d"};
    // Index 9 is beyond the four files, so it is pulled back to 3. The panel shows it counted from
    // one, hence "4/4" with the fourth name and its stamp.
    load->number = 9;
    ASSERT_TRUE(key->UpdateUIModePoseLoad());
    EXPECT_EQ(load->number, 3) << "kept inside the list";
    EXPECT_EQ(load->shown, (std::vector<std::string>{"4/4", "d", "stamp3"}));
    // This variant starts over at index 0 whatever number the panel held, so the display goes from
    // 4/4 to 1/4.
    ASSERT_TRUE(key->UpdateUIModePoseLoad_SplayInit());
    EXPECT_EQ(load->shown, (std::vector<std::string>{"1/4", "a", "stamp0"}));

    files->presets = {"Wave", "Peace"};
    // The browsed index 1 is the second preset and shows as 2/2. Presets have no time stamp, so
    // the third text stays empty.
    preset->number = 1;
    ASSERT_TRUE(key->UpdateUIModePosePreset());
    EXPECT_EQ(preset->shown, (std::vector<std::string>{"2/2", "Peace", ""}));
    ASSERT_TRUE(key->UpdateUIModePosePreset_SplayInit());
    EXPECT_EQ(preset->shown, (std::vector<std::string>{"1/2", "Wave", ""}));
}

TEST_F(FigureTest, GuidesWithoutGroupsAndVoicesNobodyMayPlayAreLeftAlone) {
    Object* figure = build();
    auto* guides = figure->find("FacialGuide")->getComponent<FakeGuides>();
    auto* voices = figure->find("Voice")->getComponent<FakeVoiceGroup>();
    EXPECT_TRUE(key->IsUsableVoice());
    voices->Usable = false;
    EXPECT_FALSE(key->IsUsableVoice());
    standInCalls().clear();
    key->UIModeAllOFF();
    // The rest of the switching off still happens; only the entry for the voices has to be absent
    // from the list.
    EXPECT_EQ(std::count(standInCalls().begin(), standInCalls().end(), "Voice.SetEndAll"), 0)
        << "only usable voices are stopped";

    // Taken at creation only when it has groups to switch.
    guides->Groups = 0;
    // The group count is read when a key object is created, so changing it on the existing figure
    // shows nothing; a copy made afterwards does.
    Object* again = world.instantiate(*figure);
    EXPECT_EQ(again->getComponent<CsModelKeyObject>()->GetCsFacialGuideManager(), nullptr);
    figure->find("Voice")->setActive(false);
    // Made usable again, so the inactive holder is the only reason left for the answer to be
    // false.
    voices->Usable = true;
    EXPECT_FALSE(key->IsUsableVoice()) << "an inactive voice holder has no usable voices";
}

TEST_F(FigureTest, AFigureWithoutPanelsOrModelOnlyReturnsToNormal) {
    LogCapture log;
    Object* figure = build(false, false);
    EXPECT_TRUE(log.contains("no animator on the model's child \"Model\""));
    EXPECT_TRUE(anime->isAnimatorNull());
    anime->SetStrAnimStand("Stand");
    // A state has been named by now, so the refusal comes from the null animator and not from an
    // empty name.
    EXPECT_FALSE(anime->AnimeStand());
    anime->Play();
    figure->getComponent<CsPelmoraMode>()->SetModeVOICE();
    // A second capture leaves out the warning that building the figure logged, and covers only the
    // calls that follow.
    LogCapture quiet;
    key->UIModeAllOFF();
    key->UIModePoseLoadON();
    key->ModelColliderOff_AllHierarchy();
    // The mode is reset even though there is no panel, guide or voice to switch off on the way.
    EXPECT_TRUE(figure->getComponent<CsPelmoraMode>()->isNORMAL());
    EXPECT_TRUE(standInCalls().empty());
    EXPECT_FALSE(quiet.contains("has no operation"));
    EXPECT_FALSE(key->isPoseSaveEnableFlg());
    EXPECT_EQ(key->GetCsFacialGuideManager(), nullptr);
}

TEST_F(FigureTest, CollidersSwitchOnActiveManagersOnly) {
    Object* figure = build();
    // A group on the root, one below the model and one on a hidden holder, each switching
    // collider objects elsewhere in the figure.
    const auto group = [&](const char* name, Object* parent, std::vector<Object*> members) {
        // The members are only referred to, not made children of the holder, so a test can switch
        // objects that lie elsewhere in the tree.
        Object* holder = world.createObject(name, parent);
        auto* manager = holder->addComponent<CsModelColliderManager>();
        for (Object* member : members) {
            manager->ParentCollider.push_back(member->selfRef());
        }
        return holder;
    };
    Object* chest = world.createObject("Chest", figure);
    Object* arm = world.createObject("Arm", figure);
    Object* hair = world.createObject("Hair", figure);
    Object* feet = world.createObject("Feet", figure);
    figure->addComponent<CsModelColliderManager>()->ParentCollider = {feet->selfRef()};
    group("BodyColliders", figure->findChild("ObjModel"), {chest, arm});
    Object* hidden = world.createObject("Hidden", figure);
    hidden->setActive(false);
    group("HairColliders", hidden, {hair});

    std::vector<std::string> reached;
    for (CsModelColliderManager* manager : key->ActiveColliderManagers()) {
        reached.push_back(manager->object().name());
    }
    // The root's own manager counts too and comes first. The manager below the inactive holder
    // isn't listed, and so neither switch reaches its members.
    EXPECT_EQ(reached, (std::vector<std::string>{"Figure", "BodyColliders"}));
    key->ModelColliderOff_AllHierarchy();
    for (Object* member : {chest, arm, feet}) {
        EXPECT_FALSE(member->activeSelf()) << member->name();
    }
    EXPECT_TRUE(hair->activeSelf()) << "a group on an inactive holder is left alone";
    // Turned off by hand, so that the switch-on below would reveal itself if it reached this
    // group; an object that was already active would show no difference.
    hair->setActive(false);
    key->ModelColliderOn_AllHierarchy();
    for (Object* member : {chest, arm, feet}) {
        EXPECT_TRUE(member->activeSelf()) << member->name();
    }
    EXPECT_FALSE(hair->activeSelf());
}

TEST_F(FigureTest, AColliderGroupSwitchesItsLiveObjectsAndAnEmptyOneNothing) {
    Object* figure = build(false, false);
    Object* head = world.createObject("Head", figure);
    Object* gone = world.createObject("Gone", figure);
    auto* manager = world.createObject("Colliders", figure)->addComponent<CsModelColliderManager>();
    // One live object, one that is destroyed below and one reference that was empty from the
    // start, so switching has to pass over both kinds of dead entry.
    manager->ParentCollider = {head->selfRef(), gone->selfRef(), Ref<Object>()};
    auto* empty = world.createObject("NoColliders", figure)->addComponent<CsModelColliderManager>();
    world.destroy(*gone);
    world.runFrames(1);
    // Dead entries stay in the list, so its size isn't the number of objects that will be
    // switched.
    ASSERT_EQ(manager->Colliders().size(), 3u);
    EXPECT_EQ(manager->Colliders()[0].get(), head);
    manager->ColliderOff();
    EXPECT_FALSE(head->activeSelf());
    manager->ColliderOn();
    EXPECT_TRUE(head->activeSelf());
    empty->ColliderOff();
    EXPECT_TRUE(empty->Colliders().empty());
    EXPECT_TRUE(empty->object().activeSelf());
    // Checks the siblings as well as the holder, so an empty group can't have fallen back on its
    // surroundings.
    for (const auto& child : figure->children()) {
        EXPECT_TRUE(child->activeSelf()) << child->name() << ": an empty group switches nothing";
    }
}

TEST_F(FigureTest, StandAndActionStatesAndSpeed) {
    Object* figure = build();
    Object* hips = figure->find("ObjModel/Model/Hips");
    auto* animator = figure->find("ObjModel/Model")->getComponent<anim::Animator>();
    EXPECT_FALSE(anime->AnimeStand()) << "no state named yet";
    EXPECT_FALSE(anime->AnimeAction());
    anime->SetStrAnimStand("Stand");
    anime->SetStrAnimAction("Wave");
    // At 80 degrees per second a step of 0.25 s turns the hips by 20 degrees per frame, which
    // gives the angles below.
    world.setFrameStep(0.25f);
    ASSERT_TRUE(anime->AnimeAction());
    world.runFrames(2);
    EXPECT_EQ(animator->state(), "Wave");
    // Two frames give 30 and not 50 degrees: the first shows the start of the clip at 10, the
    // second adds 20.
    EXPECT_NEAR(yawOf(*hips), 30.0f, 1e-3f);
    anime->Pause();
    world.runFrames(2);
    EXPECT_NEAR(yawOf(*hips), 30.0f, 1e-3f);
    // Setting a speed also ends the pause. At double speed one frame covers 0.5 s, or 40 degrees,
    // which takes the hips from 30 to 70.
    anime->SetSpeed(2);
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*hips), 70.0f, 1e-3f);
    // Goes to the first frame of the stand state and holds it there, so three more frames leave
    // the hips at 10.
    ASSERT_TRUE(anime->AnimeStand());
    world.runFrames(3);
    EXPECT_NEAR(yawOf(*hips), 10.0f, 1e-3f);
    // Play() resumes at normal speed and not at the 2 set earlier: one frame adds 20 degrees and
    // gives 30, where double speed would give 50.
    anime->Play();
    world.runFrames(1);
    EXPECT_NEAR(yawOf(*hips), 30.0f, 1e-3f);
}

}  // namespace
}  // namespace pel::testing
