#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/cs_canvas_button_player.h"
#include "app/voice/cs_se_manager_system.h"
#include "app/voice/register.h"
#include "engine/audio/audio_system.h"
#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {

using namespace pel::app;
namespace {

using eSESYS = CsSEManager_System::eSESYS;

// At 48 kHz and 1/64 s per frame, each frame mixes 750 output frames.
constexpr std::int64_t kFramesPerStep = 750;

bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; });
}

// A world with the sound-effect player, started (its clips are the built app resources).
struct SoundScene {
    SoundScene() {
        registerVoiceComponents();
        audio.setCapture(true);
        player = world.createObject("SEManager")->addComponent<CsSEManager_System>();
    }
    void start() { world.runFrames(1); }
    // Output frames a clip of the table lasts at the mixer's rate.
    std::int64_t outputFrames(int id) const {
        const auto& clip = player->mAudioClipBuff[static_cast<std::size_t>(id)];
        return static_cast<std::int64_t>(
            std::ceil(static_cast<double>(clip->frames()) * 48000.0 / clip->sampleRate()));
    }
    // Runs frames until the player is quiet; returns the frames run.
    int runUntilQuiet(int limit = 200) {
        int frames = 0;
        while (player->isPlaying() && frames < limit) {
            world.runFrames(1);
            ++frames;
        }
        return frames;
    }

    World world;
    AudioSystem& audio = world.service<AudioSystem>();
    CsSEManager_System* player = nullptr;
};

TEST(CsSEManager_System, LoadsEverySoundOfTheTableAtStartAndAddsAQuietSource) {
    LogCapture log;
    SoundScene scene;
    scene.start();
    CsSEManager_System& player = *scene.player;
    for (int id = 0; id < CsSEData_System::_KIND; ++id) {
        SCOPED_TRACE(player.mSoundData.GetInfo(id)->mStrPath);
        const auto& clip = player.mAudioClipBuff[static_cast<std::size_t>(id)];
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->isReady());
        EXPECT_GT(clip->frames(), 0);
        EXPECT_EQ(player.mSoundData.GetInfo(id)->mPlayDelayTime, 0);
    }
    EXPECT_EQ(player.mSoundData.GetInfo(eSESYS::_DUMMY)->mStrPath, "Sound/_soundless");
    EXPECT_EQ(player.mSoundData.GetInfo(eSESYS::START00)->mStrPath, "Sound/SE/Start00");
    EXPECT_EQ(player.mSoundData.GetInfo(eSESYS::_KIND), nullptr);
    ASSERT_TRUE(player.mAudioSource);
    EXPECT_FALSE(player.mAudioSource->playOnCreate);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.object().getComponents<AudioSource>().size(), 1u);
    EXPECT_EQ(log.count("CsSEManager_System"), 0);
}

TEST(CsSEManager_System, TwoPlaysInOneFrameLeaveOnlyTheSecondSound) {
    SoundScene both;
    both.start();
    // The first through the operation a UI control would bind.
    ASSERT_TRUE(ComponentRegistry::global().invoke(*both.player, "Play",
                                                   static_cast<int>(eSESYS::BOXCHANGE00)));
    EXPECT_EQ(both.player->mAudioSource->clip(), both.player->mAudioClipBuff[eSESYS::BOXCHANGE00]);
    both.player->Play(eSESYS::SCALEUP00);
    both.runUntilQuiet();

    SoundScene second;
    second.start();
    second.player->Play(eSESYS::SCALEUP00);
    second.runUntilQuiet();

    std::vector<float> heard = both.audio.takeCaptured();
    EXPECT_FALSE(silent(heard));
    EXPECT_EQ(heard, second.audio.takeCaptured());
    EXPECT_EQ(both.player->mAudioSource->clip(), both.player->mAudioClipBuff[eSESYS::SCALEUP00]);
}

TEST(CsSEManager_System, ResetWhileAnEntryWaitsMeansItNeverPlays) {
    struct Case {
        int delayFrames;  // on the 24-per-second clock
        int framesBeforeReset;
    };
    for (Case c : {Case{0, 0}, Case{12, 0}, Case{12, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.delayFrames << " / " << c.framesBeforeReset);
        SoundScene scene;
        scene.start();
        scene.player->mSoundData.GetInfo(eSESYS::START00)->mPlayDelayTime = c.delayFrames;
        scene.player->SetDelayPlay(eSESYS::START00);
        scene.world.runFrames(c.framesBeforeReset);
        EXPECT_TRUE(scene.player->isPlaying());
        scene.player->Reset();
        EXPECT_FALSE(scene.player->isPlaying());
        scene.world.runFrames(64);
        EXPECT_FALSE(scene.player->isPlaying());
        EXPECT_TRUE(silent(scene.audio.takeCaptured()));
    }
}

TEST(CsSEManager_System, IsPlayingFromSetDelayPlayUntilTheDelayedSoundHasFinished) {
    struct Case {
        int delayFrames;
        int playFrame;  // the frame whose step plays the entry (1/64 s frames)
    };
    // 12 frames at 24 per second are 0.5 s: 32 frames of 1/64 s.
    for (Case c : {Case{0, 1}, Case{12, 32}}) {
        SCOPED_TRACE(c.delayFrames);
        SoundScene scene;
        scene.start();
        scene.player->mSoundData.GetInfo(eSESYS::SCALEUP00)->mPlayDelayTime = c.delayFrames;
        scene.player->SetDelayPlay(eSESYS::SCALEUP00);
        EXPECT_TRUE(scene.player->isPlaying());
        int frames = scene.runUntilQuiet();
        // Mixing starts in the frame that plays and ends in the frame that mixes the last
        // sample.
        std::int64_t sound = scene.outputFrames(eSESYS::SCALEUP00);
        EXPECT_EQ(frames, c.playFrame - 1 + (sound + kFramesPerStep - 1) / kFramesPerStep);
        // The capture holds the start frame too.
        std::vector<float> heard = scene.audio.takeCaptured();
        auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0; });
        EXPECT_GE((first - heard.begin()) / 2, c.playFrame * kFramesPerStep);
        EXPECT_LT((first - heard.begin()) / 2, (c.playFrame + 1) * kFramesPerStep);
    }
}

TEST(CsSEManager_System, DelayedPlayWaitsOnScaledTimeSoAPausedSceneHoldsIt) {
    SoundScene scene;
    scene.start();
    scene.player->mSoundData.GetInfo(eSESYS::DECIDE00)->mPlayDelayTime = 12;
    scene.world.setTimeScale(0);
    scene.player->SetDelayPlay(eSESYS::DECIDE00);
    scene.world.runFrames(128);
    EXPECT_TRUE(scene.player->isPlaying());
    EXPECT_TRUE(silent(scene.audio.takeCaptured()));
    scene.world.setTimeScale(1);
    scene.world.runFrames(32);
    EXPECT_TRUE(scene.player->mAudioSource->isPlaying());
    scene.runUntilQuiet();
    EXPECT_FALSE(silent(scene.audio.takeCaptured()));
}

TEST(CsSEManager_System, IdsOutsideTheTableAreIgnoredWithAWarning) {
    for (int id : {-1, static_cast<int>(CsSEData_System::_KIND), 1000}) {
        SCOPED_TRACE(id);
        LogCapture log;
        SoundScene scene;
        scene.start();
        scene.player->Play(eSESYS::DECIDE00);
        scene.player->Play(id);
        scene.player->SetDelayPlay(id);
        EXPECT_EQ(log.count("is not a sound of the table"), 2);
        // The sound that played goes on, and nothing waits.
        EXPECT_EQ(scene.player->mAudioSource->clip(),
                  scene.player->mAudioClipBuff[eSESYS::DECIDE00]);
        EXPECT_TRUE(scene.player->mAudioSource->isPlaying());
        EXPECT_FALSE(scene.player->mDelayPlayFlg);
        EXPECT_EQ(CsSEData_System().GetInfo(id), nullptr);
    }
}

TEST(CsSEManager_System, PlayBeforeThePlayerHasStartedPreparesItAndPlays) {
    LogCapture log;
    SoundScene scene;
    // Another component's start may run before the player's.
    scene.player->Play(eSESYS::PUTFIGURE00);
    EXPECT_TRUE(scene.player->isPlaying());
    scene.start();
    EXPECT_EQ(scene.player->object().getComponents<AudioSource>().size(), 1u);
    scene.runUntilQuiet();
    EXPECT_FALSE(silent(scene.audio.takeCaptured()));
    EXPECT_FALSE(log.contains("no audio source"));
}

TEST(CsSEManager_System, MissingResourcesAreLoggedAndPlayingThemIsHarmless) {
    LogCapture log;
    TempDir empty;
    SoundScene scene;
    scene.audio.setResourceFolder(empty.path());
    scene.start();
    EXPECT_EQ(log.count("no audio resource"), CsSEData_System::_KIND);
    scene.player->Play(eSESYS::DECIDE00);
    scene.player->SetDelayPlay(eSESYS::BOXOUT00);
    scene.world.runFrames(4);
    EXPECT_FALSE(scene.player->isPlaying());
    EXPECT_TRUE(silent(scene.audio.takeCaptured()));
}

TEST(CsSEManager_System, StopCutsTheSoundButKeepsAWaitingEntry) {
    SoundScene scene;
    scene.start();
    scene.player->Play(eSESYS::FIGUREFLYFAR00);
    scene.world.runFrames(2);
    scene.player->mSoundData.GetInfo(eSESYS::PAGEPAPER00)->mPlayDelayTime = 6;
    scene.player->SetDelayPlay(eSESYS::PAGEPAPER00);
    scene.player->Stop();
    EXPECT_FALSE(scene.player->mAudioSource->isPlaying());
    EXPECT_TRUE(scene.player->isPlaying());
    scene.world.runFrames(16);
    EXPECT_EQ(scene.player->mAudioSource->clip(),
              scene.player->mAudioClipBuff[eSESYS::PAGEPAPER00]);
    EXPECT_TRUE(scene.player->mAudioSource->isPlaying());
}

TEST(CsCanvasButtonPlayer, TimeScaleFollowsTheSliderUntilPushedAndPushResumes) {
    registerVoiceComponents();
    World world;
    auto* slider = world.createObject("TimeScale")->addComponent<ui::Slider>();
    slider->setMaxValue(2);
    slider->setValue(0.5f);
    auto* mark = world.createObject("Mark")->addComponent<ui::Text>();
    auto* toggle = world.createObject("Toggle")->addComponent<CsCanvasButtonPlayer>();
    toggle->TimeScaleSlider = slider;
    toggle->ButtonMark = mark;
    world.runFrames(2);
    EXPECT_FLOAT_EQ(world.time().timeScale, 0.5f);
    EXPECT_FLOAT_EQ(world.time().deltaTime, 0.5f / 64);

    // The scene's button calls the operation by name.
    ASSERT_TRUE(ComponentRegistry::global().invoke(*toggle, "Push"));
    EXPECT_FALSE(toggle->mPlayFlg);
    EXPECT_EQ(mark->color(), Color(0.7f, 0.7f, 0.7f, 1));
    world.runFrames(2);
    EXPECT_EQ(world.time().timeScale, 0.0f);
    EXPECT_EQ(world.time().deltaTime, 0.0f);
    slider->setValue(1.5f);
    world.runFrames(1);
    EXPECT_EQ(world.time().timeScale, 0.0f);

    toggle->Push();
    EXPECT_TRUE(toggle->mPlayFlg);
    EXPECT_EQ(mark->color(), Color(0, 0, 0, 1));
    world.runFrames(2);
    EXPECT_FLOAT_EQ(world.time().timeScale, 1.5f);
}

}  // namespace
}  // namespace pel::testing
