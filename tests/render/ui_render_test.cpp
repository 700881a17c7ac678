#include "engine/core/layers.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/register.h"
#include "engine/ui/ui_system.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace pel::render::testing {
namespace {

using ui::Image;
using ui::RectTransform;

constexpr Vec2 kScreen{200, 120};

// A 200 x 120 screen, black behind the UI.
class UiRenderTest : public RenderTest {
protected:
    UiRenderTest() : RenderTest(kScreen) { ui::registerUiComponents(); }

    void SetUp() override {
        RenderTest::SetUp();
        camera("Camera", {0, 0, -10}, kBlack);
    }

    Object* canvas(const std::string& name, int sortOrder = 0) {
        Object* o = world.createObject(name);
        o->addComponent<ui::Canvas>()->setSortOrder(sortOrder);
        return o;
    }

    // An element whose lower-left corner sits at `corner` (pixels) with the given size.
    template <class G = Image>
    G* element(Object* parent, const std::string& name, Vec2 corner, Vec2 size) {
        Object* o = world.createObject(name, parent);
        RectTransform& r = ui::rectTransformOf(*o);
        r.setAnchors(Vec2{0}, Vec2{0});
        r.setPivot(Vec2{0});
        r.setSizeDelta(size);
        r.setAnchoredPosition(corner);
        return o->addComponent<G>();
    }

    Image* solid(Object* parent, const std::string& name, Vec2 corner, Vec2 size, Rgba8 colour) {
        Image* image = element(parent, name, corner, size);
        image->setColor(toColor(colour));
        return image;
    }

    // The picture's row of a pixel height measured from the bottom.
    static int row(float fromBottom) { return static_cast<int>(kScreen.y - 1 - fromBottom); }

    // The bounds of the pixels that differ from the background, as (x0, y0, x1, y1) in rows
    // from the top; empty when none do.
    static std::optional<Vec4> inkBounds(const render::Image& image, Rgba8 background) {
        std::optional<Vec4> box;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (!near(image.pixel(x, y), background, 40)) {
                    const Vec4 p{x, y, x, y};
                    box = box ? Vec4{std::min(box->x, p.x), std::min(box->y, p.y),
                                     std::max(box->z, p.z), std::max(box->w, p.w)}
                              : p;
                }
            }
        }
        return box;
    }
};

TEST_F(UiRenderTest, ImagesDrawInCanvasAndHierarchyOrder) {
    Object* below = canvas("Below", 0);
    Object* above = canvas("Above", 5);
    solid(above, "Top", {100, 0}, {100, 120}, kRed);
    solid(below, "Back", {0, 0}, {200, 120}, kGreen);
    Image* child = solid(below, "Front", {20, 20}, {40, 40}, kBlue);
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(80, row(60)), kGreen));
    EXPECT_TRUE(near(image.pixel(40, row(40)), kBlue)) << "a later sibling draws on top";
    EXPECT_TRUE(near(image.pixel(150, row(60)), kRed)) << "the higher sort order draws on top";
    // Just inside and just outside the blue square's edges.
    EXPECT_TRUE(near(image.pixel(20, row(20)), kBlue));
    EXPECT_TRUE(near(image.pixel(19, row(20)), kGreen));
    EXPECT_TRUE(near(image.pixel(59, row(59)), kBlue));
    EXPECT_TRUE(near(image.pixel(60, row(59)), kGreen));

    child->setEnabled(false);
    EXPECT_TRUE(near(frame().pixel(40, row(40)), kGreen));
}

TEST_F(UiRenderTest, SpritesAndRawImagesShowTheirTextures) {
    render::Image pixels = render::Image::filled(2, 2, kRed);
    pixels.setPixel(0, 0, kGreen);  // top left
    auto texture = Texture::fromImage(pixels, "Checker");
    texture->setFilter(TextureFilter::Point);
    renderer.registerTexture("Checker", texture);
    Object* root = canvas("Canvas");
    element(root, "Sprite", {0, 0}, {100, 100})->setSprite("Checker");
    auto* raw = element<ui::RawImage>(root, "Raw", {100, 0}, {100, 100});
    raw->setTexture("Checker");
    raw->setUvRect({0, 0.5f, 0.5f, 0.5f});  // only the top-left texel
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(25, row(75)), kGreen));
    EXPECT_TRUE(near(image.pixel(75, row(75)), kRed));
    EXPECT_TRUE(near(image.pixel(25, row(25)), kRed));
    EXPECT_TRUE(near(image.pixel(130, row(20)), kGreen));
    EXPECT_TRUE(near(image.pixel(190, row(90)), kGreen));
}

TEST_F(UiRenderTest, RawImageShowsARenderTargetUpright) {
    // A camera draws a red bar along the top of its target; the raw image shows it on top.
    Camera* eye = camera("Eye", {0, 0, -10}, kBlue, 0);
    eye->setEnabled(false);
    eye->setCullingMask(layers::bit(8));
    auto target = Texture::renderTarget(64, 64, "EyeView");
    eye->setTargetTexture(target);
    quad("Bar", {0, 5, 0}, {20, 1.5f}, kRed)->object().setLayer(8);
    world.findObject("Camera")->getComponent<Camera>()->setCullingMask(layers::bit(0));
    ASSERT_TRUE(eye->render());
    renderer.registerTexture("EyeView", target);
    element<ui::RawImage>(canvas("Canvas"), "View", {0, 0}, {200, 120})->setTexture("EyeView");
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(100, 2), kRed));
    EXPECT_TRUE(near(image.pixel(100, 117), kBlue));
}

TEST_F(UiRenderTest, CanvasGroupAlphaAndFadeColourBlend) {
    Object* root = canvas("Canvas");
    solid(root, "White", {0, 0}, {200, 120}, kWhite);
    Object* faded = world.createObject("Faded", root);
    RectTransform& fadedRect = ui::rectTransformOf(*faded);
    fadedRect.setAnchors(Vec2{0}, Vec2{1});
    fadedRect.setSizeDelta(Vec2{0});
    fadedRect.setAnchoredPosition(Vec2{0});
    faded->addComponent<ui::CanvasGroup>()->setAlpha(0.5f);
    solid(faded, "Red", {0, 0}, {100, 120}, kRed);

    Object* fadeCanvas = canvas("Fade", 100);
    fadeCanvas->getComponent<ui::Canvas>()->setTopmost(true);
    Image* fade = solid(fadeCanvas, "FadeScreen", {0, 0}, {200, 120}, kBlack);
    fade->setColor({0, 0, 0, 0});
    render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(50, 60), Rgba8{255, 128, 128, 255}));
    EXPECT_TRUE(near(image.pixel(150, 60), kWhite));

    for (float alpha : {0.25f, 0.75f, 1.0f}) {
        fade->setColor({0, 0, 0, alpha});
        image = frame();
        const auto v = static_cast<std::uint8_t>(std::lround(255 * (1 - alpha)));
        EXPECT_TRUE(near(image.pixel(150, 60), Rgba8{v, v, v, 255})) << alpha;
    }
}

TEST_F(UiRenderTest, FilledImagesShowTheirShare) {
    Object* root = canvas("Canvas");
    Image* bar = solid(root, "Bar", {0, 0}, {100, 100}, kWhite);
    bar->setType(ui::ImageType::Filled);
    bar->setFillMethod(ui::FillMethod::Horizontal);
    bar->setFillOrigin(0);
    bar->setFillAmount(0.3f);
    Image* dial = solid(root, "Dial", {100, 0}, {100, 100}, kWhite);
    dial->setType(ui::ImageType::Filled);
    dial->setFillMethod(ui::FillMethod::Radial360);
    dial->setFillOrigin(2);  // top
    dial->setFillClockwise(true);
    dial->setFillAmount(0.25f);
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(10, row(50)), kWhite));
    EXPECT_TRUE(near(image.pixel(28, row(50)), kWhite));
    EXPECT_TRUE(near(image.pixel(32, row(50)), kBlack));
    // A quarter clockwise from the top: the upper right quarter only.
    EXPECT_TRUE(near(image.pixel(175, row(75)), kWhite));
    EXPECT_TRUE(near(image.pixel(125, row(75)), kBlack));
    EXPECT_TRUE(near(image.pixel(175, row(25)), kBlack));
    EXPECT_TRUE(near(image.pixel(125, row(25)), kBlack));
}

TEST_F(UiRenderTest, JapaneseLabelInkStaysInItsBox) {
    Object* root = canvas("Canvas");
    auto* label = element<ui::Text>(root, "Label", {20, 30}, {160, 60});
    label->setText("タップしてスタート");
    label->setFontSize(16);
    label->setColor(toColor(kWhite));
    render::Image image = frame();
    std::optional<Vec4> ink = inkBounds(image, kBlack);
    ASSERT_TRUE(ink.has_value()) << "the label drew nothing";
    EXPECT_GE(ink->x, 20);
    EXPECT_LE(ink->z, 180);
    EXPECT_GE(ink->y, row(90));
    EXPECT_LE(ink->w, row(30));
    EXPECT_GT(ink->z - ink->x, 100) << "nine characters of 16 pixels";

    // Centred in its box now, and cut to what fits with an ellipsis.
    label->setAlignment(ui::TextAnchor::MiddleCenter);
    label->setText("タップしてスタート、それからもう一度タップしてください。");
    label->setEllipsis(true);
    label->setFontSize(20);
    ui::rectTransformOf(label->object()).setSizeDelta({160, 30});
    image = frame();
    ink = inkBounds(image, kBlack);
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->x, 20);
    EXPECT_LE(ink->z, 180);
    EXPECT_GE(ink->y, row(60));
    EXPECT_LE(ink->w, row(30));
}

TEST_F(UiRenderTest, PasswordFieldShowsMaskCharacters) {
    Object* root = canvas("Canvas");
    auto* plain = element<ui::Text>(root, "Plain", {10, 70}, {180, 40});
    plain->setText("****");
    plain->setFontSize(20);
    plain->setColor(toColor(kWhite));
    auto* box = element(root, "Field", {10, 10}, {180, 40});
    box->setColor({0, 0, 0, 1});
    auto* fieldText = element<ui::Text>(&box->object(), "Text", {0, 0}, {180, 40});
    fieldText->setFontSize(20);
    fieldText->setColor(toColor(kWhite));
    auto* field = box->object().addComponent<ui::InputField>();
    field->setTextComponent(fieldText);
    field->setContentType(ui::InputField::ContentType::Password);
    field->setText("abcd");
    const render::Image image = frame();
    // The field's row looks like the row of four stars above it.
    int same = 0;
    int ink = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 10; x < 190; ++x) {
            const Rgba8 top = image.pixel(x, row(70 + 39 - y));
            const Rgba8 bottom = image.pixel(x, row(10 + 39 - y));
            ink += near(top, kBlack, 40) ? 0 : 1;
            same += near(top, bottom, 8) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(same, 40 * 180);
}

// The focused field draws a caret in its text's colour after the text, an empty field at its
// start; it blinks, and leaves with the focus.
TEST_F(UiRenderTest, FocusedFieldDrawsABlinkingCaretAfterItsText) {
    Object* root = canvas("Canvas");
    auto* box = element(root, "Field", {10, 40}, {180, 40});
    box->setColor({0, 0, 0, 1});
    auto* fieldText = element<ui::Text>(&box->object(), "Text", {0, 0}, {180, 40});
    fieldText->setFontSize(20);
    fieldText->setColor(toColor(kWhite));
    fieldText->setAlignment(ui::TextAnchor::MiddleLeft);
    auto* field = box->object().addComponent<ui::InputField>();
    field->setTextComponent(fieldText);
    EXPECT_FALSE(inkBounds(frame(), kBlack)) << "an empty field without focus draws nothing";

    field->activate();
    std::optional<Vec4> caret = inkBounds(frame(), kBlack);
    ASSERT_TRUE(caret);
    EXPECT_LE(caret->x, 12);
    EXPECT_LE(caret->z - caret->x, 3) << "a thin upright line";
    EXPECT_GE(caret->w - caret->y, 15);

    field->setText("abc");
    const render::Image withText = frame();
    std::optional<Vec4> typed = inkBounds(withText, kBlack);
    ASSERT_TRUE(typed);
    // The right-most ink is the caret: a column of white after the glyphs.
    int column = 0;
    for (int y = static_cast<int>(typed->y); y <= static_cast<int>(typed->w); ++y) {
        column += near(withText.pixel(static_cast<int>(typed->z), y), kWhite, 80) ? 1 : 0;
    }
    EXPECT_GT(typed->z, 30);
    EXPECT_GE(column, 10);

    world.runSeconds(static_cast<float>(ui::InputField::kCaretBlinkHalf) * 1.2f);
    const std::optional<Vec4> blinked = inkBounds(frame(), kBlack);
    ASSERT_TRUE(blinked);
    EXPECT_LT(blinked->z, typed->z) << "the caret is off half the time";

    field->deactivate();
    world.runSeconds(static_cast<float>(ui::InputField::kCaretBlinkHalf));
    EXPECT_LT(inkBounds(frame(), kBlack)->z, typed->z);
}

TEST_F(UiRenderTest, PressedButtonIsDarkerAndDisabledOneFaded) {
    Object* root = canvas("Canvas");
    Image* face = solid(root, "Button", {50, 20}, {100, 80}, kWhite);
    auto* button = face->object().addComponent<ui::Button>();
    EXPECT_TRUE(near(frame().pixel(100, row(60)), kWhite));
    auto& input = world.service<input::Input>();
    input.pointerDown(0, {100, 60});
    const Rgba8 pressed = frame().pixel(100, row(60));
    EXPECT_TRUE(button->isPressed());
    EXPECT_TRUE(near(pressed, Rgba8{200, 200, 200, 255}));
    input.pointerUp(0, {100, 60});
    frame();
    EXPECT_TRUE(near(frame().pixel(100, row(60)), kWhite));
    button->setInteractable(false);
    EXPECT_TRUE(near(frame().pixel(100, row(60)), Rgba8{100, 100, 100, 255}));
}

TEST_F(UiRenderTest, WorldSpaceCanvasIsDrawnByTheCamerasThatSeeItsLayer) {
    Object* root = canvas("Panel");
    root->getComponent<ui::Canvas>()->setRenderMode(ui::RenderMode::WorldSpace);
    root->setLayer(5);
    RectTransform& rect = ui::rectTransformOf(*root);
    rect.setSizeDelta({100, 100});
    root->transform().setPosition({0, 0, 0});
    root->transform().setLocalScale(Vec3{0.02f});  // 2 x 2 world units
    Image* back = solid(root, "Back", {0, 0}, {100, 100}, kGreen);
    RectTransform& backRect = ui::rectTransformOf(back->object());
    backRect.setAnchors(Vec2{0}, Vec2{1});
    backRect.setSizeDelta(Vec2{0});
    backRect.setAnchoredPosition(Vec2{0});
    Image* spot = solid(root, "Spot", {0, 0}, {20, 20}, kRed);
    ui::rectTransformOf(spot->object()).setPivot(Vec2{0.5f});
    ui::rectTransformOf(spot->object()).setAnchors(Vec2{0.5f}, Vec2{0.5f});
    ui::rectTransformOf(spot->object()).setAnchoredPosition(Vec2{0});
    render::Image image = frame();
    // A 2 x 2 panel 10 units away: about 20 pixels across around the centre.
    EXPECT_TRUE(near(image.pixel(100, 60), kRed));
    EXPECT_TRUE(near(image.pixel(92, 60), kGreen));
    EXPECT_TRUE(near(image.pixel(60, 60), kBlack));

    world.findObject("Camera")->getComponent<Camera>()->setCullingMask(layers::kEverything &
                                                                       ~layers::bit(5));
    image = frame();
    EXPECT_TRUE(near(image.pixel(100, 60), kBlack));
}

// A 4 x 4 sprite: green corners, red edges, a blue middle; point-sampled.
std::shared_ptr<Texture> ninePatch() {
    render::Image pixels = render::Image::filled(4, 4, kBlue);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool edgeX = x == 0 || x == 3;
            const bool edgeY = y == 0 || y == 3;
            if (edgeX || edgeY) {
                pixels.setPixel(x, y, edgeX && edgeY ? kGreen : kRed);
            }
        }
    }
    auto texture = Texture::fromImage(pixels, "NinePatch");
    texture->setFilter(TextureFilter::Point);
    return texture;
}

TEST_F(UiRenderTest, SlicedImagesKeepTheirCornersAndStretchTheRest) {
    renderer.registerTexture("NinePatch", ninePatch());
    Object* root = canvas("Canvas");
    Image* wide = element(root, "Wide", {0, 0}, {160, 60});
    wide->setSprite("NinePatch");
    wide->setType(ui::ImageType::Sliced);
    wide->setBorder({1, 1, 1, 1});
    wide->setBorderScale(10);  // corners of 10 x 10 pixels
    const render::Image image = frame();
    const struct {
        Vec2 at;
        Rgba8 colour;
    } cases[] = {{{5, 5}, kGreen},  {{155, 55}, kGreen}, {{5, 55}, kGreen}, {{14, 14}, kBlue},
                 {{80, 30}, kBlue}, {{146, 46}, kBlue},  {{80, 5}, kRed},   {{80, 55}, kRed},
                 {{5, 30}, kRed},   {{155, 30}, kRed},   {{25, 5}, kRed},   {{170, 30}, kBlack}};
    for (const auto& c : cases) {
        EXPECT_TRUE(near(image.pixel(static_cast<int>(c.at.x), row(c.at.y)), c.colour))
            << c.at.x << "," << c.at.y;
    }
    // Too low for two corners of 10: both shrink to half the height, none overlaps.
    ui::rectTransformOf(wide->object()).setSizeDelta({160, 10});
    const render::Image low = frame();
    EXPECT_TRUE(near(low.pixel(2, row(2)), kGreen));
    EXPECT_TRUE(near(low.pixel(2, row(7)), kGreen));
    EXPECT_TRUE(near(low.pixel(80, row(2)), kRed));
    EXPECT_TRUE(near(low.pixel(8, row(7)), kGreen)) << "as wide as before";
    EXPECT_TRUE(near(low.pixel(12, row(7)), kRed));

    // Filled to a half from the left: a bar of half the width with both its ends.
    ui::rectTransformOf(wide->object()).setSizeDelta({160, 60});
    wide->setType(ui::ImageType::Filled);
    wide->setFillMethod(ui::FillMethod::Horizontal);
    wide->setFillAmount(0.5f);
    const render::Image half = frame();
    EXPECT_TRUE(near(half.pixel(75, row(5)), kGreen)) << "the right corner, at the half";
    EXPECT_TRUE(near(half.pixel(75, row(30)), kRed));
    EXPECT_TRUE(near(half.pixel(40, row(30)), kBlue));
    EXPECT_TRUE(near(half.pixel(85, row(30)), kBlack));
}

TEST_F(UiRenderTest, AControlShowsTheSpriteOfItsStateInsteadOfAShade) {
    renderer.registerTexture("Up", Texture::fromImage(render::Image::filled(2, 2, kBlue), "Up"));
    renderer.registerTexture("Down", Texture::fromImage(render::Image::filled(2, 2, kRed), "Down"));
    renderer.registerTexture("Off", Texture::fromImage(render::Image::filled(2, 2, kGreen), "Off"));
    Object* root = canvas("Canvas");
    Image* face = element(root, "Button", {50, 30}, {100, 60});
    face->setSprite("Up");
    auto* button = face->object().addComponent<ui::Button>();
    button->setPressedSprite("Down");
    button->setDisabledSprite("Off");
    EXPECT_TRUE(near(frame().pixel(100, row(60)), kBlue));
    auto& input = world.service<input::Input>();
    input.pointerDown(0, {100, 60});
    frame();
    EXPECT_TRUE(near(frame().pixel(100, row(60)), kRed)) << "pressed, not shaded";
    input.pointerUp(0, {100, 60});
    frame();
    button->setInteractable(false);
    EXPECT_TRUE(near(frame().pixel(100, row(60)), kGreen)) << "disabled, at full strength";
}

TEST_F(UiRenderTest, ImagesShippedWithTheProgramFillInForWhatNoBundleHas) {
    pel::testing::TempDir folder;
    ASSERT_TRUE(writePng(folder / "Shipped.png", render::Image::filled(2, 2, kGreen)).ok());
    renderer.setImageFolder(folder.path());
    Object* root = canvas("Canvas");
    element(root, "Shipped", {0, 0}, {100, 120})->setSprite("Shipped");
    element(root, "Escape", {100, 0}, {100, 120})
        ->setSprite("../" + folder.path().filename().string() + "/Shipped");
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(50, row(60)), kGreen));
    EXPECT_TRUE(near(image.pixel(150, row(60)), kWhite)) << "a path is not a name: no sprite";
}

}  // namespace
}  // namespace pel::render::testing
