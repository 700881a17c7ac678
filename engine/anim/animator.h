#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/world.h"

namespace pel::anim {

// Plays animation clips on the objects below its own: each clip is a state named as the clip.
// One layer (0). A channel finds its object by path from the animator's object, or else by
// the path's last name anywhere below it.
class Animator : public Component {
public:
    // Starts a state from a time through it (0 its start, 1 its end; beyond 1 a looping clip
    // goes round again, another holds its end). False (and nothing changes) for an unknown
    // state or a layer other than 0.
    bool play(std::string_view state, int layer = 0, float normalizedTime = 0);
    // The current state again from a time through it.
    void replay(float normalizedTime);
    // 1 plays at the clip's pace; 0 holds the current frame; negative is clamped to 0.
    float speed() const { return mSpeed; }
    void setSpeed(float speed);

    // "" while nothing plays.
    const std::string& state() const { return mState; }
    bool hasState(std::string_view state) const { return clipOf(state) != nullptr; }
    std::vector<std::string> stateNames() const;
    const AnimationClip* clip() const { return mClip.get(); }
    // Of the current clip; 0 while nothing plays.
    float frameRate() const { return mClip ? mClip->frameRate : 0.0f; }
    float length() const { return mClip ? mClip->length : 0.0f; }
    bool isLooping() const { return mClip && mClip->loop; }
    // Time through the current clip, 0..1 (wrapped for a looping clip, held at 1 otherwise).
    float normalizedTime() const;

    // Which properties of an object a frame's sampling wrote (bit 1 << Property).
    using Written = std::unordered_map<const Object*, unsigned>;
    // Moves on by deltaTime × speed and writes the pose; the animation service calls it.
    void advance(float deltaTime, Written& written);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    friend void registerAnimComponents();
    struct Binding {
        Ref<Object> target;
        const Channel* channel = nullptr;
    };
    std::shared_ptr<const AnimationClip> clipOf(std::string_view state) const;
    void bind();

    std::vector<AssetRef<const AnimationClip>> mClips;
    std::string mDefaultState;

    std::string mState;
    std::shared_ptr<const AnimationClip> mClip;
    std::vector<Binding> mBindings;
    float mTime = 0;
    float mSpeed = 1;
    bool mSampleAtStart = false;
};

// Samples the enabled animators once per frame in the Animation hook, before pose solving:
// the IK service makes this service first, so its hook is always earlier, and it starts its
// solvers from the animated pose of the bones written here this frame.
class AnimationService {
public:
    explicit AnimationService(World& world);
    ~AnimationService();
    AnimationService(const AnimationService&) = delete;
    AnimationService& operator=(const AnimationService&) = delete;

    void sample();
    // Whether this frame's sampling wrote that property of the object.
    bool wrote(const Object& object, Property property) const {
        auto it = mWritten.find(&object);
        return it != mWritten.end() && (it->second & (1u << static_cast<unsigned>(property))) != 0;
    }
    std::size_t animatorCount() const { return mAnimators.size(); }

private:
    friend class Animator;
    World& mWorld;
    World::HookId mHook = 0;
    std::vector<Animator*> mAnimators;
    Animator::Written mWritten;
};

// Registers Animator ("clips": clip asset names, "defaultState": played when it is enabled,
// the first clip when empty).
void registerAnimComponents();

}  // namespace pel::anim
