/*
 * Fills a list with one button per voice clip of the chosen figure, plays the clip of a pressed
 * button and marks it as playing or finished. Init finds the figure's voice manager, builds the
 * buttons and begins voice mode; SetRootModelObjectModeNORMAL ends it. Between the two, MyOnClick
 * starts a clip and raises mPlayingFlg, and onUpdate lowers it when the clip is over. A second
 * component shows its canvas only while voice mode lasts.
 */
#include "app/voice/cs_ui_voice_button_manager.h"

#include <fmt/format.h>

#include "app/items/cs_model_key_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"

namespace pel::app {

namespace {

// Null is accepted so that the result of findChild can go straight in; a button without that child
// simply shows no mark.
void showIf(pel::Object* object, bool shown) {
    if (object != nullptr) {
        object->setActive(shown);
    }
}

void setImageColor(pel::Object& button, float alpha) {
    if (auto* image = button.getComponent<pel::ui::Image>()) {
        image->setColor({1, 1, 1, alpha});
    }
}

void setText(pel::Object* holder, const std::string& text) {
    if (auto* label = holder != nullptr ? holder->getComponent<pel::ui::Text>() : nullptr) {
        label->setText(text);
    }
}

}  // namespace

void CsUIVoiceButtonManager::onStart() {
    mInitPos = transform().localPosition();
}

bool CsUIVoiceButtonManager::Init(pel::Object* rootModelObject) {
    auto* mode =
        rootModelObject != nullptr ? rootModelObject->getComponent<CsPelmoraMode>() : nullptr;
    auto* key =
        rootModelObject != nullptr ? rootModelObject->getComponent<CsModelKeyObject>() : nullptr;
    // The figure needs both components and an active voice group; otherwise Init gives up before
    // touching the present buttons or manager.
    if (mode == nullptr || key == nullptr || !key->ObjVoiceManagerGroup ||
        !key->ObjVoiceManagerGroup->activeSelf()) {
        return false;
    }
    auto* group = key->ObjVoiceManagerGroup->getComponent<CsVoiceManagerGroup>();
    pel::Object* holder = group != nullptr ? group->GetNowSelectVoiceManager() : nullptr;
    auto* manager = holder != nullptr ? holder->getComponent<CsVoiceManager>() : nullptr;
    if (manager == nullptr) {
        return false;
    }
    // Another figure's voice mode ends before this one's begins: its mouth comes back.
    if (mVoiceManager && mVoiceManager.get() != manager) {
        mVoiceManager->SetEnd();
    }
    // Stored before CreateButton, which reads the manager from this member. SetBegin waits until
    // the buttons exist, so a failed build does not begin this figure's voice mode.
    mVoiceManager = pel::Ref<CsVoiceManager>(manager);
    if (!CreateButton()) {
        return false;
    }
    manager->SetBegin();
    mPelmoraMode = pel::Ref<CsPelmoraMode>(mode);
    return true;
}

bool CsUIVoiceButtonManager::CreateButton() {
    CsVoiceManager* manager = mVoiceManager.get();
    // Checked before anything is destroyed, so a refusal leaves the old buttons in place.
    if (manager == nullptr || !manager->IsUsableVoice() || !ButtonBase) {
        return false;
    }
    for (const BUTTON_DATA& button : mButton) {
        if (pel::Object* made = button.mObjButton.get()) {
            world().destroy(*made);
        }
    }
    const int count = manager->GetAudioClipArrayLength();
    mButton.assign(static_cast<std::size_t>(count), {});
    // The marks remembered from the last press belong to buttons just destroyed, so onUpdate must
    // not go on waiting for them. The list also returns to its unscrolled place.
    mPlayingFlg = false;
    transform().setLocalPosition(mInitPos);
    for (int i = 0; i < count; ++i) {
        pel::Object* button = world().instantiate(*ButtonBase, &object());
        button->setName(fmt::format("{}{:02}", ButtonBase->name(), i));
        button->setActive(true);
        if (auto* control = button->getComponent<pel::ui::Button>()) {
            // Listeners that came with the template are dropped, leaving MyOnClick as the one
            // added here. The index is captured by value because i changes with each pass.
            control->onClick().removeAllListeners();
            control->onClick().addListener([this, i] { MyOnClick(i); });
        }
        // Names count from 00 and labels from 01: index 0 ends in "00" but shows "01".
        setText(button->findChild("TxtNum"), fmt::format("{:02}", i + 1));
        // The message shortens itself with "…" where it does not fit.
        setText(button->findChild("TxtMessage"), manager->GetVoiceText(i));
        showIf(button->findChild("ImgPlaying"), false);
        showIf(button->findChild("ImgPlayEnd"), false);
        mButton[static_cast<std::size_t>(i)].mObjButton = button->selfRef();
    }
    return true;
}

void CsUIVoiceButtonManager::MyOnClick(int index) {
    if (!mVoiceManager || index < 0 || static_cast<std::size_t>(index) >= mButton.size()) {
        return;
    }
    mVoiceManager->Play(index);
    // Every button is dimmed and loses its marks first, so the pressed one alone stands out
    // afterwards and no earlier end mark remains.
    for (const BUTTON_DATA& button : mButton) {
        if (pel::Object* made = button.mObjButton.get()) {
            setImageColor(*made, 0.5f);
            showIf(made->findChild("ImgPlayEnd"), false);
            showIf(made->findChild("ImgPlaying"), false);
        }
    }
    pel::Object* pressed = mButton[static_cast<std::size_t>(index)].mObjButton.get();
    if (pressed == nullptr) {
        return;
    }
    setImageColor(*pressed, 1.0f);
    pel::Object* playing = pressed->findChild("ImgPlaying");
    showIf(playing, true);
    // Kept for onUpdate, which swaps the two marks when the clip ends. A missing child stores an
    // empty reference, replacing the one from the previous press.
    mPlayingObj = playing != nullptr ? playing->selfRef() : pel::Ref<pel::Object>();
    pel::Object* ended = pressed->findChild("ImgPlayEnd");
    mPlayEndObj = ended != nullptr ? ended->selfRef() : pel::Ref<pel::Object>();
    mPlayingFlg = true;
}

void CsUIVoiceButtonManager::onUpdate() {
    // A voice manager that no longer exists counts as finished, so the playing mark cannot stay on
    // for good.
    if (!mPlayingFlg || (mVoiceManager && mVoiceManager->isPlaying())) {
        return;
    }
    showIf(mPlayingObj.get(), false);
    showIf(mPlayEndObj.get(), true);
    mPlayingFlg = false;
}

void CsUIVoiceButtonManager::SetRootModelObjectModeNORMAL() {
    if (mVoiceManager) {
        mVoiceManager->SetEnd();
    }
    if (mPelmoraMode) {
        mPelmoraMode->SetModeNORMAL();
    }
    if (CameraRaycast) {
        CameraRaycast->SetRayActiveFlg(true);
    }
    // Leaving the mode is not the end of a clip, so onUpdate must not show the end mark for it.
    mPlayingFlg = false;
}

bool CsUIVoiceButtonManager::isVoiceMode() const {
    return mPelmoraMode && mPelmoraMode->isVOICE();
}

pel::Vec3 CsUIVoiceButtonManager::GetLastButtonLocalPosition() const {
    // Searched from the back, past entries whose button is gone. With no button left the result is
    // 0, which makes CsInputFlickY hold a list at y = 0.
    for (auto it = mButton.rbegin(); it != mButton.rend(); ++it) {
        if (const pel::Object* button = it->mObjButton.get()) {
            return button->transform().localPosition();
        }
    }
    return pel::Vec3(0);
}

int CsUIVoiceButtonManager::ButtonCount() const {
    int count = 0;
    for (const BUTTON_DATA& button : mButton) {
        count += button.mObjButton ? 1 : 0;
    }
    return count;
}

void CsUIVoiceModeControl::onStart() {
    // An assigned canvas takes precedence over the object's own. It starts disabled and from then
    // on follows the voice mode, polled each frame.
    if (!mCanvas) {
        if (auto* own = object().getComponent<pel::ui::Canvas>()) {
            mCanvas = pel::Ref<pel::ui::Canvas>(own);
        }
    }
    if (mCanvas) {
        mCanvas->setEnabled(false);
    }
}

void CsUIVoiceModeControl::onUpdate() {
    if (mCanvas) {
        mCanvas->setEnabled(UIVoiceButtonManager && UIVoiceButtonManager->isVoiceMode());
    }
}

}  // namespace pel::app
