#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_mode_parts_switch_control.h"
#include "app/posing/cs_pose_file_query.h"
#include "app/posing/cs_rig_pose.h"
#include "engine/ik/chain_solver.h"
#include "tests/posing/facial_studio.h"
#include "tests/posing/posing_fixture.h"
#include "tests/support/log_capture.h"

// Parts-switch mode on a sample figure in the pose studio: each spot's marker switches it on a
// touch, the hands' finger poses hold through the rig, the flower comes and goes, the skirt
// changes colour.
namespace pel::app {
namespace {

using testing::FacialStudio;
using M = CsPelmoraMode;

float angleBetween(Quat a, Quat b) {
    return glm::degrees(2 * std::acos(std::min(1.0f, std::abs(glm::dot(a, b)))));
}

CsModelPartsSwitchData* spot(const FacialStudio& s, const char* marker) {
    return s.on<CsModelPartsSwitchData>(marker);
}

// A touch held on the marker: it switches once, in its first held frame, however long it
// stays down.
void hold(FacialStudio& s, const char* marker, float seconds = 0.3f) {
    Object* guide = s.active(marker);
    ASSERT_NE(guide, nullptr) << marker;
    const Vec3 at = guide->transform().position();
    s.look(at + Vec3{0, 0, 0.5f}, at);
    s.down(s.centre());
    s.seconds(seconds);
    s.up(s.centre());
}

TEST(PartsSwitchTest, EverySpotHasItsAlternatives) {
    FacialStudio s;
    CsModelPartsSwitchGuideManager* parts = s.parts();
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(s.figure->getComponent<CsModelKeyObject>()->GetCsPartsSwitchGuideManager(), parts);
    ASSERT_NE(parts->GetGuideGroup(), nullptr);
    std::vector<std::pair<std::string, int>> spots;
    for (int i = 0; i < parts->GuideGroupCount(); ++i) {
        const CsModelPartsSwitchData* data = parts->Data(i);
        ASSERT_NE(data, nullptr) << i;
        spots.emplace_back(data->object().name(), data->GetGroupLength());
        EXPECT_EQ(data->GroupIndex(), 0);
        EXPECT_FALSE(data->object().activeInHierarchy()) << "markers wait for the mode";
    }
    EXPECT_EQ(spots, (std::vector<std::pair<std::string, int>>{{"PartsSwitchGuideHandL", 4},
                                                               {"PartsSwitchGuideHandR", 4},
                                                               {"PartsSwitchGuideOrnament", 2},
                                                               {"PartsSwitchGuideSkirt", 3}}));
    s.mode(M::PARTS_SWITCH);
    EXPECT_NE(s.active("PartsSwitchGuideSkirt"), nullptr);
    s.figure->getComponent<CsModelKeyObject>()->UIModeAllOFF();
    EXPECT_EQ(s.active("PartsSwitchGuideSkirt"), nullptr);
}

// The hand cycles relaxed, fist, peace sign, open and relaxed, one step per touch.
TEST(PartsSwitchTest, EachTouchSwitchesTheHandOnceHoweverLongItIsHeld) {
    FacialStudio s;
    s.mode(M::PARTS_SWITCH);
    std::vector<std::string> shown;
    for (int touch = 0; touch < 4; ++touch) {
        hold(s, "PartsSwitchGuideHandR", touch == 1 ? 1.0f : 0.2f);
        shown.clear();
        for (const char* pose : {"HandRRelaxed", "HandRFist", "HandRPeace", "HandROpen"}) {
            if (s.active(pose) != nullptr) {
                shown.push_back(pose);
            }
        }
        ASSERT_EQ(shown.size(), 1u) << "one pose at a time";
        EXPECT_EQ(spot(s, "PartsSwitchGuideHandR")->GroupIndex(), (touch + 1) % 4);
    }
    EXPECT_EQ(shown.front(), "HandRRelaxed");
    EXPECT_EQ(spot(s, "PartsSwitchGuideHandL")->GroupIndex(), 0) << "the other hand stays";
}

// A touch that began off the markers switches the marker it is moved onto, once.
TEST(PartsSwitchTest, ATouchMovedOntoAMarkerSwitchesIt) {
    FacialStudio s;
    s.mode(M::PARTS_SWITCH);
    Object* guide = s.active("PartsSwitchGuideSkirt");
    const Vec3 at = guide->transform().position();
    s.look(at + Vec3{0.6f, 0, 0.5f}, at + Vec3{0.6f, 0, 0});
    s.down(s.centre());
    EXPECT_EQ(spot(s, "PartsSwitchGuideSkirt")->GroupIndex(), 0);
    s.look(at + Vec3{0, 0, 0.5f}, at);
    s.world.service<input::Input>().pointerMove(0, s.centre() + Vec2{4, 0});
    s.frames(3);
    EXPECT_EQ(spot(s, "PartsSwitchGuideSkirt")->GroupIndex(), 1);
    s.up(s.centre());
}

// The fist, the peace sign and the open hand are finger poses the rig keeps wherever the arm
// goes: their fingers' chains rest meanwhile. The relaxed hand is the rest pose, with the
// finger handles back on the finger tips to pose it from there.
TEST(PartsSwitchTest, TheHandPosesHoldThroughTheRig) {
    FacialStudio s;
    CsModelPartsSwitchData* hand = spot(s, "PartsSwitchGuideHandL");
    const Object* tip = s.named("LeftHandIndex3");
    const Object* palm = s.named("LeftHand");
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(palm, nullptr);
    Object* armHandle = nullptr;
    for (auto* link : s.figure->getComponentsInChildren<CsIKGuideBone>(true)) {
        if (link->Bone.get() == palm) {
            armHandle = &link->object();
        }
    }
    ASSERT_NE(armHandle, nullptr);
    std::vector<ik::ChainSolver*> fingerChains;
    for (auto* chain : s.figure->getComponentsInChildren<ik::ChainSolver>(true)) {
        if (chain->firstBone() != nullptr && chain->firstBone()->parent() == palm) {
            fingerChains.push_back(chain);
        }
    }
    ASSERT_EQ(fingerChains.size(), 5u);
    // Where the index finger's tip joint stands in the hand's own space.
    const auto inHand = [&] {
        return palm->transform().inverseTransformPoint(tip->transform().position());
    };
    hand->NowGroupUpdate();
    s.frames();
    const Vec3 relaxed = inHand();
    std::vector<float> away;
    for (const char* pose : {"HandLFist", "HandLPeace", "HandLOpen", "HandLRelaxed"}) {
        SCOPED_TRACE(pose);
        hand->NextGroupChange();
        const auto* held = s.on<CsRigPose>(pose);
        ASSERT_NE(held, nullptr);
        for (const ik::ChainSolver* chain : fingerChains) {
            EXPECT_EQ(chain->enabled(), !held->Keep);
            if (!held->Keep) {
                EXPECT_LT(glm::distance(chain->target->transform().position(),
                                        chain->lastBone()->transform().position()),
                          1e-4f);
            }
        }
        // The arm swings the hand up and out meanwhile.
        const Vec3 from = armHandle->transform().position();
        armHandle->transform().setPosition(from + Vec3{0.05f, 0.15f, 0.1f});
        s.seconds(0.5f);
        ASSERT_TRUE(held->object().activeInHierarchy());
        float worst = 0;
        for (std::size_t i = 0; i < held->Bones.size(); ++i) {
            const Object* bone = held->Bones[i].get();
            ASSERT_NE(bone, nullptr);
            worst = std::max(
                worst, angleBetween(bone->transform().localRotation(), held->LocalRotations[i]));
        }
        if (held->Keep) {
            EXPECT_LT(worst, 0.01f) << "degrees off the pose";
        }
        away.push_back(glm::distance(inHand(), relaxed));
        armHandle->transform().setPosition(from);
        s.seconds(0.5f);
    }
    away.back() = glm::distance(inHand(), relaxed);
    // The fist curls the index finger in; the peace sign and the open hand stretch it.
    EXPECT_GT(away[0], 0.02f);
    EXPECT_GT(away[1], 0.002f);
    EXPECT_GT(away[2], 0.002f);
    EXPECT_LT(away[3], 0.002f) << "relaxed again, with the arm back";
}

// The flower's alternatives are on and off; the skirt's change only its material.
TEST(PartsSwitchTest, TheFlowerComesAndGoesAndTheSkirtChangesColour) {
    FacialStudio s;
    const auto* costume = s.on<render::SkinnedMeshRenderer>("Costume");
    ASSERT_NE(costume, nullptr);
    const auto before = costume->sharedMaterials();
    CsModelPartsSwitchData* skirt = spot(s, "PartsSwitchGuideSkirt");
    const int slot = skirt->m_partsGroup[1].m_material.front().m_materialNum;
    const auto skirtOne = before[static_cast<std::size_t>(slot)];
    skirt->NextGroupChange();
    auto after = costume->sharedMaterials();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (static_cast<int>(i) == slot) {
            EXPECT_NE(after[i], before[i]);
            EXPECT_EQ(after[i], skirt->m_partsGroup[1].m_material.front().m_material.value);
        } else {
            EXPECT_EQ(after[i], before[i]) << "slot " << i;
        }
    }
    skirt->NextGroupChange();
    skirt->NextGroupChange();
    EXPECT_EQ(costume->sharedMaterials()[static_cast<std::size_t>(slot)], skirtOne)
        << "round to the first colour";
    CsModelPartsSwitchData* flower = spot(s, "PartsSwitchGuideOrnament");
    ASSERT_NE(s.active("Ornament"), nullptr);
    flower->NextGroupChange();
    EXPECT_EQ(s.active("Ornament"), nullptr);
    flower->NextGroupChange();
    EXPECT_NE(s.active("Ornament"), nullptr);
}

// A spot shows exactly its current alternative after it is set from outside, and refuses an
// alternative it lacks.
TEST(PartsSwitchTest, NowGroupUpdateShowsOnlyTheCurrentAlternative) {
    FacialStudio s;
    CsModelPartsSwitchData* hand = spot(s, "PartsSwitchGuideHandR");
    EXPECT_FALSE(hand->SetGroupIndex(4));
    EXPECT_FALSE(hand->SetGroupIndex(-1));
    ASSERT_TRUE(hand->SetGroupIndex(2));
    ASSERT_TRUE(hand->NowGroupUpdate());
    for (const auto& [pose, on] : std::vector<std::pair<const char*, bool>>{{"HandRRelaxed", false},
                                                                            {"HandRFist", false},
                                                                            {"HandRPeace", true},
                                                                            {"HandROpen", false}}) {
        EXPECT_EQ(s.active(pose) != nullptr, on) << pose;
    }
}

// Content that starts a spot past its alternatives shows the first one, and says so.
TEST(PartsSwitchTest, AnIndexPastTheAlternativesStartsAtTheFirst) {
    testing::registerOnce();
    pel::testing::LogCapture log;
    World world;
    Object* marker = world.createObject("PartsSwitchGuideCape");
    marker->setActive(false);
    Object* a = world.createObject("CapeA");
    Object* b = world.createObject("CapeB");
    auto* data = marker->addComponent<CsModelPartsSwitchData>();
    data->m_partsGroup = {{{a->selfRef()}, {}}, {{b->selfRef()}, {}}};
    data->m_index = 5;
    marker->setActive(true);
    world.runFrames(1);
    EXPECT_TRUE(log.contains("alternative 5 of 2; the first is shown"));
    EXPECT_EQ(data->GroupIndex(), 0);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    data->NextGroupChange();
    EXPECT_FALSE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
}

}  // namespace
}  // namespace pel::app
