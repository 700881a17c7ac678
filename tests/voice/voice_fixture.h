#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice/pomuchan_lip_sync.h"
#include "app/voice/pomuchan_mouse_morph.h"
#include "app/voice/register.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"

namespace pel::testing {

inline constexpr int kVoiceTestRate = 44100;

// A voiced vowel: a glottal pulse train at `pitch` Hz through two resonators at the formants,
// scaled to a peak of `peak`. Deterministic.
inline std::vector<float> vowelSound(Vec2 formants, int frames, float pitch = 180.0f,
                                     float peak = 0.3f, int rate = kVoiceTestRate) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    const auto resonator = [rate](float hz, float bandwidth) {
        const double r = std::exp(-std::numbers::pi * bandwidth / rate);
        return std::pair{2 * r * std::cos(2 * std::numbers::pi * hz / rate), -r * r};
    };
    const auto [a1, a2] = resonator(formants.x, 80);
    const auto [b1, b2] = resonator(formants.y, 120);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, phase = 0;
    double high = 1e-9;
    std::vector<double> wide(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        phase += pitch / rate;
        const double pulse = phase >= 1 ? 1.0 : 0.0;
        phase -= std::floor(phase);
        const double x = a1 * x1 + a2 * x2 + pulse;
        x2 = x1;
        x1 = x;
        const double y = b1 * y1 + b2 * y2 + x;
        y2 = y1;
        y1 = y;
        wide[i] = y;
        high = std::max(high, std::abs(y));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<float>(wide[i] / high * peak);
    }
    return out;
}

// White noise through one resonator: a frame with one clear peak and little else.
inline std::vector<float> colouredNoise(float hz, int frames, unsigned seed,
                                        int rate = kVoiceTestRate) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise;
    const double r = 0.97;
    const double c = 2 * r * std::cos(2 * std::numbers::pi * hz / rate);
    std::vector<float> out(static_cast<std::size_t>(frames));
    double y1 = 0, y2 = 0;
    for (float& v : out) {
        const double y = noise(random) + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(0.05 * y);
    }
    return out;
}

inline std::shared_ptr<AudioClip> clipOf(std::vector<float> samples, int channels = 1,
                                         int rate = kVoiceTestRate, std::string name = "line") {
    auto clip = AudioClip::fromSamples(std::move(name), rate, channels, std::move(samples));
    EXPECT_TRUE(clip.ok());
    return clip.ok() ? *clip : nullptr;
}

// Runs frames until the condition holds, for at most `seconds` of real time: for work on a
// worker thread, which the simulated clock does not wait for.
inline bool runUntilDone(World& world, const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        world.runFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The face's blend shapes: the five mouth vowels and one the mouth does not drive.
inline std::shared_ptr<render::Mesh> faceMesh() {
    auto mesh = std::make_shared<render::Mesh>(render::makeQuad());
    for (const char* name : {"blendShape1.MTH_Smile", "blendShape1.MTH_A", "blendShape1.MTH_I",
                             "blendShape1.MTH_U", "blendShape1.MTH_E", "blendShape1.MTH_O"}) {
        mesh->blendShapes.push_back(
            {name, std::vector<Vec3>(mesh->vertexCount(), Vec3(0, 0.01f, 0)), {}});
    }
    return mesh;
}

// A speaker with a face, as a figure's voice manager object carries them: the lip-sync
// player, its morph helpers and the mouth driver, with the offline mixer capturing.
struct Speaker {
    explicit Speaker(const std::function<void(app::PomuchanLipSync&)>& configure = {}) {
        app::registerVoiceComponents();
        audio.setCapture(true);
        face = world.createObject("Face")->addComponent<render::SkinnedMeshRenderer>();
        face->setMesh(faceMesh());
        object = world.createObject("VoiceManager00");
        object->setActive(false);
        mouth = object->addComponent<app::PomuchanMouseMorph>();
        mouth->skinnedMeshRenderer_ = face;
        lips = object->addComponent<app::PomuchanLipSync>();
        if (configure) {
            configure(*lips);
        }
        object->setActive(true);
        world.runFrames(1);
    }
    // Blend-shape weight of the face by name.
    float weight(const std::string& shape) const {
        return face->blendShapeWeight(face->blendShapeIndex(shape));
    }
    std::vector<float> targets() const {
        std::vector<float> out;
        for (const auto& helper : lips->morphHelpers()) {
            out.push_back(helper->morphWeight);
        }
        return out;
    }

    World world;
    AudioSystem& audio = world.service<AudioSystem>();
    render::SkinnedMeshRenderer* face = nullptr;
    Object* object = nullptr;
    app::PomuchanMouseMorph* mouth = nullptr;
    app::PomuchanLipSync* lips = nullptr;
};

}  // namespace pel::testing
