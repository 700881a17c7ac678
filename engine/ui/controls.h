#pragma once

#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"

namespace pel::ui {

struct PointerEvent {
    int fingerId = 0;
    Vec2 position{0};       // screen pixels from the bottom left
    Vec2 pressPosition{0};  // where this finger went down
    Vec2 delta{0};          // since the previous frame
};

// Receives pointer events for the UI under the pointer. The event system gives each press to
// the nearest enabled handler on the hit object or above it; that handler then gets the
// release, the drags of that finger, and a click when the release is over the same handler.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void onPointerDown(const PointerEvent&) {}
    virtual void onPointerUp(const PointerEvent&) {}
    virtual void onPointerClick(const PointerEvent&) {}
    virtual void onDrag(const PointerEvent&) {}
};

// A control the user can work (button, toggle, slider, input field).
class Selectable : public Component, public PointerHandler {
public:
    bool interactable() const { return mInteractable; }
    void setInteractable(bool interactable);
    // Its own flag, the canvas groups above, and the component active and enabled.
    bool isInteractable() const;
    // Held down by a finger that pressed it while it was interactable.
    bool isPressed() const { return mPressed; }
    RectTransform& rectTransform() const;

    void onCreate() override;
    void onDisable() override;
    void onPointerDown(const PointerEvent& event) override;
    void onPointerUp(const PointerEvent& event) override;

protected:
    friend void registerUiComponents();
    bool mInteractable = true;

private:
    bool mPressed = false;
};

class Button : public Selectable {
public:
    UiEvent<>& onClick() { return mOnClick; }
    // A click from code: runs the listeners when the button is interactable.
    void click();

    void onPointerClick(const PointerEvent& event) override;

private:
    friend void registerUiComponents();
    UiEvent<> mOnClick;
};

class Toggle : public Selectable {
public:
    bool isOn() const { return mIsOn; }
    // Runs the listeners when the value changes.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);
    UiEvent<bool>& onValueChanged() { return mOnValueChanged; }
    // Shown while the toggle is on (the check mark).
    Graphic* graphic() const { return mGraphic.get(); }
    void setGraphic(Graphic* graphic);

    void onEnable() override;
    void onPointerClick(const PointerEvent& event) override;

private:
    friend void registerUiComponents();
    void set(bool on, bool notify);

    bool mIsOn = true;
    Ref<Graphic> mGraphic;
    UiEvent<bool> mOnValueChanged;
};

class Slider : public Selectable {
public:
    enum class Direction : int {
        LeftToRight = 0,
        RightToLeft = 1,
        BottomToTop = 2,
        TopToBottom = 3
    };

    float minValue() const { return mMinValue; }
    float maxValue() const { return mMaxValue; }
    // Both re-clamp the value (with listeners when it changes).
    void setMinValue(float value);
    void setMaxValue(float value);
    bool wholeNumbers() const { return mWholeNumbers; }
    void setWholeNumbers(bool whole);
    float value() const { return mValue; }
    // Clamped to the range (rounded for whole numbers); listeners run when it changes.
    void setValue(float value);
    void setValueWithoutNotify(float value);
    // 0..1 across the range; 0 for an empty range.
    float normalizedValue() const;
    void setNormalizedValue(float value);
    Direction direction() const { return mDirection; }
    void setDirection(Direction direction);
    UiEvent<float>& onValueChanged() { return mOnValueChanged; }

    // The fill grows with the value; the handle moves with it (their anchors follow).
    RectTransform* fillRect() const { return mFillRect.get(); }
    void setFillRect(RectTransform* rect);
    RectTransform* handleRect() const { return mHandleRect.get(); }
    void setHandleRect(RectTransform* rect);

    void onEnable() override;
    // A press or a drag puts the value where the finger is along the slider.
    void onPointerDown(const PointerEvent& event) override;
    void onDrag(const PointerEvent& event) override;

private:
    friend void registerUiComponents();
    void set(float value, bool notify);
    float clampValue(float value) const;
    void updateVisuals();
    void followPointer(Vec2 screenPoint);

    float mMinValue = 0;
    float mMaxValue = 1;
    bool mWholeNumbers = false;
    float mValue = 0;
    Direction mDirection = Direction::LeftToRight;
    Ref<RectTransform> mFillRect;
    Ref<RectTransform> mHandleRect;
    UiEvent<float> mOnValueChanged;
};

// One line of text typed by the user. Pressing the field gives it the focus (the platform's
// text entry opens); the host passes typed text to the focused field through the UI system.
class InputField : public Selectable {
public:
    enum class ContentType : int { Standard = 0, Password = 1 };

    const std::string& text() const { return mText; }
    // Cut to the character limit; listeners run when the text changes.
    void setText(const std::string& text);
    void setTextWithoutNotify(const std::string& text);
    // Code points; 0 for no limit. A lower limit cuts the current text (without listeners).
    int characterLimit() const { return mCharacterLimit; }
    void setCharacterLimit(int limit);
    ContentType contentType() const { return mContentType; }
    void setContentType(ContentType type);
    // What the field shows: the text, or one '*' per code point for passwords.
    std::string displayText() const;

    // Shows the display text; the placeholder is shown while the text is empty.
    Text* textComponent() const { return mTextComponent.get(); }
    void setTextComponent(Text* text);
    Graphic* placeholder() const { return mPlaceholder.get(); }
    void setPlaceholder(Graphic* placeholder);

    UiEvent<std::string>& onValueChanged() { return mOnValueChanged; }
    // When the field loses the focus (submit, a press elsewhere, deactivation).
    UiEvent<std::string>& onEndEdit() { return mOnEndEdit; }
    // When the user submits the field (Enter), after its end of editing: the form's action.
    UiEvent<std::string>& onSubmit() { return mOnSubmit; }

    bool isFocused() const;
    // The caret blinks in the focused field, shown first for kCaretBlinkHalf seconds after
    // the focus arrived, then hidden as long, and so on; typing shows it again at once.
    static constexpr double kCaretBlinkHalf = 0.5;
    bool caretVisible() const;
    void activate();
    void deactivate();
    // Typing into the field (as the platform's text entry does), within the limit.
    void insertText(std::string_view typed);
    void deleteBackward();

    void onEnable() override;
    void onDisable() override;
    void onPointerDown(const PointerEvent& event) override;

private:
    friend void registerUiComponents();
    friend class UiSystem;
    void set(std::string_view text, bool notify);
    void refreshDisplay();
    void endEdit();

    std::string mText;
    // When the caret's blink last started over (unscaled time).
    double mCaretSince = 0;
    int mCharacterLimit = 0;
    ContentType mContentType = ContentType::Standard;
    Ref<Text> mTextComponent;
    Ref<Graphic> mPlaceholder;
    UiEvent<std::string> mOnValueChanged;
    UiEvent<std::string> mOnEndEdit;
    UiEvent<std::string> mOnSubmit;
};

}  // namespace pel::ui
