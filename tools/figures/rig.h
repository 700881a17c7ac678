#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/figures/model.h"

namespace pel::figures {

using RigJson = nlohmann::ordered_json;

// How the figure template makes its numbered objects and components.
struct TemplateMaker {
    std::function<RigJson(const std::string& name, Vec3 position)> object;
    std::function<RigJson(const std::string& type, RigJson fields)> component;
};

// The parts of one figure template the pose rig is added to.
struct RigTarget {
    RigJson& root;               // the figure's root: solvers, undo history, handle list
    RigJson& ikGuideManager;     // holder of CsIKGuideControlManager
    RigJson& ikGuideAll;         // the guide groups and their handles
    RigJson& equipGuideManager;  // holder of CsEquipGuideManager and its marks
    RigJson& uiParent;           // "UIParent": the in-scene mode panels
};

// The asset names of the handle marker: its glb and its material.
inline constexpr const char* kGuideMarker = "IKGuideMarker";
inline constexpr const char* kGuideMarkerMaterial = "IKGuideMarker_Mat";

// The pose rig of a figure: limb solvers for arms and legs (elbow and knee bend goals), a chain
// for the spine, a look-at for head and eyes, chains for the fingers, hair strands and skirt
// panels, each driven by a camera-facing handle; the handles in guide groups (body, fingers,
// hair, clothes) with the group-change panel (label, next and previous buttons) above the head;
// equipment marks per body part. `boneIds` are the bones' object ids, in
// skeleton order.
void addPoseRig(const TemplateMaker& make, const Skeleton& skeleton,
                const std::vector<int>& boneIds, const RigTarget& target);

// An in-scene mode panel under "UIParent": the holder (a CsModelUIManager) at `at` in the
// figure's space and its template, kept hidden beside it, with a world-space label "Text" (its
// text until the mode sets one) and, when named, the next and previous buttons the centre ray
// aims at.
struct ModePanel {
    std::string holder;
    std::string panelTemplate;
    Vec3 at{0};
    std::string label;
    std::string nextButton;  // empty: no buttons
    std::string prevButton;
};
// Above the figure's head, facing its front; one mode's panel shows at a time.
inline constexpr Vec3 kModePanelPlace{0, 1.72f, 0.05f};
// The holder's object id.
int addModePanel(const TemplateMaker& make, RigJson& uiParent, const ModePanel& panel);

// The marker model: one small sphere "Marker" and its unlit material.
ModelData guideMarkerModel();

}  // namespace pel::figures
