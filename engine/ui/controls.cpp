#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/secret/secret.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/utf8.h"

namespace pel::ui {

// ---- selectable ----

void Selectable::setInteractable(bool interactable) {
    mInteractable = interactable;
    if (!interactable) {
        mPressed = false;
    }
}

bool Selectable::isInteractable() const {
    return mInteractable && isActiveAndEnabled() && groupsAllowInteraction(object());
}

RectTransform& Selectable::rectTransform() const {
    return rectTransformOf(object());
}

void Selectable::onCreate() {
    rectTransformOf(object());
}

void Selectable::onDisable() {
    mPressed = false;
}

void Selectable::onPointerDown(const PointerEvent&) {
    mPressed = isInteractable();
}

void Selectable::onPointerUp(const PointerEvent&) {
    mPressed = false;
}

// ---- button ----

void Button::click() {
    if (isInteractable()) {
        mOnClick.invoke();
    }
}

void Button::onPointerClick(const PointerEvent&) {
    click();
}

// ---- toggle ----

void Toggle::set(bool on, bool notify) {
    bool changed = on != mIsOn;
    mIsOn = on;
    if (Graphic* mark = mGraphic.get()) {
        mark->setEnabled(mIsOn);
    }
    if (changed && notify) {
        mOnValueChanged.invoke(mIsOn);
    }
}

void Toggle::setIsOn(bool on) {
    set(on, true);
}

void Toggle::setIsOnWithoutNotify(bool on) {
    set(on, false);
}

void Toggle::setGraphic(Graphic* graphic) {
    mGraphic = graphic;
    set(mIsOn, false);
}

void Toggle::onEnable() {
    set(mIsOn, false);
}

void Toggle::onPointerClick(const PointerEvent&) {
    if (isInteractable()) {
        setIsOn(!mIsOn);
    }
}

// ---- slider ----

namespace {

int sliderAxis(Slider::Direction d) {
    return d == Slider::Direction::LeftToRight || d == Slider::Direction::RightToLeft ? 0 : 1;
}

bool sliderReversed(Slider::Direction d) {
    return d == Slider::Direction::RightToLeft || d == Slider::Direction::TopToBottom;
}

}  // namespace

float Slider::clampValue(float value) const {
    if (value < mMinValue) {
        value = mMinValue;
    }
    if (value > mMaxValue) {
        value = mMaxValue;
    }
    return mWholeNumbers ? std::round(value) : value;
}

void Slider::set(float value, bool notify) {
    float clamped = clampValue(value);
    bool changed = clamped != mValue;
    mValue = clamped;
    updateVisuals();
    if (changed && notify) {
        mOnValueChanged.invoke(mValue);
    }
}

void Slider::setValue(float value) {
    set(value, true);
}

void Slider::setValueWithoutNotify(float value) {
    set(value, false);
}

void Slider::setMinValue(float value) {
    mMinValue = value;
    set(mValue, true);
}

void Slider::setMaxValue(float value) {
    mMaxValue = value;
    set(mValue, true);
}

void Slider::setWholeNumbers(bool whole) {
    mWholeNumbers = whole;
    set(mValue, true);
}

float Slider::normalizedValue() const {
    if (mMaxValue == mMinValue) {
        return 0;
    }
    return inverseLerp(mMinValue, mMaxValue, mValue);
}

void Slider::setNormalizedValue(float value) {
    setValue(mMinValue + (mMaxValue - mMinValue) * clamp01(value));
}

void Slider::setDirection(Direction direction) {
    mDirection = direction;
    updateVisuals();
}

void Slider::setFillRect(RectTransform* rect) {
    mFillRect = rect;
    updateVisuals();
}

void Slider::setHandleRect(RectTransform* rect) {
    mHandleRect = rect;
    updateVisuals();
}

void Slider::updateVisuals() {
    int axis = sliderAxis(mDirection);
    bool reversed = sliderReversed(mDirection);
    float n = normalizedValue();
    if (RectTransform* fill = mFillRect.get()) {
        Image* image = fill->object().getComponent<Image>();
        Vec2 anchorMin{0};
        Vec2 anchorMax{1};
        if (image != nullptr && image->type() == ImageType::Filled) {
            image->setFillAmount(n);
        } else if (reversed) {
            anchorMin[axis] = 1 - n;
        } else {
            anchorMax[axis] = n;
        }
        fill->setAnchors(anchorMin, anchorMax);
    }
    if (RectTransform* handle = mHandleRect.get()) {
        Vec2 anchorMin{0};
        Vec2 anchorMax{1};
        anchorMin[axis] = anchorMax[axis] = reversed ? 1 - n : n;
        handle->setAnchors(anchorMin, anchorMax);
    }
}

void Slider::onEnable() {
    set(mValue, false);
}

void Slider::followPointer(Vec2 screenPoint) {
    if (!isInteractable()) {
        return;
    }
    // The area the handle or the fill moves in, else the slider itself.
    RectTransform* area = nullptr;
    if (RectTransform* handle = mHandleRect.get()) {
        area = handle->parentRectTransform();
    }
    if (area == nullptr) {
        if (RectTransform* fill = mFillRect.get()) {
            area = fill->parentRectTransform();
        }
    }
    if (area == nullptr) {
        area = &rectTransform();
    }
    int axis = sliderAxis(mDirection);
    Rect r = area->rect();
    if (r.size[axis] <= 0) {
        return;
    }
    std::optional<Vec2> local = world().service<UiSystem>().screenPointToLocal(*area, screenPoint);
    if (!local) {
        return;
    }
    float n = clamp01(((*local)[axis] - r.min[axis]) / r.size[axis]);
    setNormalizedValue(sliderReversed(mDirection) ? 1 - n : n);
}

void Slider::onPointerDown(const PointerEvent& event) {
    Selectable::onPointerDown(event);
    followPointer(event.position);
}

void Slider::onDrag(const PointerEvent& event) {
    followPointer(event.position);
}

// ---- input field ----

InputField::~InputField() {
    wipe(mText);
}

void InputField::set(std::string_view text, bool notify) {
    if (mCharacterLimit > 0) {
        text = utf8::firstCodePoints(text, static_cast<std::size_t>(mCharacterLimit));
    }
    bool changed = text != mText;
    // The new text may be a view of the old one: copy first, then wipe the old buffer.
    std::string next(text);
    wipe(mText);
    mText.swap(next);
    mCaretSince = world().time().unscaledTime;
    refreshDisplay();
    if (changed && notify) {
        mOnValueChanged.invoke(mText);
    }
}

void InputField::setText(const std::string& text) {
    set(text, true);
}

void InputField::setTextWithoutNotify(std::string_view text) {
    set(text, false);
}

void InputField::setCharacterLimit(int limit) {
    mCharacterLimit = limit < 0 ? 0 : limit;
    set(mText, false);
}

void InputField::setContentType(ContentType type) {
    mContentType = type;
    refreshDisplay();
}

std::string InputField::displayText() const {
    return mContentType == ContentType::Password ? utf8::mask(mText) : mText;
}

void InputField::setTextComponent(Text* text) {
    mTextComponent = text;
    refreshDisplay();
}

void InputField::setPlaceholder(Graphic* placeholder) {
    mPlaceholder = placeholder;
    refreshDisplay();
}

void InputField::refreshDisplay() {
    if (Text* shown = mTextComponent.get()) {
        shown->setText(displayText());
    }
    if (Graphic* placeholder = mPlaceholder.get()) {
        placeholder->setEnabled(mText.empty());
    }
}

bool InputField::isFocused() const {
    const UiSystem* ui = world().findService<UiSystem>();
    return ui != nullptr && ui->focusedInputField() == this;
}

bool InputField::caretVisible() const {
    if (!isFocused()) {
        return false;
    }
    const double since = world().time().unscaledTime - mCaretSince;
    return std::fmod(std::max(since, 0.0), 2 * kCaretBlinkHalf) < kCaretBlinkHalf;
}

void InputField::activate() {
    if (isInteractable()) {
        world().service<UiSystem>().setFocus(this);
    }
}

void InputField::deactivate() {
    if (isFocused()) {
        world().service<UiSystem>().setFocus(nullptr);
    }
}

void InputField::endEdit() {
    mOnEndEdit.invoke(mText);
}

void InputField::insertText(std::string_view typed) {
    std::string longer;
    longer.reserve(mText.size() + typed.size());
    longer.append(mText).append(typed);
    set(longer, true);
    wipe(longer);
}

void InputField::deleteBackward() {
    set(utf8::withoutLast(mText), true);
}

void InputField::onEnable() {
    // Content may carry a text longer than the limit.
    set(mText, false);
}

void InputField::onDisable() {
    Selectable::onDisable();
    deactivate();
}

void InputField::onPointerDown(const PointerEvent& event) {
    Selectable::onPointerDown(event);
    activate();
}

}  // namespace pel::ui
