#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/bundle_assets.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

// At the default 48 kHz and 1/64 s per frame, each frame mixes 750 output frames.
constexpr int kFramesPerStep = 750;

std::shared_ptr<AudioClip> constantClip(std::int64_t frames, float value = 0.5f) {
    return makeClip(48000, 1, std::vector<float>(static_cast<std::size_t>(frames), value));
}

class AudioWorld : public ::testing::Test {
protected:
    void SetUp() override {
        registerAudioComponents();
        audio.setCapture(true);
    }

    AudioSource* speaker(std::shared_ptr<AudioClip> clip, Vec3 position = Vec3(0)) {
        Object* object = world.createObject("Speaker");
        object->transform().setPosition(position);
        auto* source = object->addComponent<AudioSource>();
        source->setClip(std::move(clip));
        return source;
    }

    World world;
    AudioSystem& audio = world.service<AudioSystem>();
};

TEST_F(AudioWorld, IsPlayingFromPlayUntilTheFrameThatMixesTheLastSampleWhateverTheTimeScale) {
    for (float timeScale : {1.0f, 0.0f, 3.0f}) {
        SCOPED_TRACE(timeScale);
        World w;
        w.setTimeScale(timeScale);
        auto* source = w.createObject("Speaker")->addComponent<AudioSource>();
        source->setClip(constantClip(2000));
        source->play();
        EXPECT_TRUE(source->isPlaying());
        // 750 and 1500 frames mixed: still playing; 2250: done.
        for (bool expected : {true, true, false, false}) {
            w.runFrames(1);
            EXPECT_EQ(source->isPlaying(), expected) << "frame " << w.time().frameCount;
        }
        EXPECT_EQ(w.service<AudioSystem>().mixedFrames(), 4 * kFramesPerStep);
    }
}

TEST_F(AudioWorld, ThreeDimensionalGainFollowsLinearRollOffAndPanning) {
    struct Row {
        const char* what;
        Vec3 source;
        float blend = 1;
        float spread = 0;
        float volume = 1;
        Vec3 camera{0};
        float cameraYaw = 0;
        std::optional<Vec3> listener;
        float left;
        float right;
    };
    // minDistance 1, maxDistance 11.
    const Row rows[] = {
        {"at the listener", {0, 0, 0}, 1, 0, 1, {}, 0, {}, 1, 1},
        {"at min distance", {0, 0, 1}, 1, 0, 1, {}, 0, {}, 1, 1},
        {"quarter way", {0, 0, 3.5f}, 1, 0, 1, {}, 0, {}, 0.75f, 0.75f},
        {"half way", {0, 0, 6}, 1, 0, 1, {}, 0, {}, 0.5f, 0.5f},
        {"behind, half way", {0, 0, -6}, 1, 0, 1, {}, 0, {}, 0.5f, 0.5f},
        {"at max distance", {0, 0, 11}, 1, 0, 1, {}, 0, {}, 0, 0},
        {"beyond", {0, 0, 20}, 1, 0, 1, {}, 0, {}, 0, 0},
        {"half 3D", {0, 0, 6}, 0.5f, 0, 1, {}, 0, {}, 0.75f, 0.75f},
        {"2D", {0, 0, 20}, 0, 0, 1, {}, 0, {}, 1, 1},
        {"quieter", {0, 0, 6}, 1, 0, 0.5f, {}, 0, {}, 0.25f, 0.25f},
        {"to the right", {6, 0, 0}, 1, 0, 1, {}, 0, {}, 0, 0.5f},
        {"to the left", {-6, 0, 0}, 1, 0, 1, {}, 0, {}, 0.5f, 0},
        {"right, spread 180", {6, 0, 0}, 1, 180, 1, {}, 0, {}, 0.5f, 0.5f},
        {"right, spread 360", {6, 0, 0}, 1, 360, 1, {}, 0, {}, 0.5f, 0},
        {"right, camera turned to it", {6, 0, 0}, 1, 0, 1, {}, 90, {}, 0.5f, 0.5f},
        {"camera moved", {0, 0, 8}, 1, 0, 1, {0, 0, 5}, 0, {}, 0.8f, 0.8f},
        {"listener wins over camera", {0, 0, 6}, 1, 0, 1, {}, 0, Vec3{0, 0, 10}, 0.7f, 0.7f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        World w;
        AudioSystem& system = w.service<AudioSystem>();
        system.setCapture(true);
        Object* camera = w.createObject("Main Camera");
        camera->setTag("MainCamera");
        camera->transform().setPosition(row.camera);
        camera->transform().setRotation(angleAxis(row.cameraYaw, axis::up));
        if (row.listener) {
            Object* ears = w.createObject("Ears");
            ears->transform().setPosition(*row.listener);
            ears->addComponent<AudioListener>();
        }
        Object* object = w.createObject("Speaker");
        object->transform().setPosition(row.source);
        auto* source = object->addComponent<AudioSource>();
        source->spatialBlend = row.blend;
        source->spread = row.spread;
        source->volume = row.volume;
        source->minDistance = 1;
        source->maxDistance = 11;
        source->setClip(constantClip(48000));
        source->play();
        w.runFrames(2);
        std::vector<float> out = system.takeCaptured();
        ASSERT_EQ(out.size(), 4u * kFramesPerStep);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            ASSERT_NEAR(out[i], 0.5f * row.left, 1e-6) << "frame " << i / 2;
            ASSERT_NEAR(out[i + 1], 0.5f * row.right, 1e-6) << "frame " << i / 2;
        }
    }
}

TEST_F(AudioWorld, MovingSourceGlidesToItsNewGainAtTheEndOfTheFrame) {
    Object* camera = world.createObject("Main Camera");
    camera->setTag("MainCamera");
    AudioSource* source = speaker(constantClip(48000), {0, 0, 1});
    source->spatialBlend = 1;
    source->maxDistance = 11;
    source->play();
    world.runFrames(1);
    source->transform().setPosition({0, 0, 6});
    world.runFrames(1);
    std::vector<float> out = audio.takeCaptured();
    ASSERT_EQ(out.size(), 4u * kFramesPerStep);
    EXPECT_FLOAT_EQ(out[2 * (kFramesPerStep - 1)], 0.5f);
    EXPECT_GT(out[2 * kFramesPerStep + 2], 0.25f);
    EXPECT_LT(out[2 * kFramesPerStep + 2], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * (kFramesPerStep + kGainRampFrames)], 0.25f);
    EXPECT_FLOAT_EQ(out.back(), 0.25f);
}

TEST_F(AudioWorld, PlayOnCreateFollowsActivationAndDisabledSourcesDoNotPlay) {
    LogCapture log;
    Object* object = world.createObject("Speaker");
    object->setActive(false);
    auto* source = object->addComponent<AudioSource>();
    source->setClip(constantClip(48000));
    EXPECT_FALSE(source->isPlaying());
    object->setActive(true);
    EXPECT_TRUE(source->isPlaying());

    object->setActive(false);
    EXPECT_FALSE(source->isPlaying());
    source->play();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(log.contains("Cannot play the disabled audio source on \"Speaker\""));

    source->playOnCreate = false;
    object->setActive(true);
    EXPECT_FALSE(source->isPlaying());
    source->setEnabled(false);
    source->setEnabled(true);
    EXPECT_FALSE(source->isPlaying());

    source->setClip(nullptr);
    source->play();
    EXPECT_TRUE(log.contains("has no clip to play"));
    world.runFrames(1);
    for (float v : audio.takeCaptured()) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(AudioWorld, CopiesOfATemplateCarryTheClipAndSettings) {
    Object* original = world.createObject("Chime");
    original->setActive(false);
    auto* source = original->addComponent<AudioSource>();
    source->setClip(constantClip(48000, 0.5f));
    source->volume = 0.5f;
    source->loop = true;
    Object* copy = world.instantiate(*original);
    ASSERT_NE(copy, nullptr);
    auto* copied = copy->getComponent<AudioSource>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->clip(), source->clip());
    EXPECT_TRUE(copied->loop);
    EXPECT_FALSE(copied->isPlaying());
    copy->setActive(true);
    EXPECT_TRUE(copied->isPlaying());
    EXPECT_FALSE(source->isPlaying());
    world.runFrames(1);
    EXPECT_FLOAT_EQ(audio.takeCaptured()[10], 0.25f);
}

// A template of a bundle names its voice clip; the clip comes from that bundle's audio asset.
TEST_F(AudioWorld, ATemplateNamesAnAudioAssetOfItsBundle) {
    TempDir dir;
    writeSound(dir / "voice.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
               std::vector<float>(2400, 0.25f));
    const std::string wav = slurp(dir / "voice.wav");
    assets::BundleWriter writer("item_00101");
    ASSERT_TRUE(writer.add("Voice01", assets::AssetKind::Audio, std::string_view(wav)));
    auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
    ASSERT_TRUE(bundle);
    auto scope = world.service<assets::BundleAssets>().scope(*bundle);
    auto speakerNaming = [](const std::string& clip) {
        return R"({ "format": "pelmoras-objects", "version": 1, "objects": [ { "name": "Voice",
          "components": [ { "type": "AudioSource", "fields": { "clip": { "asset": ")" +
               clip + R"(" }, "playOnCreate": false } } ] } ] })";
    };
    auto voice = loadTemplate(world, speakerNaming("Voice01"), &scope);
    ASSERT_TRUE(voice) << voice.error().message;
    const auto& clip = (*voice)->getComponent<AudioSource>()->clip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frames(), 2400);

    auto missing = loadTemplate(world, speakerNaming("Voice02"), &scope);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("bundle item_00101 has no audio asset \"Voice02\""),
              std::string::npos)
        << missing.error().message;
    // Outside a bundle a clip cannot be named.
    auto loose = loadTemplate(world, speakerNaming("Voice01"));
    ASSERT_FALSE(loose);
    EXPECT_NE(loose.error().message.find("only be named in a template of a bundle"),
              std::string::npos);
}

TEST_F(AudioWorld, DestroyingAPlayingSourceSilencesItAndLeavesOthersPlaying) {
    AudioSource* doomed = speaker(constantClip(48000, 0.25f));
    AudioSource* other = speaker(constantClip(48000, 0.125f));
    doomed->play();
    other->play();
    world.runFrames(1);
    EXPECT_FLOAT_EQ(audio.takeCaptured()[0], 0.375f);
    doomed->object().destroy();
    world.runFrames(1);
    std::vector<float> out = audio.takeCaptured();
    EXPECT_FLOAT_EQ(out.front(), 0.125f);
    EXPECT_FLOAT_EQ(out.back(), 0.125f);
    EXPECT_TRUE(other->isPlaying());
}

TEST_F(AudioWorld, ClipFromAFileAddressLoadsInARoutineAndPlaysOnceReady) {
    TempDir dir;
    std::vector<float> samples =
        generate(4800, 1, [](std::int64_t i, int) { return 0.2f + 0.001f * (i % 50); });
    writeSound(dir / "line 01.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, samples);
    std::string url = "file://" + (dir.path() / "line%2001.wav").string();

    // A routine that loads the clip and plays it, the way a voice player does.
    struct Loader : Component {
        std::shared_ptr<AudioClip> clip;
        Routine load(std::string address) {
            clip = AudioClip::loadFileAsync(address);
            co_await WaitUntil{[this] { return clip->isDone(); }};
            if (clip->isReady()) {
                auto* source = object().getComponent<AudioSource>();
                source->setClip(clip);
                source->play();
            }
        }
    };
    Object* object = world.createObject("Voice");
    auto* source = object->addComponent<AudioSource>();
    auto* loader = object->addComponent<Loader>();
    loader->startRoutine(loader->load(url));
    ASSERT_TRUE(world.runUntil([&] { return source->isPlaying(); }, 10.0f));
    ASSERT_TRUE(world.runUntil([&] { return !source->isPlaying(); }, 10.0f));
    std::vector<float> out = audio.takeCaptured();
    // Find the clip's first sample, then the whole clip must follow.
    std::size_t start = 0;
    while (start < out.size() && out[start] == 0.0f) {
        start += 2;
    }
    ASSERT_LE(start + 2 * samples.size(), out.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_FLOAT_EQ(out[start + 2 * i], samples[i]) << i;
    }
}

TEST_F(AudioWorld, PlayingAClipStillLoadingCountsAsPlayingAndAFailedLoadEndsIt) {
    LogCapture log;
    TempDir dir;
    writeSound(dir / "v.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
               std::vector<float>(1000, 0.5f));
    AudioSource* source = speaker(AudioClip::loadFileAsync("file://" + (dir / "v.wav").string()));
    source->play();
    EXPECT_TRUE(source->isPlaying());
    ASSERT_TRUE(world.runUntil([&] { return !source->isPlaying(); }, 10.0f));
    std::vector<float> out = audio.takeCaptured();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.5f), 2000);

    source->setClip(AudioClip::loadFileAsync("file://" + (dir / "gone.wav").string()));
    source->play();
    EXPECT_TRUE(source->isPlaying());
    ASSERT_TRUE(world.runUntil([&] { return !source->isPlaying(); }, 10.0f));
    EXPECT_TRUE(log.contains("Cannot play \"gone\" on \"Speaker\""));
}

TEST_F(AudioWorld, OfflineMixerRestartsItsClockAtANewRate) {
    AudioSource* source = speaker(constantClip(48000));
    world.runFrames(3);
    audio.useOfflineMixer(32000);
    EXPECT_EQ(audio.sampleRate(), 32000);
    source->play();
    world.runFrames(2);
    EXPECT_EQ(audio.mixedFrames(), 1000);
    EXPECT_EQ(audio.takeCaptured().size(), 2u * (3 * kFramesPerStep + 1000));
}

TEST_F(AudioWorld, AnUnknownDeviceDriverIsAnErrorAndMixingStaysOffline) {
    LogCapture log;
    auto opened = audio.openDevice({.driver = "no-such-driver"});
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(audio.hasDevice());
    EXPECT_TRUE(log.contains("cannot start SDL audio"));
    world.runFrames(1);
    EXPECT_EQ(audio.mixedFrames(), kFramesPerStep);
}

}  // namespace
}  // namespace pel::testing
