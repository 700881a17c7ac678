#include "app/posing/cs_ik_guide.h"

#include <cstddef>

#include "app/posing/cs_pose_file_query.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"

namespace pel::app {

void CollectNamed(const pel::Object& root, std::string_view name,
                  std::vector<pel::Ref<pel::Object>>& out) {
    for (const auto& child : root.children()) {
        if (child->name() == name) {
            out.push_back(pel::Ref<pel::Object>(child.get()));
        }
        CollectNamed(*child, name, out);
    }
}

// ---- CsIKGuideFind ----

void CsIKGuideFind::onCreate() {
    mObjList.clear();
    std::vector<pel::Ref<pel::Object>> found;
    CollectNamed(object(), cIKGuide, found);
    // Handles are placed on their bones now, while the figure still stands in its rest pose
    // (they are hidden below and would otherwise be placed on the solved pose when first shown).
    for (auto& guide : found) {
        auto* link = guide->getComponent<CsIKGuideBone>();
        if (link == nullptr || link->Place()) {
            mObjList.push_back(std::move(guide));
        }
    }
    mAwakeFlg = true;
    GuideOFF();
}

void CsIKGuideFind::GuideON() {
    SetAll(true);
}

void CsIKGuideFind::GuideOFF() {
    SetAll(false);
}

void CsIKGuideFind::SetAll(bool active) {
    for (const auto& guide : mObjList) {
        if (pel::Object* live = guide.get()) {
            live->setActive(active);
        }
    }
}

// ---- CsIKGuideGroup ----

void CsIKGuideGroup::On() {
    for (const auto& guide : ObjIKGuide) {
        if (pel::Object* live = guide.get()) {
            live->setActive(true);
        }
    }
}

void CsIKGuideGroup::Off() {
    for (const auto& guide : ObjIKGuide) {
        if (pel::Object* live = guide.get()) {
            live->setActive(false);
        }
    }
}

// ---- CsIKGuideLookAtCamera ----

void CsIKGuideLookAtCamera::onLateUpdate() {
    const pel::render::Camera* camera = pel::render::Camera::main(world());
    if (camera == nullptr) {
        return;
    }
    pel::Transform& own = object().transform();
    const pel::Vec3 toCamera = camera->object().transform().position() - own.position();
    // A camera standing on the handle gives no direction: keep the last one.
    if (glm::dot(toCamera, toCamera) > 1e-12f) {
        own.lookAt(camera->object().transform().position());
    }
}

// ---- CsFIKGuideManager ----

void CsFIKGuideManager::onCreate() {
    mCom.clear();
    mFlg.clear();
    // Objects switched on themselves: their hierarchy may still be coming alive (this runs
    // before the children's own creation).
    for (CsIKGuideLookAtCamera* handle :
         object().getComponentsInChildren<CsIKGuideLookAtCamera>(true)) {
        if (!handle->object().activeSelf()) {
            continue;
        }
        mCom.push_back(pel::Ref<CsIKGuideLookAtCamera>(handle));
        const auto* renderer = handle->object().getComponent<pel::render::MeshRenderer>();
        mFlg.push_back(renderer != nullptr && renderer->enabled());
    }
    FIKGuideOFF();
}

void CsFIKGuideManager::FIKGuideON() {
    SetAll(true);
}

void CsFIKGuideManager::FIKGuideOFF() {
    SetAll(false);
}

void CsFIKGuideManager::SetAll(bool on) {
    for (std::size_t i = 0; i < mCom.size() && i < mFlg.size(); ++i) {
        CsIKGuideLookAtCamera* handle = mCom[i].get();
        if (handle == nullptr || !mFlg[i]) {
            continue;
        }
        if (auto* collider = handle->object().getComponent<pel::physics::SphereCollider>()) {
            collider->setEnabled(on);
        }
        if (auto* renderer = handle->object().getComponent<pel::render::MeshRenderer>()) {
            renderer->setEnabled(on);
        }
    }
}

// ---- CsIKGuideParentControlManager ----

void CsIKGuideParentControlManager::On() {
    for (const auto& head : GuideGroupHead) {
        if (pel::Object* live = head.get()) {
            live->setActive(true);
        }
    }
    GuideOn();
}

void CsIKGuideParentControlManager::GuideOn() {
    for (const auto& line : GuideLine) {
        if (pel::Object* live = line.get()) {
            live->setActive(true);
        }
    }
    for (const auto& head : GuideGroupHead) {
        if (pel::Object* live = head.get()) {
            if (auto* find = live->getComponent<CsIKGuideFind>()) {
                find->GuideON();
            }
        }
    }
}

void CsIKGuideParentControlManager::GuideOff() {
    for (const auto& line : GuideLine) {
        if (pel::Object* live = line.get()) {
            live->setActive(false);
        }
    }
    for (const auto& head : GuideGroupHead) {
        if (pel::Object* live = head.get()) {
            if (auto* find = live->getComponent<CsIKGuideFind>()) {
                find->GuideOFF();
            }
        }
    }
}

bool CsIKGuideParentControlManager::HasGuides() const {
    std::vector<pel::Ref<pel::Object>> found;
    for (const auto& head : GuideGroupHead) {
        if (pel::Object* live = head.get()) {
            CollectNamed(*live, CsIKGuideFind::cIKGuide, found);
            if (!found.empty()) {
                return true;
            }
        }
    }
    return false;
}

void CsIKGuideParentControlManager::SetCCDIK(bool enabled) {
    for (const auto& solver : mCCDIK) {
        if (pel::ik::ChainSolver* live = solver.get()) {
            live->setEnabled(enabled);
        }
    }
}

// ---- CsModelUIManager ----

void CsModelUIManager::onCreate() {
    if (const pel::Object* source = PanelTemplate.get()) {
        if (pel::Object* panel = world().instantiate(*source, &object())) {
            panel->transform().setLocalPosition(pel::Vec3{0});
            panel->transform().setLocalEulerAngles({0, 180, 0});
            panel->transform().setLocalScale(pel::Vec3{1});
            panel->setName(source->name());
            panel->setActive(true);
            // The label may sit inside the panel's canvas.
            std::vector<pel::Ref<pel::Object>> texts;
            CollectNamed(*panel, cText, texts);
            if (!texts.empty()) {
                mTxt = pel::Ref<pel::ui::Text>(texts.front()->getComponent<pel::ui::Text>());
            }
        }
    }
    mCom.clear();
    CollectAll(object());
    ModeMarkOFF();
}

void CsModelUIManager::CollectAll(const pel::Object& root) {
    for (const auto& child : root.children()) {
        mCom.push_back(pel::Ref<pel::Object>(child.get()));
        CollectAll(*child);
    }
}

void CsModelUIManager::SetAll(bool active) {
    for (const auto& part : mCom) {
        if (pel::Object* live = part.get()) {
            live->setActive(active);
        }
    }
    if (pel::Object* line = GuideLine.get()) {
        line->setActive(active);
    }
}

// ---- CsIKGuideControlManager ----

CsIKGuideControlManager::CsIKGuideControlManager() {
    static constexpr std::array<std::string_view, _KIND> kJapan = {
        "", "回転・座標", "体", "髪", "胸", "指", "服", "装飾", "変形", "フェイスライト", "その他"};
    static constexpr std::array<std::string_view, _KIND> kEnglish = {
        "",        "Base",      "Body",           "Hair",      "Breast", "Finger",
        "Clothes", "Accessory", "Transformation", "FaceLight", "Other"};
    for (std::size_t row = 0; row < strGuideCategory.size(); ++row) {
        strGuideCategory[row] =
            row == static_cast<std::size_t>(eLANGUAGE_CATEGORY::JAPAN) ? kJapan : kEnglish;
    }
}

void CsIKGuideControlManager::onStart() {
    if (GuideGroup.empty()) {
        return;
    }
    mFlg.assign(GuideGroup.size(), false);
    for (auto& group : GuideGroup) {
        group.mNum = 1;
    }
    for (std::size_t i = 0; i < GuideGroup.size(); ++i) {
        for (std::size_t j = i + 1; j < GuideGroup.size(); ++j) {
            if (GuideGroup[i].mCategory == GuideGroup[j].mCategory) {
                ++GuideGroup[j].mNum;
                mFlg[i] = mFlg[j] = true;
            }
        }
    }
}

CsIKGuideParentControlManager* CsIKGuideControlManager::Group(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= GuideGroup.size()) {
        return nullptr;
    }
    const pel::Object* holder = GuideGroup[static_cast<std::size_t>(index)].mObj.get();
    return holder != nullptr ? holder->getComponent<CsIKGuideParentControlManager>() : nullptr;
}

bool CsIKGuideControlManager::IsShowable(int index) const {
    const CsIKGuideParentControlManager* group = Group(index);
    return group != nullptr && group->HasGuides();
}

void CsIKGuideControlManager::GuideOn() {
    if (GuideGroup.empty() || mProgress != 0) {
        return;
    }
    GuideOff();
    // The first group that has handles; an empty one would show nothing.
    const int count = static_cast<int>(GuideGroup.size());
    mIndex = 0;
    while (mIndex < count - 1 && !IsShowable(mIndex)) {
        ++mIndex;
    }
    if (CsIKGuideParentControlManager* group = Group(mIndex)) {
        group->On();
    }
    TextUpdate();
    mProgress = 1;
}

void CsIKGuideControlManager::GuideOff() {
    if (GuideGroup.empty()) {
        return;
    }
    mIndex = 0;
    for (int i = 0; i < static_cast<int>(GuideGroup.size()); ++i) {
        if (CsIKGuideParentControlManager* group = Group(i)) {
            group->GuideOff();
        }
    }
    mProgress = 0;
}

void CsIKGuideControlManager::Step(int direction) {
    if (GuideGroup.empty()) {
        return;
    }
    const int count = static_cast<int>(GuideGroup.size());
    if (CsIKGuideParentControlManager* shown = Group(mIndex)) {
        shown->GuideOff();
    }
    // Empty groups are passed over; with none showable the index stays.
    int next = mIndex;
    for (int tried = 0; tried < count; ++tried) {
        next = ((next + direction) % count + count) % count;
        if (IsShowable(next)) {
            mIndex = next;
            break;
        }
    }
    if (CsIKGuideParentControlManager* group = Group(mIndex)) {
        group->On();
    }
    TextUpdate();
}

std::string CsIKGuideControlManager::CurrentLabel() const {
    if (mIndex < 0 || static_cast<std::size_t>(mIndex) >= GuideGroup.size()) {
        return {};
    }
    const sGUIDEGROUP& group = GuideGroup[static_cast<std::size_t>(mIndex)];
    if (group.mCategory < 0 || group.mCategory >= _KIND) {
        pel::log::warning(
            "CsIKGuideControlManager: guide group {} has category {} outside the "
            "label table",
            mIndex, group.mCategory);
        return {};
    }
    std::string label(strGuideCategory[static_cast<std::size_t>(eLANGUAGE_CATEGORY::JAPAN)]
                                      [static_cast<std::size_t>(group.mCategory)]);
    if (static_cast<std::size_t>(mIndex) < mFlg.size() && mFlg[static_cast<std::size_t>(mIndex)]) {
        label += " " + std::to_string(group.mNum);
    }
    return label;
}

void CsIKGuideControlManager::TextUpdate() {
    if (GuideGroup.empty()) {
        return;
    }
    const pel::Object* panelObject = IKGroupChangeParent.get();
    const auto* panel =
        panelObject != nullptr ? panelObject->getComponent<CsModelUIManager>() : nullptr;
    pel::ui::Text* text = panel != nullptr ? panel->GetTxt() : nullptr;
    if (text == nullptr) {
        return;
    }
    text->setText(CurrentLabel());
}

}  // namespace pel::app
