#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/items/figure_seams.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/ik/chain_solver.h"
#include "engine/ui/graphic.h"

namespace pel::app {

// Every descendant of `root` (inactive ones included) whose name is exactly `name`.
void CollectNamed(const pel::Object& root, std::string_view name,
                  std::vector<pel::Ref<pel::Object>>& out);

// On a group head: the handles named "IKGuide" below it, switched together.
class CsIKGuideFind : public pel::Component {
public:
    static constexpr std::string_view cIKGuide = "IKGuide";

    void GuideON();
    void GuideOFF();
    void onCreate() override;

    std::vector<pel::Ref<pel::Object>> mObjList;
    bool mAwakeFlg = false;

private:
    void SetAll(bool active);
};

// A plain list of handles that content can switch.
class CsIKGuideGroup : public pel::Component {
public:
    void On();
    void Off();

    std::vector<pel::Ref<pel::Object>> ObjIKGuide;
};

// Keeps its object's forward axis on the main camera.
class CsIKGuideLookAtCamera : public pel::Component {
public:
    void onLateUpdate() override;
};

// The camera-facing handles below it: their colliders and renderers switched together, for
// those whose renderer was on at creation.
class CsFIKGuideManager : public pel::Component {
public:
    void FIKGuideON();
    void FIKGuideOFF();
    void onCreate() override;

    std::vector<pel::Ref<CsIKGuideLookAtCamera>> mCom;
    std::vector<bool> mFlg;

private:
    void SetAll(bool on);
};

// One guide group: its heads (holding the handles) and its guide lines.
class CsIKGuideParentControlManager : public pel::Component {
public:
    void On();
    void Off() { GuideOff(); }
    void GuideOn();
    void GuideOff();
    void CCDIKEnableOn() { SetCCDIK(true); }
    void CCDIKEnableOff() { SetCCDIK(false); }
    // Whether any head holds a handle; empty groups are skipped when cycling.
    bool HasGuides() const;
    void onStart() override { GuideOff(); }

    std::vector<pel::Ref<pel::Object>> GuideGroupHead;
    std::vector<pel::Ref<pel::Object>> GuideLine;
    std::vector<pel::Ref<pel::ik::ChainSolver>> mCCDIK;

private:
    void SetCCDIK(bool enabled);
};

// The in-scene mode panel: an instance of its template, shown and hidden as a whole.
class CsModelUIManager : public CsModeMarkPanel {
public:
    static constexpr std::string_view cText = "Text";

    void ModeMarkON() override { SetAll(true); }
    void ModeMarkOFF() override { SetAll(false); }
    pel::ui::Text* GetTxt() const { return mTxt.get(); }
    void onCreate() override;

    pel::Ref<pel::Object> PanelTemplate;
    pel::Ref<pel::Object> GuideLine;
    std::vector<pel::Ref<pel::Object>> mCom;
    pel::Ref<pel::ui::Text> mTxt;

private:
    void CollectAll(const pel::Object& root);
    void SetAll(bool active);
};

// A guide group entry, or an equipment guide entry: an object and its category.
struct sGUIDEGROUP {
    pel::Ref<pel::Object> mObj;
    int mCategory = 0;
    int mNum = 1;
};

// A figure's guide groups: one shown at a time in pose mode, cycled by the group buttons.
class CsIKGuideControlManager : public CsGuideSwitch {
public:
    // Scoped: its `_KIND` would meet the category's.
    enum class eLANGUAGE_CATEGORY : int {
        JAPAN = 0,
        ENGLISH,
        CHINA_KANTAI,
        CHINA_HANTAI,
        FRENCH,
        THAI,
        _KIND,
    };
    enum eIKGUIDE_CATEGORY : int {
        EMPTY = 0,
        BASE,
        BODY,
        HAIR,
        BREAST,
        FINGER,
        CLOTHES,
        ACCESSORY,
        TRANSFORMATION,
        FACELIGHT,
        ETC,
        _KIND,
    };
    using LabelTable = std::array<std::array<std::string_view, _KIND>,
                                  static_cast<std::size_t>(eLANGUAGE_CATEGORY::_KIND)>;

    CsIKGuideControlManager();

    void GuideOn() override;
    void GuideOff() override;
    int GuideGroupCount() const override { return static_cast<int>(GuideGroup.size()); }
    void GuideNextOn() { Step(1); }
    void GuidePrevOn() { Step(-1); }
    void TextUpdate();
    // The shown group's label: the category's, with its ordinal when the category repeats.
    // Empty (with a warning) for a category outside the table.
    std::string CurrentLabel() const;
    void onStart() override;

    LabelTable strGuideCategory{};
    pel::Ref<pel::Object> IKGroupChangeParent;
    std::vector<sGUIDEGROUP> GuideGroup;
    int mProgress = 0;
    int mIndex = 0;
    std::vector<bool> mFlg;

private:
    CsIKGuideParentControlManager* Group(int index) const;
    bool IsShowable(int index) const;
    // Hides the shown group and shows the next showable one `direction` steps on, wrapping.
    void Step(int direction);
};

}  // namespace pel::app
