/*
 * Keeps a figure's switchable spots on one alternative each and carries their choices to and from
 * a pose file block. CsModelPartsSwitchData shows and hides the objects of one spot and puts its
 * materials on. CsModelPartsSwitchGuideManager reaches that data through its markers and ties
 * block line i to marker i, so the order of the markers is part of the saved format.
 */
#include "app/posing/cs_model_parts_switch.h"

#include <algorithm>

#include "engine/core/log.h"

namespace pel::app {

// ---- CsModelPartsSwitchData ----

void CsModelPartsSwitchData::onStart() {
    // With no alternatives even index 0 would fail the range test below, so the empty list leaves
    // before the warning.
    if (m_partsGroup.empty()) {
        return;
    }
    if (m_index < 0 || m_index >= GetGroupLength()) {
        pel::log::warning(
            "CsModelPartsSwitchData on \"{}\": alternative {} of {}; the first is shown",
            object().name(), m_index, GetGroupLength());
        m_index = 0;
    }
    // The spot shows its current alternative alone from the start.
    NowGroupUpdate();
}

bool CsModelPartsSwitchData::SetGroupIndex(int index) {
    if (index < 0 || index >= GetGroupLength()) {
        return false;
    }
    m_index = index;
    return true;
}

void CsModelPartsSwitchData::SetModels(const PARTSGROUP& group, bool active) {
    for (const auto& model : group.m_model) {
        if (pel::Object* live = model.get()) {
            live->setActive(active);
        }
    }
}

// Materials are put on and not taken off again: a slot the new alternative does not list keeps the
// material it already has. An entry that fails is logged and the others are still applied.
void CsModelPartsSwitchData::ApplyMaterials(const PARTSGROUP& group) const {
    for (const MATERIALGROUP& entry : group.m_material) {
        pel::render::Renderer* renderer = entry.m_renderer.get();
        if (renderer == nullptr || entry.m_material.value == nullptr ||
            !renderer->setSharedMaterial(entry.m_materialNum, entry.m_material.value)) {
            pel::log::warning(
                "CsModelPartsSwitchData on \"{}\": material \"{}\" for slot {} of {} not set",
                object().name(), entry.m_material.name.name, entry.m_materialNum,
                renderer != nullptr ? "\"" + renderer->object().name() + "\"" : "no renderer");
        }
    }
}

void CsModelPartsSwitchData::NextGroupChange() {
    if (m_partsGroup.empty()) {
        return;
    }
    const int count = GetGroupLength();
    // An index a loader or content left outside the list counts as the first alternative.
    const int current = m_index >= 0 && m_index < count ? m_index : 0;
    // Hiding comes before showing, so an object that belongs to both alternatives ends up visible.
    SetModels(m_partsGroup[static_cast<std::size_t>(current)], false);
    // With three alternatives, index 2 moves on to (2 + 1) % 3 = 0.
    m_index = (current + 1) % count;
    const PARTSGROUP& next = m_partsGroup[static_cast<std::size_t>(m_index)];
    SetModels(next, true);
    ApplyMaterials(next);
}

bool CsModelPartsSwitchData::NowGroupUpdate() {
    if (m_partsGroup.empty()) {
        return false;
    }
    if (m_index < 0 || m_index >= GetGroupLength()) {
        m_index = 0;
    }
    // Every alternative is hidden, not just the previous one, because SetGroupIndex changes the
    // index without touching the objects and so leaves no record of what was showing.
    for (const PARTSGROUP& group : m_partsGroup) {
        SetModels(group, false);
    }
    const PARTSGROUP& current = m_partsGroup[static_cast<std::size_t>(m_index)];
    SetModels(current, true);
    ApplyMaterials(current);
    return true;
}

// ---- CsModelPartsSwitchGuideManager ----

void CsModelPartsSwitchGuideManager::SetMarkers(bool active) {
    for (const auto& marker : m_guideGroup) {
        if (pel::Object* live = marker.get()) {
            live->setActive(active);
        }
    }
}

CsModelPartsSwitchData* CsModelPartsSwitchGuideManager::Data(int index) const {
    if (index < 0 || index >= GuideGroupCount()) {
        return nullptr;
    }
    const pel::Object* marker = m_guideGroup[static_cast<std::size_t>(index)].get();
    return marker != nullptr ? marker->getComponent<CsModelPartsSwitchData>() : nullptr;
}

// The form goes unused because the block holds whole numbers only. Two markers on alternatives 1
// and 0 give the lines "save_parts_switch,2", "1" and "0".
std::string CsModelPartsSwitchGuideManager::GetSaveFileString(PoseFloatForm) const {
    std::string out = std::string(cSaveKeyword) + "," + std::to_string(m_guideGroup.size()) +
                      std::string(kPoseBlockLineEnd);
    for (int i = 0; i < GuideGroupCount(); ++i) {
        const CsModelPartsSwitchData* data = Data(i);
        out += std::to_string(data != nullptr ? data->GroupIndex() : 0) +
               std::string(kPoseBlockLineEnd);
    }
    return out;
}

Result<void> CsModelPartsSwitchGuideManager::CheckSaveFileData(const PoseFileBlock& block) const {
    // Only lines that have a marker are checked; surplus lines are ignored and missing ones are no
    // error.
    const std::size_t count = std::min(block.lines.size(), m_guideGroup.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CsModelPartsSwitchData* data = Data(static_cast<int>(i));
        if (data == nullptr) {
            continue;
        }
        const PoseCsvLine& line = block.lines[i];
        Result<int> index = ParsePoseInt(line.empty() ? std::string_view{} : line[0]);
        if (!index) {
            return block.LineError(i, index.error().message);
        }
        // A spot without alternatives has nothing to switch; its 0 is no fault.
        if (data->IsOK() && (*index < 0 || *index >= data->GetGroupLength())) {
            return block.LineError(i, "alternative " + std::to_string(*index) + " of the " +
                                          std::to_string(data->GetGroupLength()) + " of " +
                                          data->object().name());
        }
    }
    return {};
}

void CsModelPartsSwitchGuideManager::SetSaveFileData(const PoseFileBlock& block) {
    for (int i = 0; i < GuideGroupCount(); ++i) {
        CsModelPartsSwitchData* data = Data(i);
        if (data == nullptr) {
            continue;
        }
        // A missing or unreadable line leaves this at 0, which sends the spot back to its first
        // alternative.
        int index = 0;
        if (static_cast<std::size_t>(i) < block.lines.size()) {
            const PoseCsvLine& line = block.lines[static_cast<std::size_t>(i)];
            if (Result<int> read = ParsePoseInt(line.empty() ? std::string_view{} : line[0])) {
                index = *read;
            }
        }
        // An index outside the list is refused and the spot keeps its current one; the update
        // below then shows whichever index holds.
        data->SetGroupIndex(index);
        data->NowGroupUpdate();
    }
}

}  // namespace pel::app
