#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/ui_types.h"

namespace pel::ui {

class Canvas;
class RectTransform;

// Something a canvas draws. The model holds what a renderer needs: the rectangle (through
// the RectTransform), the colour and the alpha of the canvas groups above.
class Graphic : public Component {
public:
    Color color() const { return mColor; }
    void setColor(Color color) { mColor = color; }
    // Takes pointer hits (also when fully transparent).
    bool raycastTarget() const { return mRaycastTarget; }
    void setRaycastTarget(bool target) { mRaycastTarget = target; }

    // The colour with its alpha multiplied by the canvas groups above.
    Color effectiveColor() const;
    RectTransform& rectTransform() const;
    Canvas* canvas() const;

    // Needs a RectTransform on its object; one is added when missing.
    void onCreate() override;

protected:
    friend void registerUiComponents();
    Color mColor{1, 1, 1, 1};
    bool mRaycastTarget = true;
};

enum class ImageType : int { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod : int {
    Horizontal = 0,
    Vertical = 1,
    Radial90 = 2,
    Radial180 = 3,
    Radial360 = 4,
};

// A sprite (by asset name; none draws a plain rectangle in the colour). A sliced image keeps
// its sprite's corners at their size and stretches the edges and the middle between them.
class Image : public Graphic {
public:
    const std::string& sprite() const { return mSprite.name; }
    void setSprite(std::string name) { mSprite.name = std::move(name); }
    // Sliced images: the corners' widths in sprite pixels (left, bottom, right, top), drawn at
    // `borderScale` canvas units a sprite pixel.
    Vec4 border() const { return mBorder; }
    void setBorder(Vec4 border) { mBorder = border; }
    float borderScale() const { return mBorderScale; }
    void setBorderScale(float scale) { mBorderScale = scale; }
    ImageType type() const { return mType; }
    void setType(ImageType type) { mType = type; }
    // Filled images draw this share of the sprite, 0..1.
    float fillAmount() const { return clamp01(mFillAmount); }
    void setFillAmount(float amount) { mFillAmount = clamp01(amount); }
    FillMethod fillMethod() const { return mFillMethod; }
    void setFillMethod(FillMethod method) { mFillMethod = method; }
    // Which edge or corner the fill starts from (0: left, bottom or the first corner).
    int fillOrigin() const { return mFillOrigin; }
    void setFillOrigin(int origin) { mFillOrigin = origin; }
    bool fillClockwise() const { return mFillClockwise; }
    void setFillClockwise(bool clockwise) { mFillClockwise = clockwise; }
    bool preserveAspect() const { return mPreserveAspect; }
    void setPreserveAspect(bool preserve) { mPreserveAspect = preserve; }

private:
    friend void registerUiComponents();
    AssetName mSprite;
    ImageType mType = ImageType::Simple;
    Vec4 mBorder{0};
    float mBorderScale = 1;
    float mFillAmount = 1;
    FillMethod mFillMethod = FillMethod::Radial360;
    int mFillOrigin = 0;
    bool mFillClockwise = true;
    bool mPreserveAspect = false;
};

// A texture by name (an image asset, or a texture the renderer makes, such as the camera view)
// drawn with a part of it: uv rectangle (x, y, width, height).
class RawImage : public Graphic {
public:
    const std::string& texture() const { return mTexture.name; }
    void setTexture(std::string name) { mTexture.name = std::move(name); }
    Vec4 uvRect() const { return mUvRect; }
    void setUvRect(Vec4 rect) { mUvRect = rect; }

private:
    friend void registerUiComponents();
    AssetName mTexture;
    Vec4 mUvRect{0, 0, 1, 1};
};

enum class HorizontalOverflow : int { Wrap = 0, Overflow = 1 };
enum class VerticalOverflow : int { Truncate = 0, Overflow = 1 };

// A UTF-8 string. The font is a name the renderer finds in the loaded bundles; an empty name
// or one not loaded falls back to the built-in font.
class Text : public Graphic {
public:
    Text() { mColor = Color{50.0f / 255, 50.0f / 255, 50.0f / 255, 1}; }

    const std::string& text() const { return mText; }
    void setText(std::string text) { mText = std::move(text); }
    const std::string& font() const { return mFont.name; }
    void setFont(std::string name) { mFont.name = std::move(name); }
    int fontSize() const { return mFontSize; }
    void setFontSize(int size) { mFontSize = size; }
    TextAnchor alignment() const { return mAlignment; }
    void setAlignment(TextAnchor alignment) { mAlignment = alignment; }
    HorizontalOverflow horizontalOverflow() const { return mHorizontalOverflow; }
    void setHorizontalOverflow(HorizontalOverflow overflow) { mHorizontalOverflow = overflow; }
    VerticalOverflow verticalOverflow() const { return mVerticalOverflow; }
    void setVerticalOverflow(VerticalOverflow overflow) { mVerticalOverflow = overflow; }
    // Text cut off by the rectangle ends in "…".
    bool ellipsis() const { return mEllipsis; }
    void setEllipsis(bool ellipsis) { mEllipsis = ellipsis; }
    float lineSpacing() const { return mLineSpacing; }
    void setLineSpacing(float spacing) { mLineSpacing = spacing; }

private:
    friend void registerUiComponents();
    std::string mText;
    AssetName mFont;
    int mFontSize = 14;
    TextAnchor mAlignment = TextAnchor::UpperLeft;
    HorizontalOverflow mHorizontalOverflow = HorizontalOverflow::Wrap;
    VerticalOverflow mVerticalOverflow = VerticalOverflow::Truncate;
    bool mEllipsis = false;
    float mLineSpacing = 1;
};

}  // namespace pel::ui
