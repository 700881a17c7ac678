/*
 * Drives the microphone handler through a real World with a fake capture backend, so that no
 * hardware is needed and samples arrive at chosen moments. A test initialises the handler,
 * records, pushes samples through the callback that the backend was given, and runs frames so the
 * handler and the audio system can react. The state shared with the fake shows what was opened,
 * and the captured mix shows what would be heard. The last test uses the same capture to check the
 * pass-through filter on an ordinary source.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/mic_handler.h"
#include "app/voice/register.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/microphone.h"
#include "engine/core/world.h"
#include "tests/support/log_capture.h"
#include "tests/voice/voice_fixture.h"

namespace pel::testing {
namespace {

using app::MicHandler;

// Microphones that deliver when the test says so.
class FakeMicrophones : public MicrophoneBackend {
public:
    // Shared between the test, the backend and its open captures, because the backend itself is
    // handed over to the Microphone service. deliver is set only while a capture is open, so a
    // test must not call it before recording starts or after it ends. open counts the captures now
    // alive.
    struct State {
        std::vector<MicrophoneDevice> devices;
        std::function<void(const float*, int)> deliver;
        std::string opened;
        int frequency = 0;
        int open = 0;
    };
    explicit FakeMicrophones(std::shared_ptr<State> state) : mState(std::move(state)) {}
    std::vector<MicrophoneDevice> devices() override { return mState->devices; }
    Result<std::unique_ptr<MicrophoneCapture>> open(
        const std::string& device, int frequency,
        std::function<void(const float*, int)> deliver) override {
        mState->opened = device;
        mState->frequency = frequency;
        mState->deliver = std::move(deliver);
        ++mState->open;
        return std::unique_ptr<MicrophoneCapture>(new Capture(mState));
    }

private:
    struct Capture : MicrophoneCapture {
        explicit Capture(std::shared_ptr<State> s) : state(std::move(s)) {}
        // Closing a recording means destroying its capture, so this is where the count falls and
        // the callback is dropped.
        ~Capture() override {
            --state->open;
            state->deliver = nullptr;
        }
        // Keeps the state alive for the destructor, whichever of the test and the world goes
        // first.
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> mState;
};

// The backend is installed before the handler exists, so the handler meets only the fake devices.
// Capturing is switched on here so that takeCaptured() has a mix to return.
struct MicScene {
    explicit MicScene(std::vector<MicrophoneDevice> devices) {
        app::registerVoiceComponents();
        mics->devices = std::move(devices);
        world.service<Microphone>().setBackend(std::make_unique<FakeMicrophones>(mics));
        world.service<AudioSystem>().setCapture(true);
        handler = world.createObject("Mic")->addComponent<MicHandler>();
    }
    std::shared_ptr<FakeMicrophones::State> mics = std::make_shared<FakeMicrophones::State>();
    World world;
    MicHandler* handler = nullptr;
};

TEST(MicHandler, WithoutAMicrophoneItStaysUninitialised) {
    MicScene scene({});
    LogCapture log;
    scene.handler->Initialize();
    EXPECT_FALSE(scene.handler->isInitialized());
    EXPECT_TRUE(log.contains("Microphone not connected!"));
    scene.handler->Record();
    EXPECT_TRUE(log.contains("Mic has not been initialized yet!"));
    EXPECT_FALSE(scene.handler->isRecording());
    scene.world.runFrames(3);
    // Neither the refused Record() nor the frames after it may open a device.
    EXPECT_EQ(scene.mics->open, 0);
}

TEST(MicHandler, TheDeviceAndItsRateAreChosenAsTheyAreLogged) {
    struct Case {
        int index;
        std::string name;
        int maxFreq;
        std::vector<std::string> lines;
    };
    // The three devices cover the choice of rate: a maximum of 22050 is kept, 96000 is cut to
    // 44100, and a device that reports 0, 0 gets 44100. The log shows the reported range, not the
    // chosen rate.
    const std::vector<MicrophoneDevice> devices{
        {"Headset", 8000, 22050}, {"Desk", 16000, 96000}, {"Webcam", 0, 0}};
    // Index 7 is past the end of three devices and falls back to the last one, 2.
    for (const Case& c :
         std::vector<Case>{{0, "Headset", 22050, {"Use:Headset", "MIC_FREQ:8000, 22050"}},
                           {1, "Desk", 44100, {"Use:Desk", "MIC_FREQ:16000, 96000"}},
                           {7,
                            "Webcam",
                            44100,
                            {"MIC_INDEX:7 are changed to 2.", "Use:Webcam", "MIC_FREQ:0, 0"}}}) {
        SCOPED_TRACE(c.name);
        MicScene scene(devices);
        LogCapture log;
        scene.handler->Initialize(512, c.index);
        EXPECT_TRUE(scene.handler->isInitialized());
        EXPECT_EQ(scene.handler->micName(), c.name);
        EXPECT_EQ(scene.handler->maxFreq(), c.maxFreq);
        // The division is in integers: 22050 / 512 gives 43 and 44100 / 512 gives 86.
        EXPECT_EQ(scene.handler->df(), c.maxFreq / 512);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(log.contains(line)) << line;
        }
    }
}

// Recording starts a looping 10-second buffer at the device's rate; the source plays it once
// samples arrive, GetData gives the newest of them, and nothing is heard.
TEST(MicHandler, TheMicrophoneIsAnalysedButNotHeard) {
    MicScene scene({{"Desk", 16000, 44100}});
    scene.handler->Initialize(1024, 0);
    scene.handler->Record();
    scene.world.runFrames(2);
    ASSERT_EQ(scene.mics->open, 1);
    EXPECT_EQ(scene.mics->opened, "Desk");
    EXPECT_EQ(scene.mics->frequency, 44100);
    EXPECT_FALSE(scene.handler->isPlaying()) << "nothing recorded yet";

    const std::vector<float> voice = vowelSound({700, 1200}, 44100);
    // Half a second of sound at 44100 Hz, more than the 0.2 s played below, so playback does not
    // run out of recorded samples.
    scene.mics->deliver(voice.data(), 22050);
    scene.world.runFrames(1);
    EXPECT_TRUE(scene.handler->isPlaying());
    scene.world.runSeconds(0.2f);
    const std::vector<float> data = scene.handler->GetData();
    ASSERT_EQ(data.size(), 1024u);
    // The newest samples played are a run of what was recorded.
    const auto found = std::search(voice.begin(), voice.begin() + 22050, data.begin(), data.end());
    EXPECT_NE(found, voice.begin() + 22050);
    // Rules out a stretch of near silence, which could also be found in the recording.
    EXPECT_GT(*std::max_element(data.begin(), data.end()), 0.05f);
    const std::vector<float> mix = scene.world.service<AudioSystem>().takeCaptured();
    // Needed before the next check, since all_of is true for an empty mix.
    ASSERT_FALSE(mix.empty());
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float v) { return v == 0.0f; }));

    // Read once per frame: more sound mixed in the same frame changes nothing until the next.
    scene.mics->deliver(voice.data() + 22050, 22050);
    std::vector<float> out(2 * 2048);
    // Rendering directly moves the playback on without a world frame, which is what separates the
    // cached data from fresh data.
    scene.world.service<AudioSystem>().mixer().render(out.data(), 2048);
    EXPECT_EQ(scene.handler->GetData(), data);
    scene.world.runFrames(1);
    EXPECT_NE(scene.handler->GetData(), data);

    scene.handler->Stop();
    EXPECT_FALSE(scene.handler->isPlaying());
    // Checked before another frame runs, so Stop() itself has to close the device.
    EXPECT_EQ(scene.mics->open, 0) << "the recording ends";
    scene.world.runFrames(5);
    EXPECT_EQ(scene.mics->open, 0) << "and stays ended";
}

TEST(AudioFilterReadPassThrough, HandsEveryBufferToItsHandler) {
    app::registerVoiceComponents();
    World world;
    AudioSystem& audio = world.service<AudioSystem>();
    audio.setCapture(true);
    Object* speaker = world.createObject("Speaker");
    auto* source = speaker->addComponent<AudioSource>();
    auto* pass = speaker->addComponent<app::AudioFilterReadPassThrough>();
    // 0.25 and its double 0.5 are exact in binary, so the samples can be counted with plain
    // equality.
    auto clip = clipOf(std::vector<float>(4096, 0.25f), 1, 48000);

    source->setClip(clip);
    source->play();
    // At 48000 Hz this is about 9600 samples, enough for the whole clip of 4096 to play out.
    world.runSeconds(0.2f);
    std::vector<float> mix = audio.takeCaptured();
    // The mono clip lands in both output channels, hence twice 4096 samples.
    EXPECT_EQ(std::count(mix.begin(), mix.end(), 0.25f), 2 * 4096) << "unchanged by default";

    int buffers = 0;
    int channels = 0;
    pass->SetHandler([&buffers, &channels](float* data, int length, int c) {
        ++buffers;
        channels = c;
        std::for_each(data, data + length, [](float& v) { v *= 2; });
    });
    source->play();
    world.runSeconds(0.2f);
    mix = audio.takeCaptured();
    EXPECT_EQ(std::count(mix.begin(), mix.end(), 0.5f), 2 * 4096);
    // The 4096 samples of the clip reach the handler in 4 calls, an average of 1024 each.
    EXPECT_EQ(buffers, 4);
    // The handler sees the clip's single channel, before it is spread over the two of the mix.
    EXPECT_EQ(channels, 1);
}

}  // namespace
}  // namespace pel::testing
