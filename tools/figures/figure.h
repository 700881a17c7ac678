#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/figures/model.h"

namespace pel::figures {

enum class HairStyle { Ponytail, TwinTails, Long };

// How a face's eyes and brows differ from the usual ones, in every expression.
struct FaceStyle {
    float eyeOpen = 1;    // height of the eyes
    float eyeScale = 1;   // size of the eyes
    float innerDown = 0;  // upper lids lowered at the inner corners
    float outerDown = 0;  // upper lids lowered at the outer corners (raised below 0)
    float browInner = 0;  // inner ends of the brows raised
    float browOuter = 0;  // outer ends raised
    float browArch = 1;
};

// The finger poses of the hands' switchable spots; relaxed is the rest pose.
enum class HandPose { Relaxed, Fist, Peace, Open };

// What one figure variant looks like. Sizes are metres of the life-size (1/1) figure.
struct FigureLook {
    std::string name{};  // model name, e.g. "Figure01A"
    HairStyle hair = HairStyle::Ponytail;
    Vec4 skin{1.0f, 0.87f, 0.78f, 1};
    Vec4 hairColor{0.35f, 0.22f, 0.15f, 1};
    Vec4 eyeColor{0.25f, 0.45f, 0.8f, 1};
    Vec4 top{0.95f, 0.95f, 0.97f, 1};  // bodice
    Vec4 skirt{0.3f, 0.4f, 0.75f, 1};
    Vec4 accent{0.85f, 0.2f, 0.3f, 1};    // ribbons, collar, hair tie
    Vec4 legwear{0.15f, 0.15f, 0.2f, 1};  // socks
    Vec4 shoes{0.35f, 0.2f, 0.12f, 1};
    bool puffSleeves = true;
    float skirtHem = 0.58f;    // height of the hem
    float skirtFlare = 0.25f;  // radius at the hem
    // The skirt's other colours (materials NAME_Skirt2, NAME_Skirt3).
    std::array<Vec4, 2> skirtAlternatives{Vec4{0.95f, 0.75f, 0.8f, 1}, Vec4{0.2f, 0.2f, 0.25f, 1}};
    Vec4 ornament{1.0f, 0.92f, 0.95f, 1};  // the hair flower's petals
    // A second facial type: meshes "FaceB" and "FaceBOutline".
    std::optional<FaceStyle> secondFace{};
};

// Names of the face's blend shapes, in mesh order.
const std::vector<std::string>& faceShapeNames();

// Bones in the order of the skin's joints; the same for every figure of one hair style.
Skeleton figureSkeleton(HairStyle hair);

// The figure: meshes "Body" (skin, the head's too), "Face" (eyes, lines and mouth; the blend
// shapes) and "FaceOutline" (rims round the eyes and the mouth, with the same blend shapes),
// "FaceB" and "FaceBOutline" for a second facial type, "Hair", "Costume" and "Ornament" (a
// hair flower), the face image NAME_face, clips "Stand" and "Idle".
ModelData buildFigure(const FigureLook& look);

// Where a face's marks go, in model space (glTF): the eyes, the brows and the mouth, just
// off the face; and where the hair flower sits.
struct FacePlaces {
    Vec3 leftEye, rightEye, brows, mouth;
    // The middle of the hair flower and the way it faces.
    Vec3 ornament, ornamentNormal;
};
FacePlaces facePlaces();

// The local rotations (engine space) of one hand's finger bones, by bone name, that make
// `pose`; every finger bone of the hand is listed.
std::vector<std::pair<std::string, Quat>> handPoseRotations(HandPose pose, bool left);

}  // namespace pel::figures
