/*
 * Builds the list of voice lines a figure may speak and plays them with lip sync, keeping the
 * user's mouth shape across voice mode. Creation fills two parallel lists, and one index names the
 * same line in both: GetVoiceText reads the message, Play the clip. SetBegin saves the mouth
 * weights and SetEnd puts them back, so the two work as a pair. The enabled flag of the mouse
 * morph is the voice mode state itself; no separate flag is kept. The group picks the manager of
 * the facial type shown, but ends voice mode on all of its managers.
 */
#include "app/voice/cs_voice_manager.h"

#include <algorithm>

#include "app/content/csv_text.h"
#include "app/items/cs_asset_bundle_dl_manager_item.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel::app {

// ---- CsVoiceManager ----

void CsVoiceManager::onCreate() {
    // Both components are optional. Without the lip sync Play does nothing, and without the morph
    // SetBegin and SetEnd return at once and InVoiceMode stays false.
    if (auto* lipSync = object().getComponent<PomuchanLipSync>()) {
        mLipSync = pel::Ref<PomuchanLipSync>(lipSync);
    }
    if (auto* morph = object().getComponent<PomuchanMouseMorph>()) {
        mMouseMorph = pel::Ref<PomuchanMouseMorph>(morph);
    }
    const CsAssetBundleDLManager_Item& content = CsAssetBundleDLManager_Item::of(world());
    for (std::size_t i = 0; i < VoiceData.size(); ++i) {
        const VoiceDataInfo& set = VoiceData[i];
        if (set.PermissionType == VoiceDataInfo::cHidden) {
            continue;
        }
        // Ownership is read here, at creation, and LoadSet has no other caller, so a group bought
        // later does not join the lists of this manager.
        if (set.PermissionType == VoiceDataInfo::cOwnedOnly &&
            !content.CheckBuyVoiceID(set.GroupID)) {
            continue;
        }
        // The result is not needed here: a set with gaps still adds its usable pairs and has
        // logged what it left out.
        LoadSet(set, i);
    }
    pel::log::info("csvDatas.Count {}", csvDatas.size());
    pel::log::info("AudioClipList.Count {}", AudioClipList.size());
}

// With 5 lines and 4 clips of which clip 2 is null, pairs 0, 1 and 3 are appended and the result
// is false.
bool CsVoiceManager::LoadSet(const VoiceDataInfo& set, std::size_t index) {
    const std::string where =
        fmt::format("{}: voice set {} (group {})", object().name(), index, set.GroupID);
    if (set.csvFile.value == nullptr) {
        pel::log::error("{} has no message text; its lines are left out", where);
        return false;
    }
    // The lines are gathered locally first, so that their number can be compared with the clips
    // before the member lists change.
    std::vector<std::vector<std::string>> lines;
    for (std::string_view line : csv_text::splitLines(set.csvFile.value->text)) {
        // Blank lines do not count as messages; a newline at the end of the text therefore causes
        // no mismatch.
        if (csv_text::trim(line).empty()) {
            continue;
        }
        std::vector<std::string> fields;
        for (std::string_view field : csv_text::splitFields(line)) {
            fields.emplace_back(field);
        }
        lines.push_back(std::move(fields));
    }
    // A line is shown on the button of its own clip, so every set adds lines and clips in
    // pairs: a missing line would shift the messages of every later set.
    if (lines.size() != set.AudioClipBuff.size()) {
        pel::log::error("{} has {} message lines for {} clips; {} are left out", where,
                        lines.size(), set.AudioClipBuff.size(),
                        lines.size() < set.AudioClipBuff.size() ? "the clips without a line"
                                                                : "the lines without a clip");
    }
    bool complete = lines.size() == set.AudioClipBuff.size();
    const std::size_t pairs = std::min(lines.size(), set.AudioClipBuff.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::shared_ptr<pel::AudioClip>& clip = set.AudioClipBuff[i].value;
        // Skipping the clip together with its line keeps csvDatas and AudioClipList the same
        // length.
        if (clip == nullptr) {
            pel::log::error("{}: clip {} is missing; its line is left out", where, i);
            complete = false;
            continue;
        }
        csvDatas.push_back(std::move(lines[i]));
        AudioClipList.push_back(clip);
    }
    return complete;
}

// The message is the first field of the line; further fields stay in csvDatas but are not returned
// here.
std::string CsVoiceManager::GetVoiceText(int audioClipNum) const {
    if (audioClipNum < 0 || static_cast<std::size_t>(audioClipNum) >= csvDatas.size() ||
        csvDatas[static_cast<std::size_t>(audioClipNum)].empty()) {
        return {};
    }
    return csvDatas[static_cast<std::size_t>(audioClipNum)].front();
}

// A number outside the list returns before Stop, so a line already playing goes on.
void CsVoiceManager::Play(int audioClipNum) {
    if (audioClipNum < 0 || audioClipNum >= GetAudioClipArrayLength() || !mLipSync) {
        return;
    }
    // LipSyncCore refuses a clip while it is talking, so the current line is ended first to let
    // the new one replace it.
    Stop();
    mLipSync->Play(AudioClipList[static_cast<std::size_t>(audioClipNum)]);
}

void CsVoiceManager::Stop() {
    if (mLipSync) {
        mLipSync->Stop();
    }
}

bool CsVoiceManager::isPlaying() const {
    return mLipSync && mLipSync->isPlaying();
}

bool CsVoiceManager::InVoiceMode() const {
    return mMouseMorph && mMouseMorph->enabled();
}

void CsVoiceManager::SetBegin() {
    // A second call in voice mode must not get past here: it would save the cleared weights over
    // the user's.
    if (!mMouseMorph || mMouseMorph->enabled()) {
        return;
    }
    mMouseMorph->setEnabled(true);
    pel::render::SkinnedMeshRenderer* face = mMouseMorph->GetSkinnedMeshRenderer();
    if (face == nullptr) {
        return;
    }
    CsFaicialBlendShapeTargets* mouth = FacialBSContol.get();
    static const std::vector<int> none;
    const std::vector<int>& offered = mouth != nullptr ? mouth->GetUseBSList() : none;
    mMorphWeights.clear();
    for (const Morph& morph : mMouseMorph->morphs) {
        for (const MorphBlendShape& shape : morph.shapes) {
            // A negative index names no shape. Shapes the mouth offers are saved further down, so
            // this list takes the rest, and with no mouth it takes them all. These are saved but
            // not cleared.
            if (shape.index >= 0 &&
                std::find(offered.begin(), offered.end(), shape.index) == offered.end()) {
                mMorphWeights.emplace_back(shape.index, face->blendShapeWeight(shape.index));
            }
        }
    }
    if (mouth == nullptr) {
        return;
    }
    // Sized at the first use and kept afterwards; the loops here and in SetEnd stop at the shorter
    // of the two lists.
    if (mBlendShapeWeight.empty()) {
        mBlendShapeWeight.resize(offered.size(), 0.0f);
    }
    for (std::size_t p = 0; p < offered.size() && p < mBlendShapeWeight.size(); ++p) {
        // Read before it is cleared: a weight of 60 on offered[1] goes to mBlendShapeWeight[1],
        // the face shows 0, and SetEnd writes the 60 back.
        mBlendShapeWeight[p] = face->blendShapeWeight(offered[p]);
        face->setBlendShapeWeight(offered[p], 0);
        mouth->CopyTarget(offered[p]);
    }
}

void CsVoiceManager::SetEnd() {
    // Outside voice mode there is nothing to restore, which lets SetEndAll call this on managers
    // that were never begun.
    if (!mMouseMorph || !mMouseMorph->enabled()) {
        return;
    }
    // Stopped before the weights are written, so that the lip sync does not go on moving shapes
    // that have just been put back.
    Stop();
    pel::render::SkinnedMeshRenderer* face = mMouseMorph->GetSkinnedMeshRenderer();
    if (face != nullptr) {
        for (const auto& [index, weight] : mMorphWeights) {
            face->setBlendShapeWeight(index, weight);
        }
    }
    CsFaicialBlendShapeTargets* mouth = FacialBSContol.get();
    if (face != nullptr && mouth != nullptr && !mBlendShapeWeight.empty()) {
        const std::vector<int>& offered = mouth->GetUseBSList();
        for (std::size_t p = 0; p < offered.size() && p < mBlendShapeWeight.size(); ++p) {
            face->setBlendShapeWeight(offered[p], mBlendShapeWeight[p]);
            mouth->CopyTarget(offered[p]);
        }
    }
    // Cleared last, because this flag is what InVoiceMode reads and what lets the next SetBegin
    // save again.
    mMouseMorph->setEnabled(false);
}

// ---- CsVoiceManagerGroup ----

pel::Object* CsVoiceManagerGroup::GetNowSelectVoiceManager() const {
    const int index = FacialGuideManager ? FacialGuideManager->FaicialTypeIndex() : 0;
    // More facial types than managers gives null, and so does an empty entry in the list.
    if (index < 0 || static_cast<std::size_t>(index) >= VoiceManagerObj.size()) {
        return nullptr;
    }
    return VoiceManagerObj[static_cast<std::size_t>(index)].get();
}

// One manager with a clip is enough, even when it belongs to a facial type that is not shown now.
bool CsVoiceManagerGroup::IsUsableVoice() const {
    for (const pel::Ref<pel::Object>& holder : VoiceManagerObj) {
        const auto* manager = holder ? holder->getComponent<CsVoiceManager>() : nullptr;
        if (manager != nullptr && manager->IsUsableVoice()) {
            return true;
        }
    }
    return false;
}

// Covers all the managers, since the facial type may have changed after voice mode began on one of
// them.
void CsVoiceManagerGroup::SetEndAll() {
    for (const pel::Ref<pel::Object>& holder : VoiceManagerObj) {
        if (auto* manager = holder ? holder->getComponent<CsVoiceManager>() : nullptr) {
            manager->SetEnd();
        }
    }
}

}  // namespace pel::app
