/*
 * Builds voice sets from synthetic vowel clips and short texts, gives them to a voice manager on
 * the fixture's speaker, and checks which lines load, what voice mode does to the face and how the
 * button list follows playback. The sets go in while the speaker's object is inactive, and
 * activating it hands them to the manager. The list then reads its lines through a manager
 * pointer, which has to be set before its buttons are created. Playback waits run frames against a
 * real-time limit, since clip analysis may lag behind the simulated clock.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/cs_ui_voice_button_manager.h"
#include "app/voice/cs_voice_manager.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/register.h"
#include "tests/support/log_capture.h"
#include "tests/voice/voice_fixture.h"

// The voice manager of a facial type and the scene's voice list, on a speaker whose sets are
// free (which sets an account may own is the shop session's: tests/host voice sessions).
namespace pel::testing {
namespace {

using app::CsVoiceManager;
using app::VoiceDataInfo;

// The number of clips is independent of the lines in the text, so a caller can build a mismatched
// set. A final newline adds no line: "よっつ\n" counts as 1.
VoiceDataInfo voiceSet(const std::string& text, int clips, std::int32_t permission = 1) {
    VoiceDataInfo set;
    set.PermissionType = permission;
    set.csvFile.value = std::make_shared<const assets::TextAsset>(assets::TextAsset{"lines", text});
    for (int i = 0; i < clips; ++i) {
        // 44100 / 4 = 11025 mono frames, a quarter of a second, which keeps playback well inside
        // the tests' waits.
        set.AudioClipBuff.push_back({{}, clipOf(vowelSound({800, 1200}, kVoiceTestRate / 4))});
    }
    return set;
}

// The mouth mark: it offers the smile and the vowel あ, and counts the copies to its targets.
class FakeMouthMark : public app::CsFaicialBlendShapeTargets {
public:
    const std::vector<int>& GetUseBSList() const override { return offered; }
    void CopyTarget(int index) override { copied.push_back(index); }
    void CopyTargetAll() override {}
    std::vector<int> offered;
    std::vector<int> copied;
};

// The object is inactive while the component is added and filled, so activation finds the sets in
// place. The caller can read the lines at once, without running a frame. The object keeps the
// manager; the returned pointer is only borrowed.
CsVoiceManager* addManager(Speaker& speaker, std::vector<VoiceDataInfo> sets) {
    speaker.object->setActive(false);
    auto* manager = speaker.object->addComponent<CsVoiceManager>();
    manager->VoiceData = std::move(sets);
    speaker.object->setActive(true);
    return manager;
}

TEST(VoiceManager, SetsAreLoadedInOrderHiddenOnesNeverAndMismatchesAreRefusedByName) {
    Speaker speaker;
    // Has to exist before the manager is added, because the refusals are logged while the sets
    // load.
    LogCapture log;
    VoiceDataInfo missingClip = voiceSet("あ\nい\n", 2);
    missingClip.AudioClipBuff[1].value = nullptr;
    CsVoiceManager* manager = addManager(
        speaker, {voiceSet("ひとつ,ignored\nふたつ\nみっつ\n", 3),
                  voiceSet("ひみつ\n", 1, VoiceDataInfo::cHidden), voiceSet("よっつ\n", 2),
                  voiceSet("いつつ\nむっつ\nななつ\n", 2), missingClip});
    // Each set yields the smaller of its line and clip counts: 3, none for the hidden one, 1 of 2
    // clips, 2 of 3 lines, and 1 where the second clip is null. That puts the sets at indices 0-2,
    // 3, 4-5 and 6, so 7 is one past the end and reads as empty text.
    EXPECT_EQ(manager->GetAudioClipArrayLength(), 3 + 1 + 2 + 1);
    EXPECT_EQ(manager->GetVoiceText(0), "ひとつ") << "the first field of the line";
    EXPECT_EQ(manager->GetVoiceText(3), "よっつ") << "the hidden set never shows";
    EXPECT_EQ(manager->GetVoiceText(4), "いつつ") << "a set short of lines shifts nothing";
    EXPECT_EQ(manager->GetVoiceText(6), "あ");
    EXPECT_EQ(manager->GetVoiceText(7), "");
    // The number is the set's position in VoiceData with the hidden set counted, hence 2 here
    // although only one visible set precedes it.
    EXPECT_TRUE(log.contains("voice set 2 (group 0) has 1 message lines for 2 clips"));
    EXPECT_TRUE(log.contains("voice set 3 (group 0) has 3 message lines for 2 clips"));
    EXPECT_TRUE(log.contains("voice set 4 (group 0): clip 1 is missing"));
    EXPECT_TRUE(log.contains("csvDatas.Count 7"));
}

TEST(VoiceManager, VoiceModeClearsTheMouthTheUserSetAndPutsItBack) {
    Speaker speaker;
    auto* mark = speaker.object->addComponent<FakeMouthMark>();
    const int smile = speaker.face->blendShapeIndex("blendShape1.MTH_Smile");
    const int a = speaker.face->blendShapeIndex("blendShape1.MTH_A");
    // The smile is listed twice on purpose: the first entry saves 100 and clears the shape, so the
    // second saves 0. The vowel O is left out, so its return to 40 has to come from somewhere
    // other than this list.
    mark->offered = {smile, smile, a};
    CsVoiceManager* manager = addManager(speaker, {voiceSet("こんにちは\n", 1)});
    manager->FacialBSContol = mark;
    speaker.face->setBlendShapeWeight(smile, 100);
    speaker.face->setBlendShapeWeight(speaker.face->blendShapeIndex("blendShape1.MTH_O"), 40);

    manager->SetBegin();
    EXPECT_TRUE(manager->InVoiceMode());
    EXPECT_EQ(speaker.weight("blendShape1.MTH_Smile"), 0) << "the user's mouth is cleared";
    EXPECT_EQ(mark->copied, (std::vector<int>{smile, smile, a}));
    const auto lips = [&speaker] {
        float open = 0;
        for (const char* vowel : {"A", "I", "U", "E", "O"}) {
            open = std::max(open, speaker.weight(std::string("blendShape1.MTH_") + vowel));
        }
        return open;
    };
    manager->Play(0);
    runUntilDone(
        speaker.world, [&] { return lips() > 1; }, 1.0);
    EXPECT_GT(lips(), 1) << "the lips move while it plays";
    // The lips have moved by now, so saving the weights again would lose the 40 that the end must
    // restore.
    manager->SetBegin();  // a second begin changes nothing

    manager->SetEnd();
    EXPECT_FALSE(manager->InVoiceMode());
    EXPECT_FALSE(manager->isPlaying());
    // The first offered shape stands twice: the second entry (stored as 0) wins.
    EXPECT_EQ(speaker.weight("blendShape1.MTH_Smile"), 0);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_A"), 0);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_O"), 40) << "a vowel the mark does not offer too";
    speaker.world.runFrames(5);
    EXPECT_EQ(speaker.weight("blendShape1.MTH_O"), 40) << "nothing writes the mouth afterwards";
}

// The voice list on a screen canvas, its button template with the children the list fills.
struct VoiceList {
    explicit VoiceList(World& world) {
        ui::registerUiComponents();  // the list copies its button template
        Object* holder = world.createObject("VoiceList");
        list = holder->addComponent<app::CsUIVoiceButtonManager>();
        Object* base = world.createObject("ButtonBase");
        base->addComponent<ui::Image>();
        base->addComponent<ui::Button>();
        for (const char* child : {"TxtNum", "TxtMessage"}) {
            world.createObject(child, base)->addComponent<ui::Text>();
        }
        for (const char* child : {"ImgPlaying", "ImgPlayEnd"}) {
            world.createObject(child, base)->addComponent<ui::Image>();
        }
        base->setActive(false);
        list->ButtonBase = base->selfRef();
    }
    // Valid only after CreateButton has filled the list; at() throws on an index outside it.
    Object* button(int i) const {
        return list->mButton.at(static_cast<std::size_t>(i)).mObjButton.get();
    }
    app::CsUIVoiceButtonManager* list = nullptr;
};

TEST(VoiceList, APressPlaysItsLineDimsTheOthersAndMarksTheEnd) {
    Speaker speaker;
    CsVoiceManager* manager = addManager(speaker, {voiceSet("いち\nに\nさん\n", 3)});
    VoiceList voices(speaker.world);
    voices.list->mVoiceManager = manager;
    ASSERT_TRUE(voices.list->CreateButton());
    ASSERT_EQ(voices.list->ButtonCount(), 3);
    // Object names count from 0 and the shown number from 1, both with two digits: index 1 is
    // "ButtonBase01" but reads "02".
    EXPECT_EQ(voices.button(1)->name(), "ButtonBase01");
    EXPECT_EQ(voices.button(1)->findChild("TxtNum")->getComponent<ui::Text>()->text(), "02");
    EXPECT_EQ(voices.button(2)->findChild("TxtMessage")->getComponent<ui::Text>()->text(), "さん");

    voices.button(0)->getComponent<ui::Button>()->click();
    // Pressed with no frame in between, so the second line has to take over from one that is still
    // playing.
    voices.button(1)->getComponent<ui::Button>()->click();
    EXPECT_TRUE(manager->isPlaying());
    EXPECT_EQ(voices.button(0)->getComponent<ui::Image>()->color().a, 0.5f);
    EXPECT_EQ(voices.button(1)->getComponent<ui::Image>()->color().a, 1.0f);
    EXPECT_FALSE(voices.button(0)->findChild("ImgPlaying")->activeSelf()) << "only one plays";
    EXPECT_TRUE(voices.button(1)->findChild("ImgPlaying")->activeSelf());
    runUntilDone(
        speaker.world, [&] { return !manager->isPlaying(); }, 3.0);
    // Gives the list one frame in which the manager has already stopped, so the marks can change
    // over.
    speaker.world.runFrames(1);
    EXPECT_FALSE(voices.button(1)->findChild("ImgPlaying")->activeSelf());
    EXPECT_TRUE(voices.button(1)->findChild("ImgPlayEnd")->activeSelf());

    // A figure without lines cannot open the list.
    Speaker mute;
    CsVoiceManager* silent = addManager(mute, {});
    EXPECT_FALSE(silent->IsUsableVoice());
    voices.list->mVoiceManager = silent;
    // Refused even though the list still holds the three buttons made for the first speaker.
    EXPECT_FALSE(voices.list->CreateButton());
}

}  // namespace
}  // namespace pel::testing
