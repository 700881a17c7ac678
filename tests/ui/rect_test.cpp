#include <nlohmann/json.hpp>

#include "engine/core/object_format.h"
#include "tests/ui/ui_fixture.h"

namespace pel::ui::testing {
namespace {

std::string show(const Rect& r) {
    return "(" + std::to_string(r.min.x) + ", " + std::to_string(r.min.y) + ", " +
           std::to_string(r.size.x) + " x " + std::to_string(r.size.y) + ")";
}

TEST_F(UiTest, ScreenRectanglesFollowAnchorsPivotAndSizeFromTheBottomLeft) {
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, position, sizeDelta;
        Rect expected;
    };
    const Case cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 50},
         {{350, 275}, {100, 50}}},
        {"lower left", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {{10, 20}, {100, 50}}},
        {"upper right", {1, 1}, {1, 1}, {1, 1}, {-10, -20}, {100, 50}, {{690, 530}, {100, 50}}},
        {"centre pivot at upper left",
         {0, 1},
         {0, 1},
         {0.5f, 0.5f},
         {60, -40},
         {100, 50},
         {{10, 535}, {100, 50}}},
        {"stretched with margins",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -40},
         {{10, 20}, {780, 560}}},
        {"top bar", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 80}, {{0, 520}, {800, 80}}},
        {"right half, shifted", {0.5f, 0}, {1, 1}, {0, 0}, {5, 0}, {0, 0}, {{405, 0}, {400, 600}}},
    };
    Object* root = canvas("Canvas");
    for (const Case& c : cases) {
        element(root, c.name, c.anchorMin, c.anchorMax, c.pivot, c.position, c.sizeDelta);
    }
    ui.updateLayout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RectTransform& r = *root->findChild(c.name)->getComponent<RectTransform>();
        EXPECT_EQ(show(r.screenRect()), show(c.expected));
        EXPECT_EQ(r.anchoredPosition(), c.position);
        EXPECT_EQ(r.rect().size, c.expected.size);
    }
}

TEST_F(UiTest, NestedRectanglesAndScaledTransformsAddUp) {
    Object* root = canvas("Canvas");
    // A 400 x 200 panel in the lower-left quarter; a child stretched over its right half.
    Image* panel = element(root, "Panel", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {400, 200});
    Image* half =
        element(&panel->object(), "Half", {0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    ui.updateLayout();
    EXPECT_EQ(show(half->rectTransform().screenRect()), show({{300, 50}, {200, 200}}));
    // Scaling the panel about its pivot (its lower-left corner) scales the child with it.
    panel->transform().setLocalScale({0.5f, 0.5f, 1});
    EXPECT_EQ(show(half->rectTransform().screenRect()), show({{200, 50}, {100, 100}}));
}

TEST_F(UiTest, ScalerFitsTheReferenceResolutionToTheScreen) {
    struct Case {
        Vec2 screen;
        float match;
        float scale;
        ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight;
    };
    constexpr auto kExpand = ScreenMatchMode::Expand;
    const Case cases[] = {
        {{800, 600}, 0, 2},      // width 800 against 400
        {{800, 1200}, 1, 4},     // height 1200 against 300
        {{1600, 300}, 0.5f, 2},  // blend of log2(4) and log2(1)
        // Expand: the smaller scale, whatever the match says, so the reference area fits.
        {{1600, 300}, 0.5f, 1, kExpand},
        {{800, 1200}, 1, 2, kExpand},
        {{800, 600}, 0, 2, kExpand},
    };
    Object* root = canvas("Canvas");
    CanvasScaler* scaler = root->addComponent<CanvasScaler>();
    scaler->setScaleMode(ScaleMode::ScaleWithScreenSize);
    scaler->setReferenceResolution({400, 300});
    Image* box = element(root, "Box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        world.service<Device>().setScreenSize(c.screen);
        scaler->setMatchWidthOrHeight(c.match);
        scaler->setScreenMatchMode(c.mode);
        ui.updateLayout();
        Canvas* cv = root->getComponent<Canvas>();
        EXPECT_FLOAT_EQ(cv->scaleFactor(), c.scale);
        EXPECT_EQ(cv->rectTransform().rect().size, c.screen / c.scale);
        Vec2 size{100 * c.scale, 50 * c.scale};
        EXPECT_EQ(show(box->rectTransform().screenRect()),
                  show({c.screen * 0.5f - size * 0.5f, size}));
    }
}

TEST_F(UiTest, AnchoredPositionSurvivesResizeAndDirectTransformMovesAreAdopted) {
    Object* root = canvas("Canvas");
    Image* corner = element(root, "Corner", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 50});
    ui.updateLayout();
    EXPECT_EQ(corner->rectTransform().screenRect().max(), Vec2(790, 590));

    world.service<Device>().setScreenSize({1000, 700});
    frame();
    EXPECT_EQ(corner->rectTransform().screenRect().max(), Vec2(990, 690));

    // Components move UI objects through their transforms (list scrolling, sliding windows).
    Vec3 local = corner->transform().localPosition();
    corner->transform().setLocalPosition(local + Vec3(0, -100, 3));
    EXPECT_EQ(corner->rectTransform().anchoredPosition(), Vec2(-10, -110));
    frame();
    EXPECT_EQ(corner->rectTransform().screenRect().max(), Vec2(990, 590));
    EXPECT_EQ(corner->transform().localPosition().z, 3);
}

TEST_F(UiTest, ContentFieldsAndCopiesKeepTheLayout) {
    const char* text = R"({
      "format": "pelmoras-objects", "version": 1,
      "objects": [ { "name": "Dialog", "components": [
          { "type": "RectTransform",
            "fields": { "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                        "anchoredPosition": [30, 40], "sizeDelta": [200, 100] } },
          { "type": "Image", "fields": { "color": [1, 0, 0, 0.5], "sprite": { "asset": "frame" },
                                         "type": 3, "fillAmount": 0.25 } } ] } ]
    })";
    auto dialog = loadTemplate(world, text);
    ASSERT_TRUE(dialog) << dialog.error().message;
    Object* root = canvas("Canvas");
    Object* placed = world.adopt(*dialog, root);
    Object* copy = world.instantiate(*placed, root);
    ui.updateLayout();
    for (Object* o : {placed, copy}) {
        Image* image = o->getComponent<Image>();
        EXPECT_EQ(show(image->rectTransform().screenRect()), show({{30, 40}, {200, 100}}));
        EXPECT_EQ(image->sprite(), "frame");
        EXPECT_EQ(image->type(), ImageType::Filled);
        EXPECT_FLOAT_EQ(image->fillAmount(), 0.25f);
        EXPECT_EQ(image->color(), Color(1, 0, 0, 0.5f));
    }
}

TEST_F(UiTest, CanvasGroupAlphaMultipliesDownTheTree) {
    Object* root = canvas("Canvas");
    root->addComponent<CanvasGroup>()->setAlpha(0.25f);
    Image* panel = fill(root, "Panel");
    panel->object().addComponent<CanvasGroup>()->setAlpha(0.5f);
    Image* inner = fill(&panel->object(), "Inner");
    inner->setColor({1, 1, 1, 0.8f});
    EXPECT_FLOAT_EQ(inner->effectiveColor().a, 0.1f);
    panel->object().getComponent<CanvasGroup>()->setIgnoreParentGroups(true);
    EXPECT_FLOAT_EQ(inner->effectiveColor().a, 0.4f);
    panel->object().getComponent<CanvasGroup>()->setEnabled(false);
    EXPECT_FLOAT_EQ(inner->effectiveColor().a, 0.2f);
}

}  // namespace
}  // namespace pel::ui::testing
