/*
 * Carries references from figure content to the figure's bones, guide roots and solver components,
 * with no logic of its own. The references fall into single bones, ordered lists for the spine and
 * fingers, and components held by their base type. Content reaches a member only through the field
 * bound to it in register.cpp, so a new member needs a binding there as well.
 */
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"

namespace pel::app {

// A figure's bones by role, for the pose tools; content fills it and the app only carries it.
// The solver and the guide parent controls belong to later subsystems: plain components here.
class CsPelmorasBoneSetUp : public pel::Component {
public:
    // Single references are separate for left and right, so a tool that mirrors a pose has to pair
    // the members itself.
    pel::Ref<pel::Object> ModelRoot;
    pel::Ref<pel::Object> BoneRoot;
    pel::Ref<pel::Object> Pelvis;
    pel::Ref<pel::Object> LeftThigh;
    pel::Ref<pel::Object> LeftCalf;
    pel::Ref<pel::Object> LeftFoot;
    pel::Ref<pel::Object> LeftToe;
    pel::Ref<pel::Object> RightThigh;
    pel::Ref<pel::Object> RightCalf;
    pel::Ref<pel::Object> RightFoot;
    pel::Ref<pel::Object> RightToe;
    pel::Ref<pel::Object> LeftShoulder;
    pel::Ref<pel::Object> LeftUpperArm;
    pel::Ref<pel::Object> LeftForearm;
    pel::Ref<pel::Object> LeftForearmSupport;
    pel::Ref<pel::Object> LeftHand;
    pel::Ref<pel::Object> LeftHandEnd;
    pel::Ref<pel::Object> RightShoulder;
    pel::Ref<pel::Object> RightUpperArm;
    pel::Ref<pel::Object> RightForearm;
    pel::Ref<pel::Object> RightForearmSupport;
    pel::Ref<pel::Object> RightHand;
    pel::Ref<pel::Object> RightHandEnd;
    pel::Ref<pel::Object> Neck;
    pel::Ref<pel::Object> NeckSupport;
    pel::Ref<pel::Object> Head;
    pel::Ref<pel::Object> LeftEye;
    pel::Ref<pel::Object> RightEye;
    // A list rather than one reference, so the number of spine bones can differ between figures;
    // check the size before indexing.
    std::vector<pel::Ref<pel::Object>> Spine;
    pel::Ref<pel::Object> FIK_RootNodeSpine;
    // One list per finger and hand, ten in all, each free to have its own length.
    std::vector<pel::Ref<pel::Object>> LeftHandFingerThumb;
    std::vector<pel::Ref<pel::Object>> LeftHandFingerIndex;
    std::vector<pel::Ref<pel::Object>> LeftHandFingerMiddle;
    std::vector<pel::Ref<pel::Object>> LeftHandFingerRing;
    std::vector<pel::Ref<pel::Object>> LeftHandFingerLittle;
    std::vector<pel::Ref<pel::Object>> RightHandFingerThumb;
    std::vector<pel::Ref<pel::Object>> RightHandFingerIndex;
    std::vector<pel::Ref<pel::Object>> RightHandFingerMiddle;
    std::vector<pel::Ref<pel::Object>> RightHandFingerRing;
    std::vector<pel::Ref<pel::Object>> RightHandFingerLittle;
    pel::Ref<pel::Object> EquipGuideAll;
    pel::Ref<pel::Object> ModelColliderAll;
    pel::Ref<pel::Object> FacialGuideRoot;
    // Held as pel::Component, so this header depends on no solver type. Code that wants more than
    // the base interface has to cast or invoke a registered operation by name.
    pel::Ref<pel::Component> FBBIK;
    pel::Ref<pel::Component> BodyIK_FootL;
    pel::Ref<pel::Component> BodyIK_FootR;
    pel::Ref<pel::Component> BodyIK_HandL;
    pel::Ref<pel::Component> BodyIK_HandR;
    pel::Ref<pel::Component> BodyIK_HandSubL;
    pel::Ref<pel::Component> BodyIK_HandSubR;
    pel::Ref<pel::Component> BodyIK_ShoulderRotL;
    pel::Ref<pel::Component> BodyIK_ShoulderRotR;
    pel::Ref<pel::Component> BodyIK_Neck;
    pel::Ref<pel::Component> BodyIK_Head;
    pel::Ref<pel::Component> BodyIK_Eye;
    pel::Ref<pel::Component> FingerIK_FingerL;
    pel::Ref<pel::Component> FingerIK_FingerR;
    bool mMoto = false;
};

// Carried by figure content; it has no behaviour.
class CsAutoSetSkinnedMeshUpdateWhenOffscreenOn : public pel::Component {
public:
    // A separate member from CsPelmorasBoneSetUp::mMoto, bound under the same key but on its own
    // type.
    bool mMoto = false;
};

}  // namespace pel::app
