/*
 * Turns a tap on a figure box into a set of built figures, one of which is shown. A per-frame
 * handler recognises the tap, OpenBox checks that the box may open, and a routine then builds the
 * variants one after another and records them in the box's CsModelInfo. That record holds the
 * figure list, the selected index and the open state, which later switching and clearing work on.
 * The routine holds references and tests them again after each wait, because the box can disappear
 * in between.
 */
#include "app/placement/cs_pelmora_box.h"

#include <array>

#include "app/content/asset_bundle_manager.h"
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_auto_destroy_materials.h"
#include "app/items/cs_model_key_object.h"
#include "app/items/cs_pelmora_mode.h"
#include "app/placement/cs_mode_anime_control.h"
#include "app/placement/cs_mode_figure_control.h"
#include "app/placement/item_assembly.h"
#include "app/ui/cs_ui_touch.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"

namespace pel::app {

namespace {

// A figure's components in the order they are attached; those of later subsystems are
// attached by name once registered.
void setActiveIf(pel::Object* object, bool active) {
    // Null is passed over, so a box without an indicator needs no check at the call.
    if (object != nullptr) {
        object->setActive(active);
    }
}

// However an opening ends (done, failed, or its routine stopped with the scene's box
// controller), the box is not left loading.
struct OpeningEnd {
    pel::Ref<CsModelInfo> info;
    ~OpeningEnd() {
        // This runs when the routine's frame is destroyed, which may be after the box itself is
        // gone, so the reference is tested first.
        if (CsModelInfo* live = info.get()) {
            live->SetOpening(false);
            setActiveIf(live->ObjNowLoading(), false);
        }
    }
};

}  // namespace

// ---- CsModelInfo ----

bool CsModelInfo::IsLoading() const {
    const pel::Object* indicator = m_objNowLoading.get();
    // An indicator that is on under an inactive parent does not count as shown; mOpening counts
    // regardless.
    return mOpening || (indicator != nullptr && indicator->activeInHierarchy());
}

// Null has two meanings here: the index lies outside the list, as index 0 does while the list is
// empty, or the entry itself is empty because its build failed or its figure is gone.
pel::Object* CsModelInfo::SelectObjModel() const {
    if (m_index < 0 || m_index >= SelectObjModelCountMax()) {
        return nullptr;
    }
    return m_objModel[static_cast<std::size_t>(m_index)].get();
}

void CsModelInfo::AddObjModel(pel::Object* obj) {
    m_objModel.emplace_back(obj);
}

// Replaces the shown figure with the nearest live variant in the direction of `step`, handing over
// its parent, pose, scale and size type. Nothing changes when no figure is selected or no other
// variant is live.
void CsModelInfo::SwitchFigure(int step) {
    pel::Object* current = SelectObjModel();
    const int count = SelectObjModelCountMax();
    if (current == nullptr || count < 2) {
        return;
    }
    // Variants that failed to build are passed over.
    int next = m_index;
    pel::Object* target = nullptr;
    for (int tries = 1; tries < count && target == nullptr; ++tries) {
        // The second modulo brings negative results back into 0..count-1: with count 3, next 0 and
        // step -1, -1 % 3 is -1, adding 3 gives 2, and 2 % 3 stays 2. With at most count - 1
        // tries, the search ends before it comes round to the current figure.
        next = ((next + step) % count + count) % count;
        target = m_objModel[static_cast<std::size_t>(next)].get();
    }
    if (target == nullptr) {
        return;
    }
    // Read before the current figure is detached below, since it has no parent to ask for after
    // that.
    const pel::Transform& t = current->transform();
    const pel::Vec3 position = t.position();
    const pel::Vec3 scale = t.localScale();
    const pel::Quat rotation = t.rotation();
    pel::Object* parent = current->parent();
    auto* currentInfo = current->getComponent<CsItemInfo>();
    const CsItemInfo::eMODELSIZETYPE sizeType =
        currentInfo != nullptr ? currentInfo->GetModelSizeTypeNow() : CsItemInfo::SIZEMYBOX;

    // The hidden figure leaves the box's hierarchy but keeps its entry in m_objModel; that entry
    // is how it is found again for switching back or for destruction.
    current->setParent(nullptr, true);
    current->setActive(false);
    m_index = next;
    target->setActive(true);
    // The parent is set before the pose and scale: the scale is local to the parent, and the pose
    // must replace whatever the new parent gave.
    target->setParent(parent, false);
    target->transform().setPositionAndRotation(position, rotation);
    target->transform().setLocalScale(scale);
    if (auto* info = target->getComponent<CsItemInfo>()) {
        info->SetFirstPut(true);
        info->SetModelSizeTypeNow(sizeType);
    }
    if (auto* appear = target->getComponent<CsModeFigureControlAppear>()) {
        appear->SetProgressAPPEAR();
    }
}

// The look and the open flag change together. Without a mesh neither does, so IsMarvek keeps its
// value; without a material the old look stays but the flag still changes.
void CsModelInfo::ChangeMaterialFigureBox(const pel::AssetRef<pel::render::Material>& look,
                                          bool marvek) {
    pel::render::MeshRenderer* mesh = MeshModelBox.get();
    if (mesh == nullptr) {
        return;
    }
    if (look.value != nullptr) {
        mesh->setSharedMaterial(look.value);
    }
    m_marvek = marvek;
}

void CsModelInfo::ChangeMaterialFigureBoxOut() {
    ChangeMaterialFigureBox(MatModelBoxOut, true);
}

void CsModelInfo::ChangeMaterialFigureBoxIn() {
    ChangeMaterialFigureBox(MatModelBoxIn, false);
}

// Destroys the built figures and returns the box to its closed look with variant 0 selected. A
// call that comes in while figures are being destroyed finds the list empty and ends at the first
// check.
void CsModelInfo::AllDestroyHierarchy() {
    if (m_objModel.empty()) {
        return;
    }
    // Emptied first: each figure's destruction asks its box again.
    std::vector<pel::Ref<pel::Object>> figures;
    figures.swap(m_objModel);
    m_index = 0;
    for (const pel::Ref<pel::Object>& figure : figures) {
        // Entries of failed builds and of figures already gone are empty and are skipped.
        if (pel::Object* live = figure.get()) {
            if (auto* info = live->getComponent<CsItemInfo>()) {
                info->DestroyHierarchy_Figure();
            } else {
                world().destroy(*live);
            }
        }
    }
    ChangeMaterialFigureBoxIn();
}

std::shared_ptr<pel::Object> CsModelInfo::FigureTemplate(int index) const {
    if (index < 0 || index >= static_cast<int>(ObjModelFigure.size())) {
        return nullptr;
    }
    const std::string& name = ObjModelFigure[static_cast<std::size_t>(index)].name;
    AssetBundleManager& bundles = AssetBundleManager::of(world());
    // A box without CsItemInfo, or whose ID has no item record, is searched for in the loaded
    // bundles alone, in the order they are listed.
    const auto* info = object().getComponent<CsItemInfo>();
    const ITEMCSV* item =
        info != nullptr ? CsAllItemCsv::of(world()).FindItem(info->ID()) : nullptr;
    // Only bundles that hold it are asked, the item's own first: asking the others logs a
    // failure each. A template that is there but cannot be read says so itself.
    const pel::assets::BundleRegistry& loaded = world().service<pel::Platform>().bundles();
    std::vector<std::string> candidates = bundles.GetAllLoadedAssetBundlesName();
    if (item != nullptr) {
        // The item's bundle may now be listed twice; that costs no more than a second lookup, as
        // the first hit ends the search.
        candidates.insert(candidates.begin(), item->m_strItemABName);
    }
    for (const std::string& bundle : candidates) {
        if (loaded.asset(bundle, name, pel::assets::AssetKind::Template)) {
            // The first bundle that holds the name decides: when its template cannot be read, the
            // later bundles are not tried.
            return bundles.GetTemplate(bundle, name);
        }
    }
    pel::log::error("{}: figure template \"{}\" is not in any loaded bundle", object().name(),
                    name);
    return nullptr;
}

// ---- CsPelmoraBox ----

void CsPelmoraBox::Marvek() {
    // mProgress is the state of the tap: 0 moves on to 1 at the first update, 1 waits for a touch
    // on a box, and 2 waits for its release. State 2 goes back to 1 on a release or when the time
    // runs out.
    pel::World& w = world();
    using Phase = CsUITouch::TouchPhase;
    switch (mProgress) {
        case 0:
            mProgress = 1;
            pel::log::info("mProgress 0");
            break;
        case 1:
            // A lift and re-touch while carrying is the carried item's tap, not the box's.
            if (CsUITouch::IsFullTouchPhase(w, Phase::Began) && !Carrying()) {
                pel::log::info("mProgress 1");
                // Kept until the release, which must meet the same object.
                mHitObj = CameraRaycast ? CameraRaycast->GetNearHitObject() : nullptr;
                if (mHitObj && mHitObj->compareTag(cTagPelmoraBox)) {
                    mProgress = 2;
                    mCnt = cTapSeconds;
                }
            }
            break;
        case 2:
            // Time is taken off before the release is looked at, so a release in the frame that
            // uses up the 0.2 s comes too late. At 0.06 s a frame mCnt goes 0.14, 0.08, 0.02,
            // -0.04, and the fourth frame drops the tap even if the finger lifts in it.
            mCnt -= w.time().deltaTime;
            if (mCnt < 0) {
                mProgress = 1;
            } else if (CsUITouch::IsFullTouchPhase(w, Phase::Ended)) {
                mProgress = 1;
                // Asked again because an item may have been caught since the touch began; the
                // release then belongs to that item.
                if (Carrying()) {
                    break;
                }
                pel::Object* hit = CameraRaycast ? CameraRaycast->GetNearHitObject() : nullptr;
                // Sliding from one box to another opens neither. If the touched object has been
                // destroyed, mHitObj gives null and cannot equal a hit.
                if (hit != nullptr && hit == mHitObj.get()) {
                    OpenBox(hit);
                }
            }
            break;
        default:
            break;
    }
}

bool CsPelmoraBox::Carrying() const {
    // Without a position manager nothing counts as carried, and taps on boxes go through.
    return ItemAllCtlPosManager && ItemAllCtlPosManager->GetHoldItemRoot() != nullptr;
}

bool CsPelmoraBox::OpenBox(pel::Object* tmpHitObj) {
    pel::Object* root = ItemRootUtility::GetMyRoot(tmpHitObj);
    if (root == nullptr) {
        return false;
    }
    auto* info = root->getComponent<CsItemInfo>();
    // A root without CsItemInfo passes this check; CsModelInfo is the component an opening cannot
    // do without.
    if (info != nullptr && !info->FirstPut()) {
        return false;
    }
    pel::log::info("mProgress 3");
    auto* modelInfo = root->getComponent<CsModelInfo>();
    // A box without a mesh never reads as open: its figures keep it from a second set.
    if (modelInfo == nullptr || modelInfo->IsLoading() || modelInfo->IsMarvek() ||
        modelInfo->SelectObjModelCountMax() > 0) {
        return false;
    }
    // Set here and not in the routine, so that IsLoading refuses another tap whenever the routine
    // gets its first step.
    modelInfo->SetOpening(true);
    startRoutine(ProgressAsync(pel::Ref<CsModelInfo>(modelInfo), pel::Ref<pel::Object>(root),
                               pel::Ref<pel::Object>(tmpHitObj)));
    pel::log::info("mProgress 3");
    return true;
}

// Builds the variants one at a time with a 0.1 s wait after each, then shows the selected one. For
// five templates the waits alone come to about 0.5 s. `true` from OpenBox therefore says only that
// this has started; the outcome is settled at the end.
pel::Routine CsPelmoraBox::ProgressAsync(pel::Ref<CsModelInfo> modelInfo,
                                         pel::Ref<pel::Object> rootBoxObj,
                                         pel::Ref<pel::Object> tmpHitObj) {
    const OpeningEnd end{modelInfo};
    setActiveIf(modelInfo->ObjNowLoading(), true);
    const int count = static_cast<int>(modelInfo->ObjModelFigure.size());
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<pel::Object> figureTemplate = modelInfo->FigureTemplate(i);
        pel::Object* figure = nullptr;
        // A missing or unreadable template: FigureTemplate has said why.
        const auto* kind =
            figureTemplate != nullptr ? figureTemplate->getComponent<CsItemInfo>() : nullptr;
        // Either sign is enough: the component that holds a box's variants, or the model type in
        // the item's record.
        const bool isBox = figureTemplate != nullptr &&
                           (figureTemplate->getComponent<CsModelInfo>() != nullptr ||
                            (kind != nullptr && kind->ModelType == CsItemInfo::FIGURE_BOX));
        if (isBox) {
            // A box among its own figures would open into boxes without end.
            pel::log::error("{}: figure template \"{}\" is a figure box itself; not built",
                            rootBoxObj->name(), modelInfo->ObjModelFigure[i].name);
        } else if (figureTemplate != nullptr) {
            figure = LoadObjFigure(figureTemplate.get(), rootBoxObj.get(), tmpHitObj.get(), i);
        }
        modelInfo->AddObjModel(figure);
        co_await pel::WaitSeconds{cBuildWaitSeconds};
        // The box was thrown away meanwhile: its figures went with it.
        if (!modelInfo || !rootBoxObj || !tmpHitObj) {
            pel::log::warning("A figure box was removed while it opened; its opening stops");
            co_return;
        }
    }
    // The indicator itself stays on until `end` is destroyed, so IsLoading can still be true
    // during the steps below.
    modelInfo->SetOpening(false);
    pel::Object* selected = modelInfo->SelectObjModel();
    // Only the selected variant decides. With index 0 and a failed first build the opening fails
    // even if variants 1 and 2 were built, and those are destroyed again below.
    if (selected == nullptr) {
        OpeningFailed(
            fmt::format("{}: no figure of variant {} could be built ({} templates); the "
                        "box stays closed",
                        rootBoxObj->name(), modelInfo->SelectObjModelCountNow(), count));
        modelInfo->AllDestroyHierarchy();
        // With no templates the figure list is empty and the call above returns before it reaches
        // the look, so the look is set here for that case.
        modelInfo->ChangeMaterialFigureBoxIn();
        co_return;
    }
    selected->setActive(true);
    if (auto* appear = selected->getComponent<CsModeFigureControlAppear>()) {
        // Without both appear points it stays where it was built and can be caught at once.
        if (!appear->useAppear()) {
            appear->SetProgressAPPEAR();
        }
    }
    // This also sets the open flag, one of the conditions on which OpenBox refuses the next tap.
    modelInfo->ChangeMaterialFigureBoxOut();
    if (SEManagerSys) {
        SEManagerSys->Play(CsSEData_System::BOXOUT00);
    }
}

void CsPelmoraBox::OpeningFailed(const std::string& why) {
    pel::log::error("{}", why);
    // The screen gets a fixed sentence; the details in `why` go to the log only.
    if (Notice) {
        Notice->Show("フィギュアボックスを開けませんでした");
    }
}

// The steps depend on each other: the record is filled in before the components are attached and
// wired, and the standing pose needs a component from that set.
pel::Object* CsPelmoraBox::LoadObjFigure(const pel::Object* ObjModelFigure, pel::Object* rootBoxObj,
                                         pel::Object* tmpHitObj, int modelNum) {
    if (ObjModelFigure == nullptr || rootBoxObj == nullptr || tmpHitObj == nullptr) {
        return nullptr;
    }
    pel::Object* figure = world().instantiate(*ObjModelFigure, rootBoxObj);
    if (figure == nullptr) {
        return nullptr;
    }
    figure->setName(ObjModelFigure->name());
    auto* info = figure->getComponent<CsItemInfo>();
    if (info == nullptr) {
        pel::log::error("{}: figure template has no CsItemInfo; not built", figure->name());
        world().destroy(*figure);
        return nullptr;
    }
    info->SetModelNum(modelNum);
    info->SetItemDataManager(ItemDataManager.get());
    info->SetModelBoxObject(rootBoxObj);
    if (auto* boxInfo = rootBoxObj->getComponent<CsItemInfo>()) {
        // The figures share the box's item ID, and the model number set above tells the variants
        // apart.
        info->SetID(boxInfo->ID());
    }
    AssembleCatchableItem(*figure, ItemCreator::FigureBox, SceneRefsOf(*this));
    PlaceAtAppearPoints(*figure, *info, rootBoxObj, tmpHitObj);
    figure->transform().setLocalScale(info->gSizeMyBox());
    // Used without a null check because the FigureBox set attached above includes
    // CsModeAnimeControl.
    figure->getComponent<CsModeAnimeControl>()->AnimeStand();
    // Each variant waits hidden: ProgressAsync shows the selected one, and SwitchFigure the
    // others.
    figure->setActive(false);
    return figure;
}

void CsPelmoraBox::PlaceAtAppearPoints(pel::Object& figure, CsItemInfo& info,
                                       pel::Object* rootBoxObj, pel::Object* tmpHitObj) {
    // Both points are looked up under the tapped collider's object, not under the box's root.
    pel::Object* pointIn = tmpHitObj->findChild(cAppearPosA);
    pel::Object* pointOut = tmpHitObj->findChild(cAppearPosB);
    if (pointIn == nullptr || pointOut == nullptr) {
        pel::log::warning("{}: \"{}\" lacks {}; the figure appears at the box", rootBoxObj->name(),
                          tmpHitObj->name(), pointIn == nullptr ? cAppearPosA : cAppearPosB);
    }
    // The inside point alone decides the pose: with only point A the figure stands at A, with only
    // point B at the root.
    const pel::Object& at = pointIn != nullptr ? *pointIn : *rootBoxObj;
    figure.transform().setPositionAndRotation(at.transform().position(), at.transform().rotation());
    // The glide needs both ends; with one missing the figure simply stands at the box.
    if (pointIn != nullptr && pointOut != nullptr) {
        info.SetAppearTransIn(pointIn);
        info.SetAppearTransOut(pointOut);
    }
}

}  // namespace pel::app
