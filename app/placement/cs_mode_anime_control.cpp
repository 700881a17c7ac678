#include "app/placement/cs_mode_anime_control.h"

#include "app/items/cs_model_key_object.h"
#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel::app {

pel::anim::Animator* CsModeAnimeControl::FindFigureAnimator(const CsModelKeyObject& keyObject) {
    pel::Object* model = keyObject.ObjModel.get();
    pel::Object* child = model != nullptr ? model->findChild("Model") : nullptr;
    pel::anim::Animator* animator =
        child != nullptr ? child->getComponent<pel::anim::Animator>() : nullptr;
    if (animator == nullptr) {
        pel::log::warning("{}: no animator on the model's child \"Model\"; the figure stands still",
                          keyObject.object().name());
    }
    return animator;
}

bool CsModeAnimeControl::PlayFromStart(const std::string& state, float speed) {
    pel::anim::Animator* animator = mAnimator.get();
    if (animator == nullptr || state.empty()) {
        return false;
    }
    animator->play(state, 0, 0.0f);
    animator->setSpeed(speed);
    return true;
}

bool CsModeAnimeControl::AnimeStand() {
    return PlayFromStart(mStrAnimStand, 0.0f);
}

bool CsModeAnimeControl::AnimeAction() {
    return PlayFromStart(mStrAnimAction, 1.0f);
}

void CsModeAnimeControl::Play() {
    SetSpeed(1.0f);
}

void CsModeAnimeControl::Pause() {
    SetSpeed(0.0f);
}

void CsModeAnimeControl::SetSpeed(float speed) {
    if (pel::anim::Animator* animator = mAnimator.get()) {
        animator->setSpeed(speed);
    }
}

}  // namespace pel::app
