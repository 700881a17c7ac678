#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/items/figure_seams.h"
#include "app/posing/pose_file_blocks.h"
#include "app/voice/cs_voice_manager.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/result.h"

namespace pel::app {

class CsFaicialBlendShapeControl;

// One facial type: its face models, the holders of its marks and its label (element 0).
struct FACIALGROUP {
    std::vector<pel::Ref<pel::Object>> mModel;
    std::vector<pel::Ref<pel::Object>> mGuide;
    std::vector<std::string> mTxt;
};

// A set of facial marks, whose selections and weights a pose file keeps.
class CsFacialGuideRoot : public pel::Component, public CsPoseFileBlockData {
public:
    static constexpr std::string_view cSaveKeyword = "save_faicial";

    void GuideOn() { SetMarks(true); }
    void GuideOff() { SetMarks(false); }
    const std::vector<pel::Ref<pel::Object>>& GetFaicialGuideMark() const {
        return FaicialGuideMark;
    }
    int GetFaicialGuideMarkLength() const { return static_cast<int>(FaicialGuideMark.size()); }
    // Mark i's control; null for a mark that is gone or carries none.
    CsFaicialBlendShapeControl* Mark(int index) const;

    // The weight block: per mark its selection and every weight of its face.
    std::string_view PoseFileBlockKeyword() const override { return cSaveKeyword; }
    bool HasPoseFileBlock() const override { return !FaicialGuideMark.empty(); }
    std::string GetSaveFileString(PoseFloatForm form) const override;
    // A line per mark (the file's extra lines, or extra weights, are left aside): a selection
    // the mark offers and a number for every blend shape of its face.
    Result<void> CheckSaveFileData(const PoseFileBlock& block) const override;
    // Every weight copied to the marks' targets.
    void SetSaveFileData(const PoseFileBlock& block) override;

    void onStart() override { GuideOn(); }

    std::vector<pel::Ref<pel::Object>> FaicialGuideMark;

private:
    void SetMarks(bool active);
};

// A figure's facial types, one shown at a time, cycled by the in-scene next and previous
// buttons; in facial mode the shown type's marks are out, and the mode panel names the type.
class CsFacialGuideManager : public CsGuideSwitch, public CsPoseFileBlockData {
public:
    enum class eLANGUAGE_CATEGORY : int {
        JAPAN = 0,
        ENGLISH,
        CHINA_KANTAI,
        CHINA_HANTAI,
        FRENCH,
        THAI,
        _KIND,
    };
    enum eFACIAL_CATEGORY : int { EMPTY = 0, FACE, _KIND };
    static constexpr std::string_view cDefaultLabel = "表情";
    static constexpr std::string_view cSaveKeyword = "save_faicial_type";

    CsFacialGuideManager();

    void GuideOn() override;
    void GuideOff() override;
    int GuideGroupCount() const override { return GetFacialGroupLength(); }
    void GuideOffAll();
    void GuideNextOn() { Step(1); }
    void GuidePrevOn() { Step(-1); }
    // Shows the models of the current type only.
    void NowFacialModelOn();
    void TextUpdate();
    bool IsOK() const { return !FacialGroup.empty(); }
    int GetFacialGroupLength() const { return static_cast<int>(FacialGroup.size()); }
    int FaicialTypeIndex() const { return mIndex; }
    // False (nothing changes) for an index outside the types.
    bool SetFaicialTypeIndex(int index);
    // The current type's label: its first text, or the default one.
    std::string CurrentLabel() const;

    // The facial type block.
    std::string_view PoseFileBlockKeyword() const override { return cSaveKeyword; }
    bool HasPoseFileBlock() const override { return IsOK(); }
    std::string GetSaveFileString(PoseFloatForm form) const override;
    // Its first line names one of the figure's types.
    Result<void> CheckSaveFileData(const PoseFileBlock& block) const override;
    // The type's faces shown.
    void SetSaveFileData(const PoseFileBlock& block) override;

    void onStart() override;

    std::array<std::array<std::string_view, _KIND>,
               static_cast<std::size_t>(eLANGUAGE_CATEGORY::_KIND)>
        strGuideCategory{};
    pel::Ref<pel::Object> FacialChangeParent;
    std::vector<FACIALGROUP> FacialGroup;
    int mIndex = 0;

private:
    const FACIALGROUP* Current() const;
    static void SetAll(const std::vector<pel::Ref<pel::Object>>& objects, bool active);
    void Step(int direction);
};

// The facial type the figure shows, as its voice group asks for it, read from the facial
// guide manager beside it; 0 without one.
class CsFacialGuideTypeSelection : public CsFacialTypeSelection {
public:
    int FaicialTypeIndex() const override;
};

}  // namespace pel::app
