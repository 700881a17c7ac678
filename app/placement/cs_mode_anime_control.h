#pragma once

#include <string>

#include "app/items/figure_seams.h"
#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace pel::app {

class CsModelKeyObject;

// Holds a figure's animator and can freeze it on a stand pose.
class CsModeAnimeControl : public CsStandPose {
public:
    // The animator of the figure's model: the "Model" child of the key object's ObjModel.
    // Null, with a warning, for a figure whose content lacks it.
    static pel::anim::Animator* FindFigureAnimator(const CsModelKeyObject& keyObject);

    void SetAnimator(pel::anim::Animator* anim) { mAnimator = pel::Ref<pel::anim::Animator>(anim); }
    void SetStrAnimStand(std::string animName) { mStrAnimStand = std::move(animName); }
    void SetStrAnimAction(std::string animName) { mStrAnimAction = std::move(animName); }
    // Plays the stand state from its start and holds its first frame.
    bool AnimeStand() override;
    // Plays the action state from its start at full speed.
    bool AnimeAction();
    void Play();
    void Pause();
    void SetSpeed(float speed);
    bool isAnimatorNull() const { return mAnimator.get() == nullptr; }

private:
    bool PlayFromStart(const std::string& state, float speed);

    pel::Ref<pel::anim::Animator> mAnimator;
    std::string mStrAnimStand;
    std::string mStrAnimAction;
};

}  // namespace pel::app
