#include "engine/ui/register.h"

#include "engine/core/component_registry.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace pel::ui {

void registerUiComponents() {
    ComponentRegistry& registry = ComponentRegistry::global();

    registry.add<RectTransform>("RectTransform")
        .field("anchorMin", &RectTransform::mAnchorMin)
        .field("anchorMax", &RectTransform::mAnchorMax)
        .field("pivot", &RectTransform::mPivot)
        .field("sizeDelta", &RectTransform::mSizeDelta)
        .field("anchoredPosition", &RectTransform::mPosition);

    registry.add<Canvas>("Canvas")
        .field("renderMode", &Canvas::mRenderMode)
        .field("sortOrder", &Canvas::mSortOrder)
        .field("topmost", &Canvas::mTopmost)
        .field("overrideSorting", &Canvas::mOverrideSorting);
    registry.add<CanvasScaler>("CanvasScaler")
        .field("scaleMode", &CanvasScaler::mScaleMode)
        .field("scaleFactor", &CanvasScaler::mScaleFactor)
        .field("referenceResolution", &CanvasScaler::mReferenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::mMatch)
        .field("screenMatchMode", &CanvasScaler::mScreenMatchMode);
    registry.add<CanvasGroup>("CanvasGroup")
        .field("alpha", &CanvasGroup::mAlpha)
        .field("interactable", &CanvasGroup::mInteractable)
        .field("blocksRaycasts", &CanvasGroup::mBlocksRaycasts)
        .field("ignoreParentGroups", &CanvasGroup::mIgnoreParentGroups)
        .operation("SetAlpha", &CanvasGroup::setAlpha)
        .operation("SetInteractable", &CanvasGroup::setInteractable)
        .operation("SetBlocksRaycasts", &CanvasGroup::setBlocksRaycasts);

    // Fields every graphic has.
    auto graphic = [](auto builder) {
        return builder.template field<Color>("color", &Graphic::mColor)
            .template field<bool>("raycastTarget", &Graphic::mRaycastTarget);
    };
    graphic(registry.add<Image>("Image"))
        .field("sprite", &Image::mSprite)
        .field("type", &Image::mType)
        .field("fillAmount", &Image::mFillAmount)
        .field("fillMethod", &Image::mFillMethod)
        .field("fillOrigin", &Image::mFillOrigin)
        .field("fillClockwise", &Image::mFillClockwise)
        .field("preserveAspect", &Image::mPreserveAspect)
        .operation("SetFillAmount", &Image::setFillAmount);
    graphic(registry.add<RawImage>("RawImage"))
        .field("texture", &RawImage::mTexture)
        .field("uvRect", &RawImage::mUvRect);
    graphic(registry.add<Text>("Text"))
        .field("text", &Text::mText)
        .field("font", &Text::mFont)
        .field("fontSize", &Text::mFontSize)
        .field("alignment", &Text::mAlignment)
        .field("horizontalOverflow", &Text::mHorizontalOverflow)
        .field("verticalOverflow", &Text::mVerticalOverflow)
        .field("ellipsis", &Text::mEllipsis)
        .field("lineSpacing", &Text::mLineSpacing)
        .operation("SetText", &Text::setText);

    auto selectable = [](auto builder) {
        return builder.template field<bool>("interactable", &Selectable::mInteractable);
    };
    selectable(registry.add<Button>("Button"))
        .field("onClick", &Button::mOnClick)
        .operation("Click", &Button::click);
    selectable(registry.add<Toggle>("Toggle"))
        .field("isOn", &Toggle::mIsOn)
        .field("graphic", &Toggle::mGraphic)
        .field("onValueChanged", &Toggle::mOnValueChanged)
        .operation("SetIsOn", &Toggle::setIsOn);
    selectable(registry.add<Slider>("Slider"))
        .field("minValue", &Slider::mMinValue)
        .field("maxValue", &Slider::mMaxValue)
        .field("wholeNumbers", &Slider::mWholeNumbers)
        .field("value", &Slider::mValue)
        .field("direction", &Slider::mDirection)
        .field("fillRect", &Slider::mFillRect)
        .field("handleRect", &Slider::mHandleRect)
        .field("onValueChanged", &Slider::mOnValueChanged)
        .operation("SetValue", &Slider::setValue);
    selectable(registry.add<InputField>("InputField"))
        .field("text", &InputField::mText)
        .field("characterLimit", &InputField::mCharacterLimit)
        .field("contentType", &InputField::mContentType)
        .field("textComponent", &InputField::mTextComponent)
        .field("placeholder", &InputField::mPlaceholder)
        .field("onValueChanged", &InputField::mOnValueChanged)
        .field("onEndEdit", &InputField::mOnEndEdit)
        .field("onSubmit", &InputField::mOnSubmit)
        .operation("SetText", &InputField::setText)
        .operation("ActivateInputField", &InputField::activate)
        .operation("DeactivateInputField", &InputField::deactivate);

    registry.add<LayoutElement>("LayoutElement")
        .field("ignoreLayout", &LayoutElement::mIgnoreLayout)
        .field("minSize", &LayoutElement::mMinSize)
        .field("preferredSize", &LayoutElement::mPreferredSize)
        .field("flexibleSize", &LayoutElement::mFlexibleSize);
    auto rowOrColumn = [](auto builder) {
        return builder.template field<Vec4>("padding", &LayoutGroup::mPadding)
            .template field<TextAnchor>("childAlignment", &LayoutGroup::mChildAlignment)
            .template field<float>("spacing", &HorizontalOrVerticalLayoutGroup::mSpacing)
            .template field<bool>("childControlWidth",
                                  &HorizontalOrVerticalLayoutGroup::mControlWidth)
            .template field<bool>("childControlHeight",
                                  &HorizontalOrVerticalLayoutGroup::mControlHeight)
            .template field<bool>("childForceExpandWidth",
                                  &HorizontalOrVerticalLayoutGroup::mExpandWidth)
            .template field<bool>("childForceExpandHeight",
                                  &HorizontalOrVerticalLayoutGroup::mExpandHeight);
    };
    rowOrColumn(registry.add<HorizontalLayoutGroup>("HorizontalLayoutGroup"));
    rowOrColumn(registry.add<VerticalLayoutGroup>("VerticalLayoutGroup"));
    registry.add<GridLayoutGroup>("GridLayoutGroup")
        .field<Vec4>("padding", &LayoutGroup::mPadding)
        .field<TextAnchor>("childAlignment", &LayoutGroup::mChildAlignment)
        .field("cellSize", &GridLayoutGroup::mCellSize)
        .field("spacing", &GridLayoutGroup::mSpacing)
        .field("startCorner", &GridLayoutGroup::mStartCorner)
        .field("startAxis", &GridLayoutGroup::mStartAxis)
        .field("constraint", &GridLayoutGroup::mConstraint)
        .field("constraintCount", &GridLayoutGroup::mConstraintCount);
}

}  // namespace pel::ui
