#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/content/asset_bundle_manager.h"
#include "engine/assets/bundle_assets.h"
#include "engine/platform/platform.h"
#include "tests/voice/voice_fixture.h"
#include "tools/figures/content.h"
#include "tools/figures/voice.h"

// The sample figures' voices with the lip sync: what espeak-ng speaks into the content, as
// the content's clips and settings have it.
namespace pel::testing {
namespace {

using app::LipSyncCore;

// A line as the content holds it: spoken, encoded and decoded again.
std::shared_ptr<AudioClip> contentClip(const std::string& line,
                                       const figures::SpeakingVoice& voice) {
    auto samples = figures::speak(line, voice);
    EXPECT_TRUE(samples) << samples.error().message;
    auto ogg = figures::encodeVorbis(samples ? *samples : std::vector<float>(1),
                                     figures::kVoiceRate, 0.2f);
    EXPECT_TRUE(ogg);
    auto clip = AudioClip::decode(line, *ogg);
    EXPECT_TRUE(clip) << clip.error().message;
    return clip ? *clip : nullptr;
}

using Votes = std::array<std::array<int, 5>, 5>;  // per spoken vowel: the vowels heard

// Plays each sustained vowel through the player and counts the vowels its tap releases for
// loud buffers.
Votes recognise(Speaker& speaker, const std::array<std::shared_ptr<AudioClip>, 5>& vowels) {
    Votes votes{};
    int spoken = 0;
    speaker.lips->OnTalkUpdate.add([&](const std::string& vowel, float volume) {
        const auto& names = speaker.lips->morphNames;
        const auto heard = std::find(names.begin(), names.end(), vowel);
        if (volume > speaker.lips->minVolume && heard != names.end() && heard - names.begin() < 5) {
            ++votes[static_cast<std::size_t>(spoken)]
                   [static_cast<std::size_t>(heard - names.begin())];
        }
    });
    for (spoken = 0; spoken < 5; ++spoken) {
        speaker.lips->Play(vowels[static_cast<std::size_t>(spoken)]);
        speaker.world.runUntil([&] { return !speaker.lips->isTalking(); }, 10.0f);
        speaker.world.runSeconds(0.3f);
    }
    return votes;
}

std::string describe(const Votes& votes) {
    std::string out;
    const char* names[] = {"あ", "い", "う", "え", "お"};
    for (std::size_t v = 0; v < 5; ++v) {
        out += std::string(names[v]) + " heard as";
        for (std::size_t h = 0; h < 5; ++h) {
            out += " " + std::string(names[h]) + ":" + std::to_string(votes[v][h]);
        }
        out += "\n";
    }
    return out;
}

// espeak-ng's sustained あ い う え お, calibrated with Callibration, are recognised: at least
// four of the five vowels, each in most of its loud buffers. The default centres, made for
// another voice, hear most of them as え; they stay as they are.
TEST(VoiceContent, CalibratedSampleVoicesAreRecognised) {
    for (const figures::FigureVoiceRecipe& recipe : figures::figureVoices()) {
        SCOPED_TRACE(recipe.name);
        std::array<std::shared_ptr<AudioClip>, 5> vowels;
        for (std::size_t v = 0; v < 5; ++v) {
            vowels[v] = contentClip(figures::sustainedVowelLines()[v], recipe.voice);
            ASSERT_NE(vowels[v], nullptr);
        }
        Speaker defaults;
        const Votes before = recognise(defaults, vowels);
        std::cout << recipe.name << " (" << recipe.voice.voice << ") with the default centres:\n"
                  << describe(before);

        Speaker calibrated;
        for (int v = 0; v < 5; ++v) {
            calibrated.lips->Callibration(vowels[static_cast<std::size_t>(v)], v);
        }
        const Votes after = recognise(calibrated, vowels);
        std::cout << "calibrated:\n" << describe(after);
        int recognised = 0;
        for (std::size_t v = 0; v < 5; ++v) {
            int loud = 0;
            for (int n : after[v]) {
                loud += n;
            }
            EXPECT_GT(loud, 20) << "vowel " << v;
            if (2 * after[v][v] > loud) {
                ++recognised;
            }
        }
        EXPECT_GE(recognised, 4) << describe(after);
    }
}

// The content's centres and loudness scale are what calibration measures on its voice, so a
// change of voice or of espeak-ng shows here.
TEST(VoiceContent, ContentSettingsMatchTheirVoice) {
    for (const figures::FigureVoiceRecipe& recipe : figures::figureVoices()) {
        SCOPED_TRACE(recipe.name);
        Speaker speaker;
        double loudness = 0;
        int loud = 0;
        for (int v = 0; v < 5; ++v) {
            auto clip = contentClip(figures::sustainedVowelLines()[static_cast<std::size_t>(v)],
                                    recipe.voice);
            ASSERT_NE(clip, nullptr);
            speaker.lips->Callibration(clip, v);
            const std::span<const float> samples = clip->samples();
            for (std::size_t start = 0; start + 376 < samples.size(); start += 376) {
                const float volume = speaker.lips->GetVolume(samples.subspan(start, 376));
                if (volume > speaker.lips->minVolume) {
                    loudness += volume;
                    ++loud;
                }
            }
        }
        const LipSyncCore& lips = *speaker.lips;
        const std::array<Vec2, 5> measured{Vec2{lips.aCenterF1, lips.aCenterF2},
                                           {lips.iCenterF1, lips.iCenterF2},
                                           {lips.uCenterF1, lips.uCenterF2},
                                           {lips.eCenterF1, lips.eCenterF2},
                                           {lips.oCenterF1, lips.oCenterF2}};
        for (std::size_t v = 0; v < 5; ++v) {
            EXPECT_NEAR(recipe.centres[v].x, measured[v].x, 2.0f) << "F1 of vowel " << v;
            EXPECT_NEAR(recipe.centres[v].y, measured[v].y, 2.0f) << "F2 of vowel " << v;
        }
        ASSERT_GT(loud, 100);
        EXPECT_NEAR(recipe.normalizedVolume, loudness / loud, 0.02 * recipe.normalizedVolume);
    }
}

// A sample figure from its built bundle: its voice manager's player, moved under the head,
// plays a line of the bundle; the face's mouth moves while it plays and closes after.
TEST(VoiceContent, ASampleFigureMovesItsMouthWhileALinePlays) {
    app::registerAppComponents();
    World world;
    world.service<AudioSystem>().setCapture(true);
    app::AssetBundleManager::of(world).Initialize("https://127.0.0.1:1/apps/pelmoras/", 1);
    ASSERT_TRUE(world.service<Platform>()
                    .bundles()
                    .loadFromFile(std::filesystem::path(PELMORAS_CONTENT_DIR) /
                                  "apps/pelmoras/assetbundles_ver1.2.0/android/item/item_00102")
                    .ok());
    auto figureTemplate =
        app::AssetBundleManager::of(world).GetTemplate("item_00102", "Figure02A_Template");
    ASSERT_NE(figureTemplate, nullptr);
    Object* figure = world.instantiate(*figureTemplate);
    world.runFrames(2);
    auto* lips = figure->getComponentInChildren<app::PomuchanLipSync>();
    ASSERT_NE(lips, nullptr);
    EXPECT_EQ(lips->object().parent()->name(), "Head");
    auto* mouth = lips->object().getComponent<app::PomuchanMouseMorph>();
    ASSERT_NE(mouth, nullptr);
    render::SkinnedMeshRenderer* face = mouth->GetSkinnedMeshRenderer();
    ASSERT_NE(face, nullptr);
    for (const app::Morph& morph : mouth->morphs) {
        EXPECT_GE(morph.shapes[0].index, 0) << morph.shapes[0].name;
    }
    const auto bundle = app::AssetBundleManager::of(world).GetAssetBundle("item_00102");
    ASSERT_TRUE(bundle);
    const auto asset = bundle->asset("Voice02_Free_01");
    ASSERT_TRUE(asset);
    auto line = world.service<assets::BundleAssets>().make<AudioClip>(*bundle, *asset);
    ASSERT_TRUE(line) << line.error().message;

    mouth->setEnabled(true);
    lips->Play(*line);
    const auto mouthOpening = [&] {
        float most = 0;
        for (const app::Morph& morph : mouth->morphs) {
            most = std::max(most, face->blendShapeWeight(morph.shapes[0].index));
        }
        return most;
    };
    std::map<std::string, int> vowelsShown;
    float widest = 0;
    while (lips->isTalking()) {
        world.runFrames(1);
        widest = std::max(widest, mouthOpening());
        for (const app::Morph& morph : mouth->morphs) {
            if (face->blendShapeWeight(morph.shapes[0].index) > 30) {
                ++vowelsShown[morph.name];
            }
        }
        ASSERT_LT(world.time().time, 10.0) << "the line never ended";
    }
    EXPECT_GT(widest, 60.0f);
    EXPECT_GE(vowelsShown.size(), 3u) << "the mouth shows several vowels";
    world.runSeconds(1.0f);
    EXPECT_LT(mouthOpening(), 1.0f);
    // The line was heard.
    const std::vector<float> mix = world.service<AudioSystem>().takeCaptured();
    EXPECT_GT(*std::max_element(mix.begin(), mix.end()), 0.05f);
}

}  // namespace
}  // namespace pel::testing
