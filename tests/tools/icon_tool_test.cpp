// Item icons rendered from item bundles: the renderer call the build uses, and the program.
#include <gtest/gtest.h>

#include "engine/assets/bundle.h"
#include "engine/render/image.h"
#include "tests/render/gltf_builder.h"
#include "tests/render/render_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/icons/item_icon.h"

namespace pel::render::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 64;

// The 1 x 2 test strip in a green unlit material, named by the bundle's "Model".
assets::Bundle stripBundle(const std::string& templateText) {
    assets::BundleWriter writer("item_09901");
    EXPECT_TRUE(writer.add("Strip", assets::AssetKind::Mesh, figureWriter().glb()));
    EXPECT_TRUE(writer.add("Green", assets::AssetKind::Material,
                           std::string_view(R"({ "shader": "Unlit/Color",
                               "colors": { "_Color": [0, 1, 0, 1] } })")));
    EXPECT_TRUE(writer.add("Model", assets::AssetKind::Template, templateText));
    auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
    EXPECT_TRUE(bundle);
    return *bundle;
}

std::string modelNaming(const std::string& mesh) {
    return R"({ "format": "pelmoras-objects", "version": 1, "objects": [ { "name": "Model",
      "position": [5, -3, 2], "components": [ { "type": "CsItemInfo" } ],
      "children": [ { "name": "Body", "components": [ { "type": "MeshRenderer", "fields": {
        "mesh": { "asset": ")" +
           mesh + R"(" }, "materials": [ { "asset": "Green" } ] } } ] } ] } ] })";
}

class IconTest : public RenderTest {
protected:
    IconTest() : RenderTest({kSize, kSize}) {}
};

TEST_F(IconTest, TheIconFramesTheWholeModelOnATransparentGround) {
    auto icon = renderItemIcon(world, stripBundle(modelNaming("Strip")), "Model", kSize);
    ASSERT_TRUE(icon) << icon.error().message;
    ASSERT_EQ(icon->width, kSize);
    ASSERT_EQ(icon->height, kSize);
    int top = kSize, bottom = -1, left = kSize, right = -1;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Rgba8 p = icon->pixel(x, y);
            if (p.a == 0) {
                continue;
            }
            EXPECT_TRUE(near(p, kGreen, 8)) << x << "," << y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // Wherever the model stands, the strip (twice as tall as wide) fills most of the height,
    // inside the picture with a margin, and nothing is cut off at an edge.
    EXPECT_GT(bottom - top, kSize / 2);
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, kSize - 1);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, kSize - 1);
    EXPECT_LT(right - left, bottom - top);
    // The world is left as it was: the model and the icon's stage are gone.
    EXPECT_EQ(world.findObject("Model"), nullptr);
    EXPECT_EQ(world.findObject("IconStage"), nullptr);
}

TEST_F(IconTest, AModelThatCannotBeDrawnIsAnErrorNamingTheBundle) {
    struct Case {
        std::string templateText;
        const char* templateName;
        std::string message;
    };
    const std::vector<Case> cases = {
        {modelNaming("Strip"), "Figure", "bundle item_09901 has no template \"Figure\""},
        {modelNaming("Strip#Face"), "Model",
         "bundle item_09901, asset \"Strip\"#Face: it holds no mesh \"Face\""},
        {modelNaming("Lamp"), "Model", "bundle item_09901 has no mesh asset \"Lamp\""},
        {R"({ "format": "pelmoras-objects", "version": 1, "objects": [ { "name": "Model" } ] })",
         "Model", "template \"Model\" draws nothing"},
    };
    for (const Case& c : cases) {
        auto icon = renderItemIcon(world, stripBundle(c.templateText), c.templateName, kSize);
        ASSERT_FALSE(icon) << c.message;
        EXPECT_NE(icon.error().message.find(c.message), std::string::npos) << icon.error().message;
    }
    // The failures leave nothing behind, and the next icon renders.
    EXPECT_TRUE(renderItemIcon(world, stripBundle(modelNaming("Strip")), "Model", kSize));
}

// The build runs the program without a display: it brings up its own and reads the sample
// content's scrambled figure box bundle.
TEST(IconToolTest, TheProgramRendersSampleItemsWithoutADisplay) {
    pel::testing::TempDir dir;
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    const std::string bundles = PELMORAS_ITEM_BUNDLES;
    const auto run = pel::testing::runProgram(
        PELMORAS_RENDER_ITEMS_TOOL,
        {"--size", "48", "--out", (dir / "icons").string(), "00101=" + bundles + "/item_00101",
         "00301=" + bundles + "/item_00301"},
        scratch, {"DISPLAY"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* id : {"00101", "00301"}) {
        const std::string png = pel::testing::slurp(dir / "icons" / (std::string(id) + ".png"));
        auto image =
            decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(image) << id;
        EXPECT_EQ(image->width, 48);
        EXPECT_EQ(image->pixel(0, 0).a, 0) << id;
        EXPECT_EQ(image->pixel(24, 24).a, 255) << id;
    }

    const auto bad = pel::testing::runProgram(
        PELMORAS_RENDER_ITEMS_TOOL,
        {"--out", (dir / "more").string(), "00999=" + (dir / "none").string()}, scratch,
        {"DISPLAY"});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("none"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(dir / "more" / "00999.png"));
}

// The docs' pictures come from the same renderer: each template of the bundles in its cell,
// figure variants apart from the other items.
TEST(IconToolTest, TheSheetDrawsEveryTemplateOfTheBundlesInItsCell) {
    pel::testing::TempDir dir;
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    const std::string bundles = PELMORAS_ITEM_BUNDLES;
    const fs::path figures = dir / "figures.png", items = dir / "items.png";
    const auto run =
        pel::testing::runProgram(PELMORAS_FIGURE_SHEET_TOOL,
                                 {"--figures", figures.string(), "--items", items.string(),
                                  bundles + "/item_00101", bundles + "/item_00301"},
                                 scratch, {"DISPLAY"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto picture = [](const fs::path& path) {
        const std::string png = pel::testing::slurp(path);
        return decodeImage(
            std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    };
    auto figureSheet = picture(figures);
    ASSERT_TRUE(figureSheet);
    ASSERT_TRUE(picture(items));
    // One row of four cells for the box's three variants: the first three are drawn on, the
    // fourth is ground only.
    const Rgba8 ground = figureSheet->pixel(0, 0);
    const auto drawnIn = [&](int x0, int x1) {
        int drawn = 0;
        for (int y = 0; y < figureSheet->height; y += 2) {
            for (int x = x0; x < x1; x += 2) {
                drawn += near(figureSheet->pixel(x, y), ground, 6) ? 0 : 1;
            }
        }
        return drawn;
    };
    const int quarter = figureSheet->width / 4;
    for (int cell = 0; cell < 3; ++cell) {
        EXPECT_GT(drawnIn(cell * quarter + quarter / 4, cell * quarter + quarter * 3 / 4), 500)
            << "cell " << cell;
    }
    EXPECT_EQ(drawnIn(3 * quarter + quarter / 8, figureSheet->width), 0);

    const auto bad = pel::testing::runProgram(PELMORAS_FIGURE_SHEET_TOOL,
                                              {"--figures", (dir / "f2.png").string(), "--items",
                                               (dir / "i2.png").string(), (dir / "none").string()},
                                              scratch, {"DISPLAY"});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("none"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(dir / "f2.png"));
}

}  // namespace
}  // namespace pel::render::testing
