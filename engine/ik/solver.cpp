#include "engine/ik/solver.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/ik/ik_math.h"

namespace pel::ik {
namespace {

int depthOf(const Object* object) {
    int depth = 0;
    for (const Object* o = object != nullptr ? object->parent() : nullptr; o != nullptr;
         o = o->parent()) {
        ++depth;
    }
    return depth;
}

}  // namespace

// ---- solver ----

Solver::BonePose Solver::capture(Object& bone) {
    return {Ref<Object>(&bone), bone.transform().localPosition(), bone.transform().localRotation()};
}

bool Solver::sameBones() const {
    if (mReference.size() != mBones.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mBones.size(); ++i) {
        if (mReference[i].bone.get() != mBones[i]) {
            return false;
        }
    }
    return true;
}

void Solver::setReferencePose() {
    mBones.clear();
    collectBones(mBones);
    mReference.clear();
    for (Object* bone : mBones) {
        mReference.push_back(capture(*bone));
    }
}

void Solver::restoreReferencePose(const anim::AnimationService* animation) {
    mBones.clear();
    collectBones(mBones);
    if (!sameBones()) {
        // The bone set changed (set up in code after creation, or a bone was replaced): keep what
        // was captured for bones seen before, so their rest pose survives.
        std::vector<BonePose> kept;
        kept.reserve(mBones.size());
        for (Object* bone : mBones) {
            auto seen = std::find_if(mReference.begin(), mReference.end(),
                                     [bone](const BonePose& p) { return p.bone.get() == bone; });
            kept.push_back(seen != mReference.end() ? *seen : capture(*bone));
        }
        mReference = std::move(kept);
    }
    for (std::size_t i = 0; i < mBones.size(); ++i) {
        Transform& t = mBones[i]->transform();
        BonePose& reference = mReference[i];
        // What the animation wrote this frame is the pose to solve from; the rest goes back.
        if (animation != nullptr && animation->wrote(*mBones[i], anim::Property::Position)) {
            reference.position = t.localPosition();
        }
        if (animation != nullptr && animation->wrote(*mBones[i], anim::Property::Rotation)) {
            reference.rotation = t.localRotation();
        }
        t.setLocalPose(reference.position, reference.rotation, t.localScale());
    }
    mDepth = mBones.empty() ? 0 : depthOf(mBones.front());
}

Object* Solver::usableHandle(const Ref<Object>& handle) {
    Object* live = handle.get();
    if (live == nullptr) {
        return nullptr;
    }
    auto broken = std::find_if(mBrokenHandles.begin(), mBrokenHandles.end(),
                               [live](const Ref<Object>& h) { return h.get() == live; });
    bool finite = isFinite(live->transform().position()) && isFinite(live->transform().rotation());
    if (finite) {
        if (broken != mBrokenHandles.end()) {
            mBrokenHandles.erase(broken);
        }
        return live;
    }
    if (broken == mBrokenHandles.end()) {
        std::erase_if(mBrokenHandles, [](const Ref<Object>& h) { return h.get() == nullptr; });
        log::warning("IK solver on \"{}\": handle \"{}\" is not at a finite place; ignored",
                     object().name(), live->name());
        mBrokenHandles.emplace_back(live);
    }
    return nullptr;
}

void Solver::onCreate() {
    // Content sets the bones before creation: their pose now is the rest pose.
    setReferencePose();
}

void Solver::onEnable() {
    world().service<IkService>().add(*this);
}

void Solver::onDisable() {
    world().service<IkService>().remove(*this);
}

// ---- service ----

// The animation service is made first, so that its hook runs before this one.
IkService::IkService(World& world)
    : mWorld(world), mAnimation(world.service<anim::AnimationService>()) {
    mHook = mWorld.addHook(FrameHook::Animation, [this] { solve(); });
}

IkService::~IkService() {
    mWorld.removeHook(mHook);
}

void IkService::add(Solver& solver) {
    if (std::find(mSolvers.begin(), mSolvers.end(), &solver) == mSolvers.end()) {
        solver.mSequence = mNextSequence++;
        mSolvers.push_back(&solver);
    }
}

void IkService::remove(Solver& solver) {
    mSolvers.erase(std::remove(mSolvers.begin(), mSolvers.end(), &solver), mSolvers.end());
}

void IkService::solve() {
    // All bones go back first: a solver that shares bones with another must not undo its work.
    for (Solver* solver : mSolvers) {
        solver->restoreReferencePose(&mAnimation);
    }
    std::stable_sort(mSolvers.begin(), mSolvers.end(), [](const Solver* a, const Solver* b) {
        return a->mDepth != b->mDepth ? a->mDepth < b->mDepth : a->mSequence < b->mSequence;
    });
    for (Solver* solver : mSolvers) {
        solver->solve();
    }
}

}  // namespace pel::ik
