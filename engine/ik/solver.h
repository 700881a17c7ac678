#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "engine/math/math.h"

namespace pel::anim {
class AnimationService;
}

namespace pel::ik {

// Base of the solver components. A solver remembers the local pose of the bones it writes (the
// reference pose: the rest pose, or whatever pose the bones had when it first saw them) and
// starts every solve from it, so the solved pose depends only on where the targets are, never
// on earlier frames: a saved and loaded handle layout gives the same bones whatever came before.
class Solver : public Component {
public:
    // The bones' current local poses become the reference pose (for content that poses the rig
    // before the solver takes over).
    void setReferencePose();
    // Puts the bones back into the reference pose; bones the solver has not seen before are
    // captured as they are now. What `animation` wrote this frame (a bone's position or
    // rotation) becomes the reference, so a solver starts from the animated pose.
    void restoreReferencePose(const anim::AnimationService* animation = nullptr);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

protected:
    // The live bones whose pose the solver writes, its root bone first.
    virtual void collectBones(std::vector<Object*>& out) const = 0;
    // Moves the bones; runs right after they were put back into the reference pose.
    virtual void solve() = 0;
    // The handle's object, or null when it is missing or its position or rotation is not finite
    // (a broken handle is ignored, with one warning until it is finite again).
    Object* usableHandle(const Ref<Object>& handle);

private:
    friend class IkService;

    struct BonePose {
        Ref<Object> bone;
        Vec3 position{0};
        Quat rotation = kIdentityRotation;
    };
    static BonePose capture(Object& bone);
    bool sameBones() const;

    std::vector<BonePose> mReference;
    std::vector<Ref<Object>> mBrokenHandles;
    std::vector<Object*> mBones;
    int mDepth = 0;
    std::uint64_t mSequence = 0;
};

// Runs the enabled solvers of a world once per frame in the Animation hook (after the
// per-frame steps and after the animators have sampled, before the late steps): first every
// solver returns its bones to their reference pose (or takes their animated pose), then the
// solvers run, those with the shallowest root bone first (a body
// before the chains that hang off it), ties in the order they were enabled.
class IkService {
public:
    explicit IkService(World& world);
    ~IkService();
    IkService(const IkService&) = delete;
    IkService& operator=(const IkService&) = delete;

    // One solving pass; the frame hook calls it.
    void solve();
    std::size_t solverCount() const { return mSolvers.size(); }

private:
    friend class Solver;
    void add(Solver& solver);
    void remove(Solver& solver);

    World& mWorld;
    anim::AnimationService& mAnimation;
    World::HookId mHook = 0;
    std::vector<Solver*> mSolvers;
    std::uint64_t mNextSequence = 1;
};

}  // namespace pel::ik
