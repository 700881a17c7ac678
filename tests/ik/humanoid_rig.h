#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/ik/biped_solver.h"
#include "engine/ik/chain_solver.h"

// A 60-bone humanoid built in code, facing +Z, its left side at -X, one unit a metre:
// hips, three spine bones, neck, head, two eyes, two three-bone hair strands, clavicle, upper arm,
// forearm, hand and five three-bone fingers per arm, thigh, calf, foot and toe per leg. Elbows
// rest slightly bent backwards and knees slightly bent forwards, so each limb has a bend plane.
namespace pel::testing {

struct Humanoid {
    struct Arm {
        Object* clavicle;
        Object* upper;
        Object* fore;
        Object* hand;
        std::vector<std::vector<Object*>> fingers;
    };
    struct Leg {
        Object* thigh;
        Object* calf;
        Object* foot;
        Object* toe;
    };
    Object* root;
    Object* hips;
    std::vector<Object*> spine;  // spine, chest, upper chest
    Object* neck;
    Object* head;
    std::array<Object*, 2> eyes;
    std::vector<std::vector<Object*>> hair;
    std::array<Arm, 2> arms;  // left, right
    std::array<Leg, 2> legs;  // left, right
    std::vector<Object*> bones;

    // Set by addBiped: handles at the effector bones, bend goals behind elbows and before knees.
    ik::BipedSolver* biped = nullptr;
    Object* handles = nullptr;
    std::array<Object*, ik::kBipedEffectorCount> targets{};
    std::array<Object*, ik::kBipedLimbCount> bendGoals{};
};

inline Object* addBone(World& world, Humanoid& rig, const std::string& name, Object* parent,
                       Vec3 offset) {
    Object* bone = world.createObject(name, parent);
    bone->transform().setLocalPosition(offset);
    rig.bones.push_back(bone);
    return bone;
}

inline Humanoid buildHumanoid(World& world) {
    Humanoid rig;
    rig.root = world.createObject("Figure");
    rig.hips = addBone(world, rig, "Hips", rig.root, {0, 1.0f, 0});
    Object* parent = rig.hips;
    for (const char* name : {"Spine", "Chest", "UpperChest"}) {
        parent = addBone(world, rig, name, parent, {0, rig.spine.empty() ? 0.1f : 0.15f, 0});
        rig.spine.push_back(parent);
    }
    Object* upperChest = rig.spine.back();
    rig.neck = addBone(world, rig, "Neck", upperChest, {0, 0.1f, 0});
    rig.head = addBone(world, rig, "Head", rig.neck, {0, 0.1f, 0});
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.0f : 1.0f;
        std::string prefix = side == 0 ? "Left" : "Right";
        rig.eyes[side] = addBone(world, rig, prefix + "Eye", rig.head, {s * 0.03f, 0.05f, 0.08f});
        std::vector<Object*> strand;
        Object* hairParent = rig.head;
        for (int i = 0; i < 3; ++i) {
            Vec3 offset = i == 0 ? Vec3(s * 0.05f, 0.1f, -0.05f) : Vec3(0, -0.08f, -0.02f);
            hairParent =
                addBone(world, rig, prefix + "Hair" + std::to_string(i), hairParent, offset);
            strand.push_back(hairParent);
        }
        rig.hair.push_back(strand);

        Humanoid::Arm& arm = rig.arms[side];
        arm.clavicle = addBone(world, rig, prefix + "Shoulder", upperChest, {s * 0.03f, 0.05f, 0});
        arm.upper = addBone(world, rig, prefix + "UpperArm", arm.clavicle, {s * 0.12f, 0, 0});
        arm.fore = addBone(world, rig, prefix + "LowerArm", arm.upper, {s * 0.27f, 0, -0.03f});
        arm.hand = addBone(world, rig, prefix + "Hand", arm.fore, {s * 0.25f, 0, 0.03f});
        for (int f = 0; f < 5; ++f) {
            std::vector<Object*> finger;
            Object* fingerParent = arm.hand;
            for (int i = 0; i < 3; ++i) {
                Vec3 offset =
                    i == 0 ? Vec3(s * 0.08f, 0, 0.04f - 0.02f * f) : Vec3(s * 0.03f, 0, 0);
                fingerParent =
                    addBone(world, rig, prefix + "Finger" + std::to_string(f) + std::to_string(i),
                            fingerParent, offset);
                finger.push_back(fingerParent);
            }
            arm.fingers.push_back(finger);
        }

        Humanoid::Leg& leg = rig.legs[side];
        leg.thigh = addBone(world, rig, prefix + "UpperLeg", rig.hips, {s * 0.09f, -0.05f, 0});
        leg.calf = addBone(world, rig, prefix + "LowerLeg", leg.thigh, {0, -0.42f, 0.03f});
        leg.foot = addBone(world, rig, prefix + "Foot", leg.calf, {0, -0.43f, -0.03f});
        leg.toe = addBone(world, rig, prefix + "Toes", leg.foot, {0, -0.05f, 0.12f});
    }
    return rig;
}

// A handle (guide) object at a world position, outside the figure's bones.
inline Object* addHandle(World& world, Humanoid& rig, const std::string& name, Vec3 position) {
    if (rig.handles == nullptr) {
        rig.handles = world.createObject("Handles", rig.root);
    }
    Object* handle = world.createObject(name, rig.handles);
    handle->transform().setPosition(position);
    return handle;
}

inline ik::BipedSolver* addBiped(World& world, Humanoid& rig) {
    using ik::BipedEffector;
    using ik::BipedLimb;
    auto* biped = rig.root->addComponent<ik::BipedSolver>();
    auto set = [&](BipedEffector which, Object* bone) {
        Object* handle =
            addHandle(world, rig, bone->name() + "Guide", bone->transform().position());
        biped->effector(which).bone = bone;
        biped->effector(which).target = handle;
        rig.targets[static_cast<int>(which)] = handle;
    };
    set(BipedEffector::Body, rig.hips);
    set(BipedEffector::LeftHand, rig.arms[0].hand);
    set(BipedEffector::RightHand, rig.arms[1].hand);
    set(BipedEffector::LeftShoulder, rig.arms[0].upper);
    set(BipedEffector::RightShoulder, rig.arms[1].upper);
    set(BipedEffector::LeftFoot, rig.legs[0].foot);
    set(BipedEffector::RightFoot, rig.legs[1].foot);
    set(BipedEffector::LeftThigh, rig.legs[0].thigh);
    set(BipedEffector::RightThigh, rig.legs[1].thigh);
    auto bend = [&](BipedLimb which, Object* bone, Vec3 offset) {
        Object* goal =
            addHandle(world, rig, bone->name() + "BendGoal", bone->transform().position() + offset);
        biped->bendConstraint(which).bone = bone;
        biped->bendConstraint(which).bendGoal = goal;
        rig.bendGoals[static_cast<int>(which)] = goal;
    };
    bend(BipedLimb::LeftArm, rig.arms[0].fore, {0, 0, -0.3f});
    bend(BipedLimb::RightArm, rig.arms[1].fore, {0, 0, -0.3f});
    bend(BipedLimb::LeftLeg, rig.legs[0].calf, {0, 0, 0.3f});
    bend(BipedLimb::RightLeg, rig.legs[1].calf, {0, 0, 0.3f});
    rig.biped = biped;
    return biped;
}

// A chain solver on a bone list reaching for a new handle at the tip's position.
inline ik::ChainSolver* addChain(World& world, Humanoid& rig, const std::vector<Object*>& bones) {
    auto* chain = bones.front()->addComponent<ik::ChainSolver>();
    for (Object* bone : bones) {
        chain->bones.emplace_back(bone);
    }
    chain->target =
        addHandle(world, rig, bones.back()->name() + "Guide", bones.back()->transform().position());
    return chain;
}

}  // namespace pel::testing
