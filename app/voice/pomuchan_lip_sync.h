#pragma once

#include <string>
#include <vector>

#include "app/voice/lip_sync_core.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// Eases one mouth morph of the object's PomuchanMouseMorph towards its target weight: by at
// most frame time / morphSpeed per frame, and by half the rest once that closes the gap.
class PomuchanLipSyncMorphHelper : public pel::Component {
public:
    std::string morphName;
    float morphSpeed = 1;
    // The target weight.
    float morphWeight = 0;

    // The morph's weight now; 0 without a morph of that name.
    float currentWeight() const;

    void onStart() override;
    void onUpdate() override;

private:
    // An index rather than a pointer: the morph list may grow.
    int morph_ = -1;
};

// The figures' lip-sync player: one morph helper per vowel, whose targets follow the released
// estimates in proportion to the loudness.
class PomuchanLipSync : public LipSyncCore {
public:
    // One line per morph with its target, when set.
    pel::Ref<pel::ui::Text> debugText;

    void Initialize() override;
    void InitializeMorph();
    // The vowel's target becomes min(maxMorphWeight, volume / normalizedVolume) when louder
    // than minVolume; every other target is multiplied by morphDampingRate.
    void UpdateMouth(const std::string& vowelName, float volumeNow);
    const std::vector<pel::Ref<PomuchanLipSyncMorphHelper>>& morphHelpers() const {
        return morphs_;
    }

private:
    std::vector<pel::Ref<PomuchanLipSyncMorphHelper>> morphs_;
};

}  // namespace pel::app
