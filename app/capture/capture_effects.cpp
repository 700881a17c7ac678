#include "app/capture/capture_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/render_system.h"
#include "engine/ui/notice.h"

namespace pel::app {
namespace {

constexpr float kFlashIn = 0.01f;
constexpr float kFlashOut = 0.5f;
constexpr float kMessageSeconds = 3.0f;

Color blend(Color from, Color to, float t) {
    return from + (to - from) * std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

std::shared_ptr<AudioClip> makeShutterClip() {
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 6 / 100;
    std::vector<float> samples(kFrames);
    // A fixed-seed generator: the mixed output of a scripted session repeats exactly.
    std::uint32_t state = 0x2545f491u;
    for (int i = 0; i < kFrames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2 - 1;
        // Two clicks, the second softer: the blades open and close.
        const float t = static_cast<float>(i) / kRate;
        const float envelope =
            std::exp(-t * 180.0f) + 0.6f * (t > 0.03f ? std::exp(-(t - 0.03f) * 220.0f) : 0.0f);
        samples[i] = 0.5f * noise * envelope;
    }
    auto clip = AudioClip::fromSamples("ShutterClick", kRate, 1, std::move(samples));
    return clip ? *clip : nullptr;
}

pel::Routine runShutterFlash(pel::World& world, Color& now) {
    render::RenderSystem& renderer = world.service<render::RenderSystem>();
    float timer = 0;
    while (timer < kFlashIn) {
        timer += world.time().deltaTime;
        now = blend(Color{0}, Color{1}, timer / kFlashIn);
        renderer.setFlashColor(now);
        co_await pel::WaitFrame{};
    }
    // The timer runs on, so the fade ends 0.5 s after the start.
    while (timer < kFlashOut) {
        timer += world.time().deltaTime;
        now = blend(Color{1}, Color{0}, timer / kFlashOut);
        renderer.setFlashColor(now);
        co_await pel::WaitFrame{};
    }
    now = Color{0};
    renderer.setFlashColor(now);
}

pel::Object* captureMessageObject(pel::World& world) {
    return world.findObject(kCaptureMessageObject);
}

void tellUser(pel::Component& owner, const std::string& message, const std::string& reason) {
    log::warning("{}: {}", message, reason);
    ui::showNotice(owner, kCaptureMessageObject, message, kMessageSeconds);
}

}  // namespace pel::app
