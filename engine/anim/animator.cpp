/*
 * Plays clips by writing sampled channel values into object transforms once per frame. play()
 * picks a clip and binds its channels to objects, replay() sets the time, and advance() moves that
 * time on and writes the pose. Enabled animators sit in a list kept by the world's
 * AnimationService, whose frame hook advances them in turn and collects which properties were
 * written. Bindings point into the current clip's channels, so the clip must stay held for as long
 * as they are in use.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/bundle_assets.h"
#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel::anim {
namespace {

// Searches depth first: a child's whole subtree comes before its next sibling, and the first match
// wins when names repeat. The starting object itself is not tested.
Object* findByName(Object& under, std::string_view name) {
    for (const auto& child : under.children()) {
        if (child->name() == name) {
            return child.get();
        }
        if (Object* found = findByName(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Animator ----

std::shared_ptr<const AnimationClip> Animator::clipOf(std::string_view state) const {
    for (const auto& clip : mClips) {
        if (clip.value != nullptr && clip.value->name == state) {
            return clip.value;
        }
    }
    return nullptr;
}

std::vector<std::string> Animator::stateNames() const {
    std::vector<std::string> names;
    for (const auto& clip : mClips) {
        if (clip.value != nullptr) {
            names.push_back(clip.value->name);
        }
    }
    return names;
}

bool Animator::play(std::string_view state, int layer, float normalizedTime) {
    std::shared_ptr<const AnimationClip> clip = clipOf(state);
    if (clip == nullptr || layer != 0) {
        log::warning("{}: Animator has no state \"{}\" on layer {}", object().name(), state, layer);
        return false;
    }
    // Playing the clip that is already current keeps its bindings and just resets the time. A new
    // clip must be bound before the next advance(), because the old bindings point into the
    // channels of the clip released here.
    if (clip != mClip) {
        mClip = std::move(clip);
        mState = std::string(state);
        bind();
    }
    replay(normalizedTime);
    return true;
}

void Animator::replay(float normalizedTime) {
    if (mClip == nullptr) {
        return;
    }
    // Past the end a looping clip goes round again; any other stays on its last frame.
    float t = std::isfinite(normalizedTime) ? std::max(normalizedTime, 0.0f) : 0.0f;
    // For 2.25 a looping clip starts at 0.25 of its length and any other at its end. Exactly 1
    // wraps to the start of a looping clip.
    t = mClip->loop ? t - std::floor(t) : std::min(t, 1.0f);
    mTime = t * mClip->length;
    // Makes the next advance() show this exact time instead of first stepping past it.
    mSampleAtStart = true;
}

void Animator::setSpeed(float speed) {
    mSpeed = std::isfinite(speed) ? std::max(speed, 0.0f) : 0.0f;
}

float Animator::normalizedTime() const {
    return mClip && mClip->length > 0 ? mTime / mClip->length : 0.0f;
}

void Animator::bind() {
    mBindings.clear();
    for (const Channel& channel : mClip->channels) {
        Object* target = object().find(channel.path);
        if (target == nullptr) {
            // If the full path finds nothing, its last name is tried anywhere below: "Hips/Spine"
            // looks for "Spine". A channel that still has no object is left out without a message,
            // and the others play on.
            const std::size_t slash = channel.path.rfind('/');
            target = findByName(object(), slash == std::string::npos
                                              ? std::string_view(channel.path)
                                              : std::string_view(channel.path).substr(slash + 1));
        }
        if (target != nullptr) {
            mBindings.push_back({Ref<Object>(target), &channel});
        }
    }
}

void Animator::advance(float deltaTime, Written& written) {
    if (mClip == nullptr) {
        return;
    }
    if (!mSampleAtStart) {
        mTime += deltaTime * mSpeed;
        // A single pose at time 0 has length 0, and fmod by zero would give NaN; the other branch
        // holds its time at 0.
        if (mClip->loop && mClip->length > 0) {
            mTime = std::fmod(mTime, mClip->length);
        } else {
            mTime = std::min(mTime, mClip->length);
        }
    }
    mSampleAtStart = false;
    for (const Binding& binding : mBindings) {
        Object* target = binding.target.get();
        // The target can go away after binding, so it is looked up again on each frame.
        if (target == nullptr) {
            continue;
        }
        const Vec4 v = binding.channel->sample(mTime);
        Transform& t = target->transform();
        switch (binding.channel->property) {
            case Property::Position:
                t.setLocalPosition(Vec3(v));
                break;
            case Property::Rotation:
                // Held and stepped rotations come from sample() as stored, so they are normalized
                // here.
                t.setLocalRotation(glm::normalize(Quat(v.w, v.x, v.y, v.z)));
                break;
            case Property::Scale:
                t.setLocalScale(Vec3(v));
                break;
        }
        // Position sets bit 1, rotation 2 and scale 4. Or-ing keeps what other channels or
        // animators wrote to the same object this frame.
        written[target] |= 1u << static_cast<unsigned>(binding.channel->property);
    }
}

void Animator::onCreate() {
    // Names read without a bundle (a scene, code) are looked up now.
    for (auto& clip : mClips) {
        if (clip.value == nullptr && !clip.name.name.empty()) {
            auto found = world().service<assets::BundleAssets>().find<const AnimationClip>(
                nullptr, clip.name.name);
            if (!found) {
                log::error("{}: animation clip \"{}\" not found: {}", object().name(),
                           clip.name.name, found.error().message);
                // A clip that is not found keeps its null value, which clipOf() and stateNames()
                // skip, so the remaining clips still work.
                continue;
            }
            clip.value = *found;
        }
    }
    if (!mDefaultState.empty()) {
        play(mDefaultState);
    } else if (std::vector<std::string> names = stateNames(); !names.empty()) {
        play(names.front());
    }
}

// Enabling again neither rebinds nor restarts: the state and time are kept, and playback continues
// from where it stopped.
void Animator::onEnable() {
    auto& animators = world().service<AnimationService>().mAnimators;
    if (std::find(animators.begin(), animators.end(), this) == animators.end()) {
        animators.push_back(this);
    }
}

void Animator::onDisable() {
    std::erase(world().service<AnimationService>().mAnimators, this);
}

// ---- service ----

AnimationService::AnimationService(World& world) : mWorld(world) {
    mHook = mWorld.addHook(FrameHook::Animation, [this] { sample(); });
}

AnimationService::~AnimationService() {
    mWorld.removeHook(mHook);
}

void AnimationService::sample() {
    // Cleared first, so that wrote() answers for the latest sampling alone.
    mWritten.clear();
    const float dt = mWorld.time().deltaTime;
    // Iterates over a copy, so a change to the list during an advance does not invalidate the
    // loop.
    for (Animator* animator : std::vector<Animator*>(mAnimators)) {
        animator->advance(dt, mWritten);
    }
}

void registerAnimComponents() {
    ComponentRegistry::global()
        .add<Animator>("Animator")
        .field("clips", &Animator::mClips)
        .field("defaultState", &Animator::mDefaultState);
}

}  // namespace pel::anim
