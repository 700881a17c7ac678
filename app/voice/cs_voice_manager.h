#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/items/figure_seams.h"
#include "app/voice/cs_faicial_blend_shape_targets.h"
#include "app/voice/pomuchan_lip_sync.h"
#include "app/voice/pomuchan_mouse_morph.h"
#include "engine/assets/text_asset.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// A voice set of a figure, as the figure content authors it: the group an account may own, who
// may use it, and its clips with one message line each.
struct VoiceDataInfo {
    // 0: only when the account owns GroupID; 2: never; any other value: always.
    static constexpr std::int32_t cOwnedOnly = 0;
    static constexpr std::int32_t cHidden = 2;

    std::int32_t GroupID = 0;
    std::int32_t PermissionType = 0;
    pel::AssetRef<const pel::assets::TextAsset> csvFile;
    std::vector<pel::AssetRef<pel::AudioClip>> AudioClipBuff;
};

// Which of a figure's facial types is shown; the facial guide manager answers it. A figure
// without one has a single facial type, 0.
class CsFacialTypeSelection : public pel::Component {
public:
    virtual int FaicialTypeIndex() const = 0;
};

// The voice lines of one facial type of a figure: at creation it loads the sets the signed-in
// account may use, then plays a line with lip sync; in voice mode the mouth the user set is
// cleared and put back afterwards.
class CsVoiceManager : public pel::Component {
public:
    void Play(int audioClipNum);
    void Stop();
    bool isPlaying() const;
    // At least one clip was loaded.
    bool IsUsableVoice() const { return !AudioClipList.empty(); }
    int GetAudioClipArrayLength() const { return static_cast<int>(AudioClipList.size()); }
    // The message of line `audioClipNum`; empty for a clip without a line.
    std::string GetVoiceText(int audioClipNum) const;
    void SetBegin();
    void SetEnd();
    bool InVoiceMode() const;

    void onCreate() override;

    pel::Ref<CsFaicialBlendShapeTargets> FacialBSContol;
    std::vector<VoiceDataInfo> VoiceData;
    std::vector<std::vector<std::string>> csvDatas;
    std::vector<std::shared_ptr<pel::AudioClip>> AudioClipList;
    std::vector<float> mBlendShapeWeight;
    // The weights of the shapes the lips move that the mouth mark does not offer, kept the same
    // way: a figure without a mouth mark gets its own mouth back too.
    std::vector<std::pair<int, float>> mMorphWeights;
    pel::Ref<PomuchanLipSync> mLipSync;
    pel::Ref<PomuchanMouseMorph> mMouseMorph;

private:
    // Appends the set's lines and clips; false (with a clear error) for a set whose lines do
    // not match its clips.
    bool LoadSet(const VoiceDataInfo& set, std::size_t index);
};

// The figure's voice managers, one per facial type.
class CsVoiceManagerGroup : public CsVoiceGroupControl {
public:
    // The manager's object of the facial type shown now; null when there is none.
    pel::Object* GetNowSelectVoiceManager() const;
    bool IsUsableVoice() const override;
    void SetEndAll() override;

    pel::Ref<CsFacialTypeSelection> FacialGuideManager;
    std::vector<pel::Ref<pel::Object>> VoiceManagerObj;
};

}  // namespace pel::app
