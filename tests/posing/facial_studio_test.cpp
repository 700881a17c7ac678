#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/cs_model_key_object.h"
#include "app/posing/cs_facial_category_change_ui.h"
#include "app/posing/cs_ik_guide.h"
#include "app/voice/cs_voice_manager.h"
#include "app/voice/pomuchan_mouse_morph.h"
#include "engine/ui/graphic.h"
#include "tests/posing/facial_studio.h"
#include "tests/posing/posing_fixture.h"

// Facial mode on a sample figure in the pose studio: its facial types cycled by the in-scene
// buttons, and its marks edited through the camera's blend-shape editor.
namespace pel::app {
namespace {

using testing::FacialStudio;
using M = CsPelmoraMode;

const std::vector<std::string> kMarks = {"MarkEyeL", "MarkEyeR", "MarkBrows", "MarkMouth"};

std::string text(World& world, const char* name) {
    Object* o = world.findObject(name);
    const auto* t = o != nullptr ? o->getComponent<ui::Text>() : nullptr;
    return t != nullptr ? t->text() : "<none>";
}

// Every facial type has its own mark for each eye, the brows and the mouth, each offering its
// feature's shapes of that type's face and copying them to that type's outline.
TEST(FacialStudioTest, EachFacialTypeHasMarksForTheEyesTheBrowsAndTheMouth) {
    FacialStudio s;
    CsFacialGuideManager* facial = s.facial();
    ASSERT_NE(facial, nullptr);
    ASSERT_EQ(facial->GetFacialGroupLength(), 2);
    auto* key = s.figure->getComponent<CsModelKeyObject>();
    EXPECT_EQ(key->GetCsFacialGuideManager(), facial);
    const auto* root = s.on<CsFacialGuideRoot>("FacialGuideRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFaicialGuideMarkLength(), 8);
    const std::pair<const char*, const char*> faces[] = {{"Face", "FaceOutline"},
                                                         {"FaceB", "FaceBOutline"}};
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        const FACIALGROUP& group = facial->FacialGroup[static_cast<std::size_t>(type)];
        ASSERT_EQ(group.mGuide.size(), 4u);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < 4; ++i) {
            const Object* holder = group.mGuide[i].get();
            ASSERT_NE(holder, nullptr);
            ASSERT_EQ(holder->childCount(), 1);
            const Object* markObject = holder->child(0);
            names.push_back(markObject->name());
            EXPECT_EQ(markObject->tag(), "BlendSPCollider");
            const auto* mark = markObject->getComponent<CsFaicialBlendShapeControl>();
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->GetGuideRoot(), &root->object());
            EXPECT_EQ(mark->GetSMRendererMain(), s.face(faces[type].first));
            ASSERT_EQ(mark->GetSMRendererTarget().size(), 1u);
            EXPECT_EQ(mark->GetSMRendererTarget()[0].get(), s.face(faces[type].second));
            EXPECT_GE(mark->GetBlendShapeIndexMax(), 5) << "neutral and at least four shapes";
        }
        EXPECT_EQ(names, kMarks);
    }
    // The mouth offers the vowels and the expressions, neutral first.
    const auto* mouth = s.on<CsFaicialBlendShapeControl>("MarkMouth");
    const render::SkinnedMeshRenderer* face = s.face();
    std::vector<std::string> offered;
    for (int shape : mouth->GetUseBSList()) {
        offered.push_back(face->mesh()->blendShapes[static_cast<std::size_t>(shape)].name);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{
                           "blendShape1.MTH_A", "blendShape1.MTH_A", "blendShape1.MTH_I",
                           "blendShape1.MTH_U", "blendShape1.MTH_E", "blendShape1.MTH_O",
                           "blendShape1.MTH_Smile", "blendShape1.MTH_Angry",
                           "blendShape1.MTH_Sorrow", "blendShape1.MTH_Surprised"}));
    // Out of facial mode no mark shows; the second face waits for its type.
    for (const std::string& name : kMarks) {
        EXPECT_EQ(s.active(name), nullptr) << name;
    }
    EXPECT_NE(s.active("Face"), nullptr);
    EXPECT_EQ(s.active("FaceB"), nullptr);
}

// A tap on the mouth mark opens the panel round it; taps on the right half, with the ray on
// the index image, step to the smile, which the outline follows; the ray off the panel closes
// it and shows the marks again.
TEST(FacialStudioTest, ATapOnTheMouthOpensThePanelWhichStepsToTheSmile) {
    FacialStudio s;
    s.mode(M::FACIAL);
    ASSERT_FALSE(s.editor->isProgressOFF());
    Object* mouth = s.active("MarkMouth");
    ASSERT_NE(mouth, nullptr);
    s.look(mouth);
    s.tap(s.centre());
    s.frames(2);
    ASSERT_TRUE(s.editor->isProgressEDIT());
    Object* in = s.editor->CanvasBlendShapeModelIn.get();
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->activeInHierarchy());
    EXPECT_EQ(in->parent(), mouth->parent());
    for (const std::string& name : kMarks) {
        EXPECT_EQ(s.active(name), nullptr) << name << " hidden while the panel is open";
    }
    EXPECT_EQ(text(s.world, "TxtBlendShapeIndexNow"), "1");
    EXPECT_EQ(text(s.world, "TxtBlendShapeIndexMax"), "10");
    EXPECT_EQ(text(s.world, "TxtBlendShapeValueNow"), "0");
    Object* index = in->find("ImgBlendShapeIndex");
    ASSERT_NE(index, nullptr);
    s.look(s.figure->transform().position() + Vec3{0, 1.35f, 0.35f}, index->transform().position());
    EXPECT_FLOAT_EQ(index->transform().localScale().x, 1.2f) << "the image under the ray grows";
    for (int tap = 0; tap < 6; ++tap) {
        s.tap(s.rightHalf());
    }
    EXPECT_EQ(s.weight("Face", "blendShape1.MTH_Smile"), 100);
    EXPECT_EQ(s.weight("FaceOutline", "blendShape1.MTH_Smile"), 100);
    EXPECT_EQ(s.weight("Face", "blendShape1.MTH_O"), 0);
    EXPECT_EQ(text(s.world, "TxtBlendShapeIndexNow"), "7");
    EXPECT_EQ(text(s.world, "TxtBlendShapeValueNow"), "100");
    const Vec3 scale = in->transform().localScale();
    s.look(s.figure->transform().position() + Vec3{0, 1.0f, 1}, s.figure->transform().position());
    EXPECT_FALSE(in->activeInHierarchy());
    EXPECT_EQ(in->parent(), nullptr);
    EXPECT_EQ(in->transform().localScale(), scale);
    EXPECT_FLOAT_EQ(index->transform().localScale().x, 1.0f);
    for (const std::string& name : kMarks) {
        EXPECT_NE(s.active(name), nullptr) << name << " shown again";
    }
    EXPECT_EQ(s.weight("Face", "blendShape1.MTH_Smile"), 100) << "the smile stays";
}

// Only a quick tap on a mark of a figure in facial mode opens the panel.
TEST(FacialStudioTest, AHeldTouchOrAFigureOutOfFacialModeOpensNothing) {
    FacialStudio s;
    s.mode(M::FACIAL);
    Object* mouth = s.active("MarkMouth");
    s.look(mouth);
    s.down(s.centre());
    s.seconds(0.3f);
    s.up(s.centre());
    s.frames(2);
    EXPECT_FALSE(s.editor->isProgressEDIT()) << "held past the tap window";
    // Marks of a figure that left facial mode do not answer (shown here by hand).
    s.figure->getComponent<CsPelmoraMode>()->SetModeNORMAL();
    s.tap(s.centre());
    s.frames(2);
    EXPECT_FALSE(s.editor->isProgressEDIT());
    s.figure->getComponent<CsPelmoraMode>()->SetModeFACIAL();
    s.tap(s.centre());
    s.frames(2);
    EXPECT_TRUE(s.editor->isProgressEDIT());
}

// The figure leaving facial mode closes the panel; its marks stay put away with the mode's
// holders, and come back with the mode.
TEST(FacialStudioTest, LeavingFacialModeClosesThePanelAndKeepsTheMarksAway) {
    FacialStudio s;
    s.mode(M::FACIAL);
    s.look(s.active("MarkEyeL"));
    s.tap(s.centre());
    s.frames(2);
    ASSERT_TRUE(s.editor->isProgressEDIT());
    s.figure->getComponent<CsModelKeyObject>()->UIModeAllOFF();
    s.frames();
    EXPECT_FALSE(s.editor->isProgressEDIT());
    EXPECT_FALSE(s.editor->CanvasBlendShapeModelIn.get()->activeInHierarchy());
    for (const std::string& name : kMarks) {
        EXPECT_EQ(s.active(name), nullptr) << name;
    }
    s.mode(M::FACIAL);
    for (const std::string& name : kMarks) {
        EXPECT_NE(s.active(name), nullptr) << name;
    }
}

// With two figures on the ray, the nearer one's mark is edited.
TEST(FacialStudioTest, TheNearestMarkOnTheRayIsTheOneEdited) {
    FacialStudio s;
    Object* behind = s.world.instantiate(*s.figure);
    behind->setName("Behind");
    behind->transform().setPosition({0, 0, -0.6f});
    s.frames(2);
    ASSERT_TRUE(SetFigureMode(*behind, M::FACIAL).ok());
    s.mode(M::FACIAL);
    s.look(s.active("MarkMouth"), 0.35f);
    s.tap(s.centre());
    s.frames(2);
    ASSERT_TRUE(s.editor->isProgressEDIT());
    EXPECT_TRUE(s.editor->mHitObj->isChildOf(*s.figure));
}

// The next and previous buttons cycle the facial types, with their faces, marks and labels.
TEST(FacialStudioTest, TheButtonsCycleTheFacialTypes) {
    FacialStudio s;
    s.mode(M::FACIAL);
    const auto* key = s.figure->getComponent<CsModelKeyObject>();
    const auto* ui = key->ObjFacialChangeParent->getComponent<CsModelUIManager>();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->GetTxt()->text(), "ノーマル");
    const auto tapButton = [&s](const char* name) {
        Object* button = s.active(name);
        ASSERT_NE(button, nullptr) << name;
        const Vec3 at = button->transform().position();
        s.look(at + Vec3{0, 0, 0.8f}, at);
        s.tap(s.centre());
    };
    tapButton("BtnFacialGroupChangeMarkNext");
    EXPECT_EQ(s.facial()->FaicialTypeIndex(), 1);
    EXPECT_EQ(ui->GetTxt()->text(), "クール");
    EXPECT_EQ(s.active("Face"), nullptr);
    EXPECT_EQ(s.active("FaceOutline"), nullptr);
    EXPECT_NE(s.active("FaceB"), nullptr);
    EXPECT_NE(s.active("FaceBOutline"), nullptr);
    EXPECT_NE(s.active("FacialMarkBMouth"), nullptr);
    EXPECT_EQ(s.active("FacialMarkMouth"), nullptr);
    tapButton("BtnFacialGroupChangeMarkNext");
    EXPECT_EQ(s.facial()->FaicialTypeIndex(), 0) << "past the last, the first";
    EXPECT_EQ(ui->GetTxt()->text(), "ノーマル");
    tapButton("BtnFacialGroupChangeMarkPrev");
    EXPECT_EQ(s.facial()->FaicialTypeIndex(), 1) << "before the first, the last";
    // A press held past the tap window changes nothing.
    Object* next = s.active("BtnFacialGroupChangeMarkNext");
    s.look(next->transform().position() + Vec3{0, 0, 0.8f}, next->transform().position());
    s.down(s.centre());
    s.seconds(0.3f);
    s.up(s.centre());
    EXPECT_EQ(s.facial()->FaicialTypeIndex(), 1);
}

// The voice group speaks through the voice manager of the facial type shown, whose mouth
// driver moves that type's face and copies through its mouth mark.
TEST(FacialStudioTest, TheShownFacialTypesVoiceManagerSpeaks) {
    FacialStudio s;
    const auto* group = s.on<CsVoiceManagerGroup>("VoiceManagerGroup");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->VoiceManagerObj.size(), 2u);
    const std::pair<const char*, const char*> types[] = {{"VoiceManager00", "Face"},
                                                         {"VoiceManager01", "FaceB"}};
    for (const auto& [manager, face] : types) {
        SCOPED_TRACE(manager);
        EXPECT_EQ(group->GetNowSelectVoiceManager(), s.named(manager));
        const auto* mouth = s.on<PomuchanMouseMorph>(manager);
        ASSERT_NE(mouth, nullptr);
        EXPECT_EQ(mouth->GetSkinnedMeshRenderer(), s.face(face));
        const auto* mark =
            dynamic_cast<const CsFaicialBlendShapeControl*>(mouth->FaicialBlendShapeControl.get());
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->object().name(), "MarkMouth");
        EXPECT_EQ(mark->GetSMRendererMain(), s.face(face));
        s.facial()->GuideNextOn();
    }
}

TEST(FacialStudioTest, AFigureWithOneFaceShowsTheDefaultLabel) {
    FacialStudio s("item_00103", "Figure03A_Template");
    ASSERT_NE(s.facial(), nullptr);
    EXPECT_EQ(s.facial()->GetFacialGroupLength(), 1);
    s.mode(M::FACIAL);
    EXPECT_EQ(s.facial()->CurrentLabel(), "表情");
    const auto* key = s.figure->getComponent<CsModelKeyObject>();
    EXPECT_EQ(key->ObjFacialChangeParent->getComponent<CsModelUIManager>()->GetTxt()->text(),
              "表情");
}

// A facial guide manager without facial types, or a parts-switch manager without markers, is
// no manager of the figure: the key object does not keep it and the mode is refused.
TEST(FacialStudioTest, ManagersWithoutGroupsAreNotKept) {
    testing::registerOnce();
    World world;
    Object* root = world.createObject("Figure");
    root->setTag("ModelRoot");
    root->setActive(false);
    Object* facialHolder = world.createObject("FacialGuideManager", root);
    facialHolder->addComponent<CsFacialGuideManager>();
    Object* partsHolder = world.createObject("PartsSwitchGuideManager", root);
    partsHolder->addComponent<CsModelPartsSwitchGuideManager>();
    root->addComponent<CsPelmoraMode>();
    auto* key = root->addComponent<CsModelKeyObject>();
    key->ObjFacialGuideManager = facialHolder->selfRef();
    key->ObjPartsSwitchGuideManager = partsHolder->selfRef();
    root->setActive(true);
    world.runFrames(1);
    EXPECT_EQ(key->GetCsFacialGuideManager(), nullptr);
    EXPECT_EQ(key->GetCsPartsSwitchGuideManager(), nullptr);
    EXPECT_FALSE(SetFigureMode(*root, M::FACIAL).ok());
    EXPECT_FALSE(SetFigureMode(*root, M::PARTS_SWITCH).ok());
    EXPECT_TRUE(root->getComponent<CsPelmoraMode>()->isNORMAL());
    // Their own operations do nothing without groups.
    auto* facial = facialHolder->getComponent<CsFacialGuideManager>();
    facial->GuideOn();
    facial->GuideNextOn();
    facial->NowFacialModelOn();
    EXPECT_EQ(facial->FaicialTypeIndex(), 0);
    EXPECT_FALSE(facial->HasPoseFileBlock()) << "no block written";
    EXPECT_FALSE(partsHolder->getComponent<CsModelPartsSwitchGuideManager>()->HasPoseFileBlock());
}

}  // namespace
}  // namespace pel::app
