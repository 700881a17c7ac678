/*
 * Supplies a figure written as a JSON template, fakes for the components its key object talks to,
 * and a resolver that hands out animation clips from a map. A test registers the fakes, fills the
 * shelf, loads the template through it and then calls the code under test. Most calls that reach a
 * fake are added to one list as object name and call, so a test can compare both the set and the
 * order. That list and the component registry outlive a single test, so the list has to be cleared
 * before it is read.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/items/figure_seams.h"
#include "app/items/register.h"
#include "app/placement/register.h"
#include "app/voice/register.h"
#include "engine/anim/animator.h"
#include "engine/core/component_registry.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"

// A figure built as its template would be, until real figure templates exist: the root
// tagged "ModelRoot" with CsItemInfo and CsModelKeyObject, whose ObjModel has a child "Model"
// carrying the animator. Panels, guides and voices of later libraries are fakes of their seams
// that log the calls made on them, registered under names of their own so that no real type
// is ever shadowed.
namespace pel::testing {

using namespace pel::app;

// The static local makes one list for the whole test program, even when several source files
// include this header. Callers get a reference and clear it in place.
inline std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The object's name tells fakes of the same type apart: two FakePanels give entries such as
// "PoseSaveParent.OFF" and "PoseDeleteParent.OFF".
inline void recordCall(const Component& on, const char* what) {
    standInCalls().push_back(on.object().name() + "." + what);
}

class FakePanel : public CsModeMarkPanel {
public:
    void ModeMarkON() override { recordCall(*this, "ON"); }
    void ModeMarkOFF() override { recordCall(*this, "OFF"); }
};

class FakeFilePanel : public CsPoseFilePanel {
public:
    void ModeMarkON() override { recordCall(*this, "ON"); }
    void ModeMarkOFF() override { recordCall(*this, "OFF"); }
    int LoadFileNum() const override { return number; }
    void SetLoadFileNum(int n) override { number = n; }
    void ShowFile(const std::string& fileNumber, const std::string& poseName,
                  const std::string& timeStamp) override {
        // Replaces the previous content and isn't added to the call list. It stays empty until the
        // first ShowFile, which lets a test tell that nothing was shown.
        shown = {fileNumber, poseName, timeStamp};
    }
    int number = 0;
    std::vector<std::string> shown;
};

class FakeGuides : public CsGuideSwitch {
public:
    void GuideOn() override { recordCall(*this, "GuideOn"); }
    void GuideOff() override { recordCall(*this, "GuideOff"); }
    // A count of zero stands for guides with nothing to switch, which the key object doesn't take
    // up.
    int GuideGroupCount() const override { return Groups; }
    int Groups = 1;
};

class FakeVoiceGroup : public CsVoiceGroupControl {
public:
    bool IsUsableVoice() const override { return Usable; }
    void SetEndAll() override { recordCall(*this, "SetEndAll"); }
    bool Usable = true;
};

inline void registerFigureStandIns() {
    auto& registry = ComponentRegistry::global();
    // The registry is global and each test's set-up comes through here, so the second call has to
    // do nothing. All four types are added together, so finding the first is enough.
    if (registry.find("TestPanel") != nullptr) {
        return;
    }
    registry.add<FakePanel>("TestPanel");
    registry.add<FakeFilePanel>("TestFilePanel");
    // Registered as a field so that the value belongs to the component's data: a figure cloned
    // after Groups was set to 0 is expected to start with 0.
    registry.add<FakeGuides>("TestGuides").field("Groups", &FakeGuides::Groups);
    registry.add<FakeVoiceGroup>("TestVoiceGroup").field("Usable", &FakeVoiceGroup::Usable);
}

// Clips by name, as a figure's bundle gives them to the loader.
class ClipShelf : public AssetResolver {
public:
    Result<std::shared_ptr<const void>> resolve(std::type_index type,
                                                std::string_view name) override {
        auto it = clips.find(std::string(name));
        // The result is an untyped pointer, so the requested type is checked here; handing a clip
        // to a caller that asked for something else would be misread. A wrong type and an unknown
        // name give the same error.
        if (type != typeid(anim::AnimationClip) || it == clips.end()) {
            return Error{"no clip \"" + std::string(name) + "\""};
        }
        return std::shared_ptr<const void>(it->second);
    }
    // Keyed by the full asset string in the template, such as "Figure#Stand", and not by the
    // clip's own name.
    std::map<std::string, std::shared_ptr<anim::AnimationClip>> clips;
};

// "Stand": the hips turn from 10 to 90 degrees about y over one second.
inline std::shared_ptr<anim::AnimationClip> standClip(const std::string& name) {
    auto clip = std::make_shared<anim::AnimationClip>();
    clip->name = name;
    anim::Channel c;
    c.path = "Hips";
    c.property = anim::Property::Rotation;
    for (float degrees : {10.0f, 90.0f}) {
        const Quat q = angleAxis(degrees, axis::up);
        // Maps 10 degrees to time 0 and 90 degrees to time 1, a rate of 80 degrees per second. A
        // quarter second into the clip the hips are thus at 30 degrees, and at three quarters they
        // are at 70.
        c.times.push_back((degrees - 10.0f) / 80.0f);
        c.values.push_back({q.x, q.y, q.z, q.w});
    }
    clip->channels.push_back(c);
    // The channel has to be in place before finish() is called, and a clip that fails there fails
    // the test that asked for it.
    EXPECT_TRUE(clip->finish());
    return clip;
}

// Name and type are pasted in without escaping, so neither may contain quotes or backslashes.
inline std::string panel(const char* name, const char* type) {
    return std::string(R"({"name": ")") + name + R"(", "components": [{"type": ")" + type +
           R"("}]})";
}

// The figure template; `withModel` false leaves out the "Model" child, `withPanels` false
// every panel, guide and voice holder.
inline std::string figureTemplate(bool withModel = true, bool withPanels = true) {
    // Without the model the children become an empty array, which keeps the text valid and leaves
    // ObjModel present but without an animator.
    const std::string model =
        withModel ? R"([{"name": "Model", "components": [{"type": "Animator", "fields": {
                          "clips": [{"asset": "Figure#Stand"}, {"asset": "Figure#Wave"}]}}],
                        "children": [{"name": "Hips"}]}])"
                  : "[]";
    std::string fields = R"("ObjModel": {"ref": 2})";
    std::string children = R"({"name": "PlayerHoldPos"}, {"name": "ObjModel", "id": 2,
                               "children": )" +
                           model + "}";
    if (withPanels) {
        // Each ref has to match an id among the children below. ObjPoseSaveParent points at the
        // facial guide's object although a PoseSaveParent panel exists under UIParentFile, so a
        // test can see which of the two wins. ObjPoseFileFullParent has only this reference.
        fields += R"(, "ObjFacialGuideManager": {"ref": 10},
                     "ObjPartsSwitchGuideManager": {"ref": 11}, "ObjIKGuideManager": {"ref": 12},
                     "ObjVoiceManagerGroup": {"ref": 13}, "ObjPoseSaveParent": {"ref": 10},
                     "ObjPoseFileFullParent": {"ref": 14})";
        // PartsGuide starts inactive, so its guides aren't picked up. The load and preset panels
        // are file panels because they also show a browsed entry.
        children +=
            ", " + std::string(R"({"name": "FacialGuide", "id": 10, "components":
                         [{"type": "TestGuides"}, {"type": "TestPanel"}]})") +
            R"(, {"name": "PartsGuide", "id": 11, "active": false, "components":
                         [{"type": "TestGuides"}]})" +
            R"(, {"name": "IKGuide", "id": 12, "components": [{"type": "TestGuides"}]})" +
            R"(, {"name": "Voice", "id": 13, "components": [{"type": "TestVoiceGroup"}]})" +
            R"(, {"name": "ContentFull", "id": 14, "components": [{"type": "TestPanel"}]})" +
            R"(, {"name": "UIParent", "children": [)" + panel("FacialChangeParent", "TestPanel") +
            ", " + panel("PartsSwitchParent", "TestPanel") + ", " +
            panel("IKGroupChangeParent", "TestPanel") + "]}" +
            R"(, {"name": "UIParentFile", "children": [)" + panel("PoseSaveParent", "TestPanel") +
            ", " + panel("PoseLoadParent", "TestFilePanel") + ", " +
            panel("PoseDeleteParent", "TestPanel") + ", " +
            panel("PosePresetParent", "TestFilePanel") + ", " +
            panel("PoseFileNothingParent", "TestPanel") + "]}";
    }
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Figure",
        "tag": "ModelRoot", "components": [
          {"type": "CsItemInfo", "fields": {"ModelType": 1, "SizeBase": 1.4}},
          {"type": "CsModelKeyObject", "fields": {)" +
           fields + R"(}}], "children": [)" + children + "]}]}";
}

}  // namespace pel::testing
