/*
 * Switches a figure's facial marks and face models, and writes both to and reads both from pose
 * file blocks. The root handles one set of marks, with a line of selection and weights for each.
 * The manager holds the facial types and keeps mIndex, which decides the models, marks and label
 * in use. For both blocks the check reports errors without changing the figure, while the setter
 * skips values it cannot parse. The type selection at the end only passes on the manager's index.
 */
#include "app/posing/cs_facial_guide.h"

#include <algorithm>

#include "app/posing/cs_faicial_blend_shape_control.h"
#include "app/posing/cs_ik_guide.h"
#include "engine/core/log.h"
#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// ---- CsFacialGuideRoot ----

void CsFacialGuideRoot::SetMarks(bool active) {
    for (const auto& mark : FaicialGuideMark) {
        if (pel::Object* live = mark.get()) {
            live->setActive(active);
        }
    }
}

// Callers must handle null even for an index in range, since the object may be gone or lack the
// control.
CsFaicialBlendShapeControl* CsFacialGuideRoot::Mark(int index) const {
    if (index < 0 || index >= GetFaicialGuideMarkLength()) {
        return nullptr;
    }
    const pel::Object* mark = FaicialGuideMark[static_cast<std::size_t>(index)].get();
    return mark != nullptr ? mark->getComponent<CsFaicialBlendShapeControl>() : nullptr;
}

// The first line holds the keyword and the number of mark lines. Each mark line is the selection,
// a comma, then the weights separated by commas, so a mark with selection 1 and two shapes gives
// three fields. Without a face or shapes the line ends after the selection's comma.
std::string CsFacialGuideRoot::GetSaveFileString(PoseFloatForm form) const {
    std::string out = std::string(cSaveKeyword) + "," + std::to_string(FaicialGuideMark.size()) +
                      std::string(kPoseBlockLineEnd);
    for (int i = 0; i < GetFaicialGuideMarkLength(); ++i) {
        const CsFaicialBlendShapeControl* mark = Mark(i);
        // A mark without its control keeps its line, so the marks after it stay in place.
        out += std::to_string(mark != nullptr ? mark->GetBlendShapeIndexNow() : 0) + ",";
        const pel::render::SkinnedMeshRenderer* face =
            mark != nullptr ? mark->GetSMRendererMain() : nullptr;
        const int shapes = face != nullptr ? face->blendShapeCount() : 0;
        for (int s = 0; s < shapes; ++s) {
            if (s > 0) {
                out += ",";
            }
            out += FormatPoseFloat(face->blendShapeWeight(s), form);
        }
        out += kPoseBlockLineEnd;
    }
    return out;
}

// Lines and marks are paired by position, and only as many as both sides have are checked. A file
// with 2 lines for 3 marks therefore passes, and the third mark is not looked at.
Result<void> CsFacialGuideRoot::CheckSaveFileData(const PoseFileBlock& block) const {
    const std::size_t count =
        std::min(block.lines.size(), static_cast<std::size_t>(GetFaicialGuideMarkLength()));
    for (std::size_t i = 0; i < count; ++i) {
        const CsFaicialBlendShapeControl* mark = Mark(static_cast<int>(i));
        if (mark == nullptr) {
            continue;
        }
        const PoseCsvLine& line = block.lines[i];
        Result<int> index = ParsePoseInt(line.empty() ? std::string_view{} : line[0]);
        if (!index) {
            return block.LineError(i, index.error().message);
        }
        // A mark that offers nothing writes 0.
        if (*index < 0 || *index >= std::max(1, mark->GetBlendShapeIndexMax())) {
            return block.LineError(i, "selection " + std::to_string(*index) + " is not among the " +
                                          std::to_string(mark->GetBlendShapeIndexMax()) + " of " +
                                          mark->object().name());
        }
        const pel::render::SkinnedMeshRenderer* face = mark->GetSMRendererMain();
        const std::size_t shapes =
            face != nullptr ? static_cast<std::size_t>(face->blendShapeCount()) : 0;
        // Field 0 is the selection, so a face with 3 shapes needs at least 4 fields. Further
        // fields are accepted and not parsed.
        if (line.size() < shapes + 1) {
            return block.LineError(i, std::to_string(line.size() - 1) + " weights for the " +
                                          std::to_string(shapes) + " blend shapes of " +
                                          mark->object().name());
        }
        for (std::size_t s = 1; s <= shapes; ++s) {
            if (Result<float> weight = ParsePoseFloat(line[s]); !weight) {
                return block.LineError(i, weight.error().message);
            }
        }
    }
    return {};
}

// Pairs lines with marks as the check does, but a value that does not parse leaves the current one
// in place instead of stopping the load.
void CsFacialGuideRoot::SetSaveFileData(const PoseFileBlock& block) {
    const std::size_t count =
        std::min(block.lines.size(), static_cast<std::size_t>(GetFaicialGuideMarkLength()));
    for (std::size_t i = 0; i < count; ++i) {
        CsFaicialBlendShapeControl* mark = Mark(static_cast<int>(i));
        if (mark == nullptr) {
            continue;
        }
        const PoseCsvLine& line = block.lines[i];
        if (Result<int> index = ParsePoseInt(line.empty() ? std::string_view{} : line[0])) {
            mark->SetBlendShapeIndexNow(*index);
        }
        pel::render::SkinnedMeshRenderer* face = mark->GetSMRendererMain();
        const int shapes = face != nullptr ? face->blendShapeCount() : 0;
        // Shape s is read from field s + 1. The second condition stops at the end of a short line:
        // 3 fields on a face with 3 shapes set shapes 0 and 1 and leave shape 2 alone.
        for (int s = 0; s < shapes && static_cast<std::size_t>(s) + 1 < line.size(); ++s) {
            if (Result<float> weight = ParsePoseFloat(line[static_cast<std::size_t>(s) + 1])) {
                face->setBlendShapeWeight(s, *weight);
                mark->CopyTarget(s);
            }
        }
        // Comes last, when the selection and the weights from the line are already in place.
        mark->SyncValue();
    }
}

// ---- CsFacialGuideManager ----

CsFacialGuideManager::CsFacialGuideManager() {
    for (std::size_t row = 0; row < strGuideCategory.size(); ++row) {
        strGuideCategory[row] = {"", row == static_cast<std::size_t>(eLANGUAGE_CATEGORY::JAPAN)
                                         ? cDefaultLabel
                                         : "Face"};
    }
}

void CsFacialGuideManager::onStart() {
    // A figure without types skips the correction, and Current then returns null, so the calls
    // below have nothing to switch. Otherwise the index is made valid first because the label and
    // the shown model depend on it.
    if (!FacialGroup.empty() && (mIndex < 0 || mIndex >= GetFacialGroupLength())) {
        pel::log::warning(
            "CsFacialGuideManager on \"{}\": facial type {} of {}; the first is shown",
            object().name(), mIndex, GetFacialGroupLength());
        mIndex = 0;
    }
    TextUpdate();
    GuideOffAll();
    // The shown face agrees with the type from the start.
    NowFacialModelOn();
}

// The pointer leads into FacialGroup itself, so it must not be kept across a change to that
// vector.
const FACIALGROUP* CsFacialGuideManager::Current() const {
    if (mIndex < 0 || mIndex >= GetFacialGroupLength()) {
        return nullptr;
    }
    return &FacialGroup[static_cast<std::size_t>(mIndex)];
}

void CsFacialGuideManager::SetAll(const std::vector<pel::Ref<pel::Object>>& objects, bool active) {
    for (const auto& o : objects) {
        if (pel::Object* live = o.get()) {
            live->setActive(active);
        }
    }
}

// Only stores the index. The models do not follow until NowFacialModelOn is called, as
// SetSaveFileData does.
bool CsFacialGuideManager::SetFaicialTypeIndex(int index) {
    if (index < 0 || index >= GetFacialGroupLength()) {
        return false;
    }
    mIndex = index;
    return true;
}

void CsFacialGuideManager::GuideOn() {
    if (const FACIALGROUP* type = Current()) {
        SetAll(type->mGuide, true);
        TextUpdate();
    }
}

// Acts on the current type only, so it has to run before mIndex changes. GuideOffAll covers the
// marks of every type.
void CsFacialGuideManager::GuideOff() {
    if (const FACIALGROUP* type = Current()) {
        SetAll(type->mGuide, false);
    }
}

void CsFacialGuideManager::GuideOffAll() {
    for (const FACIALGROUP& type : FacialGroup) {
        SetAll(type.mGuide, false);
    }
}

// Moves to a neighbouring type and brings its models and marks out together. The old type is
// switched off before the new one is switched on, so an object listed in both ends up active.
void CsFacialGuideManager::Step(int direction) {
    const FACIALGROUP* shown = Current();
    if (shown == nullptr) {
        return;
    }
    SetAll(shown->mModel, false);
    SetAll(shown->mGuide, false);
    const int count = GetFacialGroupLength();
    // The remainder of a negative number is not positive in C++, hence the added count. With 3
    // types, stepping back from 0 gives -1, then 2, and stepping on from 2 gives 0. The count
    // cannot be 0 here because Current found a type.
    mIndex = ((mIndex + direction) % count + count) % count;
    const FACIALGROUP& next = FacialGroup[static_cast<std::size_t>(mIndex)];
    SetAll(next.mModel, true);
    SetAll(next.mGuide, true);
    TextUpdate();
}

void CsFacialGuideManager::NowFacialModelOn() {
    const FACIALGROUP* current = Current();
    if (current == nullptr) {
        return;
    }
    // Hiding every type before showing the current one keeps a model that several types share
    // visible. Without a valid current type the method has already returned and the face stays as
    // it was.
    for (const FACIALGROUP& type : FacialGroup) {
        SetAll(type.mModel, false);
    }
    SetAll(current->mModel, true);
}

std::string CsFacialGuideManager::CurrentLabel() const {
    const FACIALGROUP* type = Current();
    if (type == nullptr || type->mTxt.empty()) {
        return std::string(cDefaultLabel);
    }
    return type->mTxt.front();
}

// The label is reached through the CsModelUIManager on the panel object. If the object, that
// component or its text is absent, nothing is written.
void CsFacialGuideManager::TextUpdate() {
    if (FacialGroup.empty()) {
        return;
    }
    const pel::Object* panelObject = FacialChangeParent.get();
    const auto* panel =
        panelObject != nullptr ? panelObject->getComponent<CsModelUIManager>() : nullptr;
    if (pel::ui::Text* text = panel != nullptr ? panel->GetTxt() : nullptr) {
        text->setText(CurrentLabel());
    }
}

// The 1 is the number of lines after the keyword, in the place where the weight block has its mark
// count. Type 2 gives the keyword line and then a line with 2. The float form plays no part
// because the block holds only an integer.
std::string CsFacialGuideManager::GetSaveFileString(PoseFloatForm) const {
    return std::string(cSaveKeyword) + ",1" + std::string(kPoseBlockLineEnd) +
           std::to_string(mIndex) + std::string(kPoseBlockLineEnd);
}

Result<void> CsFacialGuideManager::CheckSaveFileData(const PoseFileBlock& block) const {
    if (block.lines.empty() || block.lines.front().empty()) {
        return block.LineError(0, "the facial type block holds no type");
    }
    Result<int> index = ParsePoseInt(block.lines.front().front());
    if (!index) {
        return block.LineError(0, index.error().message);
    }
    // The type must exist on this figure: with 3 types, 0 to 2 pass and 3 is refused.
    if (*index < 0 || *index >= GetFacialGroupLength()) {
        return block.LineError(0, "facial type " + std::to_string(*index) + " of " +
                                      std::to_string(GetFacialGroupLength()));
    }
    return {};
}

void CsFacialGuideManager::SetSaveFileData(const PoseFileBlock& block) {
    if (block.lines.empty() || block.lines.front().empty()) {
        return;
    }
    // The index is stored only if it parses and lies in range, and the models change only after
    // that. Otherwise both the type and the shown face stay as they are.
    if (Result<int> index = ParsePoseInt(block.lines.front().front());
        index && SetFaicialTypeIndex(*index)) {
        NowFacialModelOn();
    }
}

// ---- CsFacialGuideTypeSelection ----

int CsFacialGuideTypeSelection::FaicialTypeIndex() const {
    // The manager is looked up on each call, so the answer follows every step or load without a
    // copy to keep up to date.
    const auto* facial = object().getComponent<CsFacialGuideManager>();
    return facial != nullptr ? facial->FaicialTypeIndex() : 0;
}

}  // namespace pel::app
