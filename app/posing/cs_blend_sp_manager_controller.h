#pragma once

#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/physics/physics.h"
#include "engine/ui/graphic.h"

namespace pel::app {

class CsFaicialBlendShapeControl;

// The scene's blend-shape editor, on the viewing camera: a tap on a facial mark of a figure in
// facial mode opens the editing panel beside it; while the camera's ray rests on the panel's
// index or value image, the mark steps its shapes or its weight by the touches; the panel
// closes as soon as the ray leaves it (or the figure leaves facial mode).
class CsBlendSPManagerController : public pel::Component {
public:
    enum ePROGRESS : int { OFF = 0, WAIT, PRESSED, OPEN, EDIT, _KIND };
    static constexpr std::string_view cTagBlendSPCollider = "BlendSPCollider";
    static constexpr std::string_view cImgBlendShapeIndex = "ImgBlendShapeIndex";
    static constexpr std::string_view cImgBlendShapeValue = "ImgBlendShapeValue";
    static constexpr float cTapTime = 0.2f;
    static constexpr float cPickDistance = 10.0f;
    static constexpr float cEditDistance = 100.0f;
    static constexpr float cHoverScale = 1.2f;

    // Starts waiting for a mark touch; nothing once started.
    void useBlendShape();
    bool isProgressOFF() const { return mProgress == OFF; }
    bool isProgressEDIT() const { return mProgress == EDIT; }

    void onStart() override;
    void onUpdate() override;

    pel::Ref<pel::Object> CanvasBlendShapeModelIn;
    pel::Ref<pel::ui::Text> TxtBlendShapeIndexNow;
    pel::Ref<pel::ui::Text> TxtBlendShapeIndexMax;
    pel::Ref<pel::ui::Text> TxtBlendShapeValueNow;

    int mProgress = OFF;
    pel::Vec3 mBackupSca{1};
    pel::Ref<pel::Object> mHitObj;
    float timeCnt = 0;
    pel::Ref<pel::Object> mObjBlendShapeIndex;
    pel::Ref<pel::Object> mObjBlendShapeValue;

private:
    const std::vector<pel::physics::RaycastHit>& Cast(float distance);
    // The nearest mark of a figure in facial mode on the ray, or null.
    pel::Object* MarkOfFacialFigure(const std::vector<pel::physics::RaycastHit>& hits) const;
    CsFaicialBlendShapeControl* Edited() const;
    void Wait();
    void Pressed();
    void Open();
    void Edit();
    void Close();
    void ShowTexts() const;
    static void Unhover(pel::Ref<pel::Object>& image);

    std::vector<pel::physics::RaycastHit> mHits;
    // The marks the panel hid, shown again when it closes.
    std::vector<pel::Ref<pel::Object>> mHiddenMarks;
};

// Whether the item root of `object` is a figure in facial mode.
bool IsFacialFigure(pel::Object* object);

}  // namespace pel::app
