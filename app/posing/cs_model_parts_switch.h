#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/items/figure_seams.h"
#include "app/posing/pose_file_blocks.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/result.h"
#include "engine/render/material.h"
#include "engine/render/renderers.h"

namespace pel::app {

// A material an alternative puts into one slot of one of the figure's renderers.
struct MATERIALGROUP {
    pel::AssetRef<pel::render::Material> m_material;
    pel::Ref<pel::render::Renderer> m_renderer;
    int m_materialNum = 0;
};

// One alternative of a switchable spot: the objects shown while it is current and its
// materials.
struct PARTSGROUP {
    std::vector<pel::Ref<pel::Object>> m_model;
    std::vector<MATERIALGROUP> m_material;
};

// On a spot's guide marker: the spot's alternatives in cycling order and the current one.
class CsModelPartsSwitchData : public pel::Component {
public:
    void NextGroupChange();
    // Shows the current alternative only; false without alternatives.
    bool NowGroupUpdate();
    int GetGroupLength() const { return static_cast<int>(m_partsGroup.size()); }
    bool IsOK() const { return !m_partsGroup.empty(); }
    int GroupIndex() const { return m_index; }
    // False (nothing changes) for an index outside the alternatives.
    bool SetGroupIndex(int index);

    void onStart() override;

    std::vector<PARTSGROUP> m_partsGroup;
    int m_index = 0;

private:
    static void SetModels(const PARTSGROUP& group, bool active);
    void ApplyMaterials(const PARTSGROUP& group) const;
};

// A figure's switchable spots: their markers, out in parts-switch mode.
class CsModelPartsSwitchGuideManager : public CsGuideSwitch, public CsPoseFileBlockData {
public:
    static constexpr std::string_view cSaveKeyword = "save_parts_switch";

    void GuideOn() override { SetMarkers(true); }
    void GuideOff() override { SetMarkers(false); }
    int GuideGroupCount() const override { return static_cast<int>(m_guideGroup.size()); }
    bool IsOK() const { return !m_guideGroup.empty(); }
    // The markers; null when there are none.
    const std::vector<pel::Ref<pel::Object>>* GetGuideGroup() const {
        return m_guideGroup.empty() ? nullptr : &m_guideGroup;
    }
    // Marker i's switch data; null for a marker that is gone or carries none.
    CsModelPartsSwitchData* Data(int index) const;

    // The parts-switch block: a line per marker, its current alternative (0 for a marker
    // without switch data, so the lines after it keep their places).
    std::string_view PoseFileBlockKeyword() const override { return cSaveKeyword; }
    bool HasPoseFileBlock() const override { return IsOK(); }
    std::string GetSaveFileString(PoseFloatForm form) const override;
    // Each line names one of its spot's alternatives; spots past the block's lines start over.
    Result<void> CheckSaveFileData(const PoseFileBlock& block) const override;
    // Every spot shows its alternative alone.
    void SetSaveFileData(const PoseFileBlock& block) override;

    void onStart() override { GuideOff(); }

    std::vector<pel::Ref<pel::Object>> m_guideGroup;

private:
    void SetMarkers(bool active);
};

}  // namespace pel::app
