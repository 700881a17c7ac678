#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/voice/cs_faicial_blend_shape_targets.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/render/renderers.h"

namespace pel {

// One flag per entry, written in content as a list of booleans.
template <>
struct FieldTraits<std::vector<bool>> : PlainCopy<std::vector<bool>> {
    static Result<void> read(std::vector<bool>& out, const nlohmann::json& v, LoadContext& context);
};

}  // namespace pel

namespace pel::app {

// A facial mark (an eye, the brows, the mouth): the blend shapes of the face mesh it offers,
// the one selected and its weight, stepped by a finger held on the right or left half of the
// screen; every weight it sets is copied to its target renderers (same blend-shape numbering).
class CsFaicialBlendShapeControl : public CsFaicialBlendShapeTargets {
public:
    static constexpr std::string_view cInputError = "CsBlendSPManager Input Error : ";
    static constexpr float cBSValueMax = 100.0f;
    static constexpr float cBSValueMin = 0.0f;
    static constexpr float cInitTrrigerTime = 0.5f;
    static constexpr int cInitCntSpeedMin = 1;
    static constexpr int cInitCntSpeedMax = 1;
    static constexpr float cInitCntSpeedUpTime = 1.0f;
    static constexpr float cInitTouchInterval = 0.2f;

    // One editing step each, from this frame's touches; nothing without a step or shapes.
    void AddBlendShapeIndex();
    void AddBlendShapeValue();
    int GetBlendShapeIndexNow() const { return mBSIndex; }
    // False (and nothing changes) outside the list; the value follows the selected shape.
    bool SetBlendShapeIndexNow(int index);
    int GetBlendShapeIndexMax() const { return static_cast<int>(mUseBSList.size()); }
    float GetBlendShapeValueNow() const { return mBSValue; }
    const std::vector<int>& GetUseBSList() const override { return mUseBSList; }
    pel::render::SkinnedMeshRenderer* GetSMRendererMain() const { return SMRendererMain.get(); }
    const std::vector<pel::Ref<pel::render::SkinnedMeshRenderer>>& GetSMRendererTarget() const {
        return SMRendererTarget;
    }
    // The object two levels above the mark; null when there is none.
    pel::Object* GetGuideRoot() const;
    void CopyTarget(int index) override;
    void CopyTargetAll() override;
    // Reads the selected shape's weight again (after its weights were set from elsewhere).
    void SyncValue();

    void onCreate() override;

    pel::Ref<pel::render::SkinnedMeshRenderer> SMRendererMain;
    std::vector<pel::Ref<pel::render::SkinnedMeshRenderer>> SMRendererTarget;
    std::vector<bool> UseShape;

    std::vector<int> mUseBSList;
    int mBSIndex = 0;
    float mBSValue = 0;
    float mTrrigerTime = cInitTrrigerTime;
    int mCntSpeed = cInitCntSpeedMin;
    float mCntSpeedUpTime = cInitCntSpeedUpTime;
    float mTouchInterval = 0;

private:
    // The signed step of this frame's touches, with the hold-to-repeat timing.
    int TouchControl();
    void ResetRepeat();
    // The held half's repeat: none while the hold has not lasted yet, then a step every
    // interval, then every frame.
    std::optional<int> HeldStep(float deltaTime);
    void SetWeight(int shape, float weight);
    int SelectedShape() const;
};

}  // namespace pel::app
