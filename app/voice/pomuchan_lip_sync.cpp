/*
 * Moves mouth morphs along with a stream of vowel estimates and volumes. Each estimate sets the
 * target of the matching vowel's helper and damps the targets of the rest; each helper then eases
 * the real morph weight towards its target frame by frame. Helpers and morph names are paired by
 * position, so the two lists must keep the same order.
 */
#include "app/voice/pomuchan_lip_sync.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/voice/pomuchan_mouse_morph.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

namespace {

// Settings from content can be anything; a weight is always a number.
float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

void PomuchanLipSyncMorphHelper::onStart() {
    // The name is looked up here and nowhere else, so morphName has to be set before the start;
    // the first morph of that name wins.
    morph_ = -1;
    if (auto* driver = object().getComponent<PomuchanMouseMorph>()) {
        const auto found = std::find_if(driver->morphs.begin(), driver->morphs.end(),
                                        [&](const Morph& m) { return m.name == morphName; });
        if (found != driver->morphs.end()) {
            morph_ = static_cast<int>(found - driver->morphs.begin());
        }
    }
}

float PomuchanLipSyncMorphHelper::currentWeight() const {
    const auto* driver = object().getComponent<PomuchanMouseMorph>();
    if (driver == nullptr || morph_ < 0 || morph_ >= static_cast<int>(driver->morphs.size())) {
        return 0;
    }
    return driver->morphs[static_cast<std::size_t>(morph_)].weight;
}

void PomuchanLipSyncMorphHelper::onUpdate() {
    auto* driver = object().getComponent<PomuchanMouseMorph>();
    // The index is checked on each use, because the list is public and may have changed since the
    // start.
    if (driver == nullptr || morph_ < 0 || morph_ >= static_cast<int>(driver->morphs.size())) {
        return;
    }
    float& weight = driver->morphs[static_cast<std::size_t>(morph_)].weight;
    const float target = finiteOrZero(morphWeight);
    // With a frame time of 0.02 and morphSpeed 0.1 the step is 0.2, so a target of 0.5 is
    // approached as 0.2, 0.4, 0.45, 0.475. A morphSpeed of 0 gives no finite step, and every frame
    // then halves the gap.
    const float step = world().time().deltaTime / morphSpeed;
    const float gap = target - finiteOrZero(weight);
    if (std::abs(gap) > step) {
        weight += gap > 0 ? step : -step;
    } else {
        weight += gap * 0.5f;
    }
    // A weight that was already NaN stays NaN through the addition, so it is reset here and eases
    // on from 0 next frame.
    weight = finiteOrZero(weight);
}

void PomuchanLipSync::Initialize() {
    // The helpers come first so that they exist when an estimate arrives.
    InitializeMorph();
    OnTalkUpdate.add([this](const std::string& vowelName, float volumeNow) {
        UpdateMouth(vowelName, volumeNow);
    });
}

void PomuchanLipSync::InitializeMorph() {
    morphs_.clear();
    for (const std::string& name : morphNames) {
        auto* helper = object().addComponent<PomuchanLipSyncMorphHelper>();
        helper->morphSpeed = morphSpeed;
        helper->morphName = name;
        morphs_.push_back(helper->selfRef<PomuchanLipSyncMorphHelper>());
    }
}

void PomuchanLipSync::UpdateMouth(const std::string& vowelName, float volumeNow) {
    for (std::size_t i = 0; i < morphs_.size() && i < morphNames.size(); ++i) {
        PomuchanLipSyncMorphHelper* helper = morphs_[i].get();
        if (helper == nullptr) {
            continue;
        }
        // A matching vowel that is too quiet falls to the damping branch like the others. A volume
        // of 0.003 over a normalizedVolume of 0.01 gives 0.3; a normalizedVolume of 0 gives
        // infinity, which min turns into maxMorphWeight.
        if (morphNames[i] == vowelName && volumeNow > minVolume) {
            helper->morphWeight =
                finiteOrZero(std::min(maxMorphWeight, volumeNow / normalizedVolume));
        } else {
            // Damping acts per estimate, not per second: at a rate of 0.5 a target of 0.8 goes to
            // 0.4, then 0.2.
            helper->morphWeight = finiteOrZero(helper->morphWeight * morphDampingRate);
        }
    }
    if (pel::ui::Text* text = debugText.get()) {
        std::string lines;
        for (std::size_t i = 0; i < morphs_.size() && i < morphNames.size(); ++i) {
            const PomuchanLipSyncMorphHelper* helper = morphs_[i].get();
            lines += fmt::format("[{}] {}\n", morphNames[i],
                                 helper != nullptr ? helper->morphWeight : 0.0f);
        }
        text->setText(std::move(lines));
    }
}

}  // namespace pel::app
