#pragma once

#include <string>
#include <vector>

#include "tools/figures/model.h"

namespace pel::figures {

enum class HairStyle { Ponytail, TwinTails, Long };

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
};

// Names of the face's blend shapes, in mesh order.
const std::vector<std::string>& faceShapeNames();

// Bones in the order of the skin's joints; the same for every figure of one hair style.
Skeleton figureSkeleton(HairStyle hair);

// The figure: meshes "Body" (skin), "Face" (head, eyes, lines and mouth; the blend shapes),
// "Hair" and "Costume", the face image NAME_face, clips "Stand" and "Idle".
ModelData buildFigure(const FigureLook& look);

}  // namespace pel::figures
