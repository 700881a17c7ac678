#include "app/posing/cs_facial_guide.h"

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

CsFaicialBlendShapeControl* CsFacialGuideRoot::Mark(int index) const {
    if (index < 0 || index >= GetFaicialGuideMarkLength()) {
        return nullptr;
    }
    const pel::Object* mark = FaicialGuideMark[static_cast<std::size_t>(index)].get();
    return mark != nullptr ? mark->getComponent<CsFaicialBlendShapeControl>() : nullptr;
}

std::optional<std::string> CsFacialGuideRoot::GetSaveFileString() const {
    if (FaicialGuideMark.empty()) {
        return std::nullopt;
    }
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
            out += FormatPoseFloat(face->blendShapeWeight(s));
        }
        out += kPoseBlockLineEnd;
    }
    return out;
}

Result<bool> CsFacialGuideRoot::SetSaveFileData(const PoseCsvLines& csvDatas) {
    if (FaicialGuideMark.empty()) {
        return false;
    }
    auto block = FindPoseFileBlock(csvDatas, cSaveKeyword);
    if (!block) {
        return block.error();
    }
    if (!*block) {
        return false;
    }
    const std::vector<const PoseCsvLine*>& lines = **block;
    const int count = std::min(static_cast<int>(lines.size()), GetFaicialGuideMarkLength());
    for (int i = 0; i < count; ++i) {
        CsFaicialBlendShapeControl* mark = Mark(i);
        if (mark == nullptr) {
            continue;
        }
        const PoseCsvLine& line = *lines[static_cast<std::size_t>(i)];
        const std::string where = "mark " + std::to_string(i) + ": ";
        Result<int> index = ParsePoseInt(line.empty() ? std::string_view{} : line[0]);
        if (!index) {
            return Error{where + index.error().message};
        }
        if (*index < 0 || *index >= std::max(1, mark->GetBlendShapeIndexMax())) {
            return Error{where + "selection " + std::to_string(*index) + " is not offered"};
        }
        pel::render::SkinnedMeshRenderer* face = mark->GetSMRendererMain();
        const int shapes = face != nullptr ? face->blendShapeCount() : 0;
        if (static_cast<int>(line.size()) < shapes + 1) {
            return Error{where + std::to_string(line.size() - 1) + " weights for " +
                         std::to_string(shapes) + " blend shapes"};
        }
        // The whole line is read before any of it is set: a mark is never half loaded.
        std::vector<float> weights;
        for (int s = 0; s < shapes; ++s) {
            Result<float> weight = ParsePoseFloat(line[static_cast<std::size_t>(s) + 1]);
            if (!weight) {
                return Error{where + weight.error().message};
            }
            weights.push_back(*weight);
        }
        mark->SetBlendShapeIndexNow(*index);
        for (int s = 0; s < shapes; ++s) {
            face->setBlendShapeWeight(s, weights[static_cast<std::size_t>(s)]);
            mark->CopyTarget(s);
        }
        mark->SyncValue();
    }
    return true;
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

void CsFacialGuideManager::Step(int direction) {
    const FACIALGROUP* shown = Current();
    if (shown == nullptr) {
        return;
    }
    SetAll(shown->mModel, false);
    SetAll(shown->mGuide, false);
    const int count = GetFacialGroupLength();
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

std::optional<std::string> CsFacialGuideManager::GetSaveFileString() const {
    if (FacialGroup.empty()) {
        return std::nullopt;
    }
    return std::string(cSaveKeyword) + ",1" + std::string(kPoseBlockLineEnd) +
           std::to_string(mIndex) + std::string(kPoseBlockLineEnd);
}

Result<bool> CsFacialGuideManager::SetSaveFileData(const PoseCsvLines& csvDatas) {
    if (FacialGroup.empty()) {
        return false;
    }
    auto block = FindPoseFileBlock(csvDatas, cSaveKeyword);
    if (!block) {
        return block.error();
    }
    if (!*block) {
        return false;
    }
    const std::vector<const PoseCsvLine*>& lines = **block;
    if (lines.empty() || lines.front()->empty()) {
        return Error{"\"" + std::string(cSaveKeyword) + "\" holds no facial type"};
    }
    Result<int> index = ParsePoseInt(lines.front()->front());
    if (!index) {
        return Error{"facial type: " + index.error().message};
    }
    if (!SetFaicialTypeIndex(*index)) {
        return Error{"facial type " + std::to_string(*index) + " of " +
                     std::to_string(GetFacialGroupLength())};
    }
    NowFacialModelOn();
    return true;
}

}  // namespace pel::app
