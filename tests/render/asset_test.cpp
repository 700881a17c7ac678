#include <string>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/object_format.h"
#include "engine/ui/register.h"
#include "tests/render/gltf_builder.h"
#include "tests/render/render_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::render::testing {
namespace {

// A figure as a bundle ships it: the glTF mesh, a material naming its texture, the texture.
assets::Bundle figureBundle(const std::string& materialJson) {
    assets::BundleWriter writer("figure_001");
    EXPECT_TRUE(writer.add("Body", assets::AssetKind::Mesh, figureGltf()));
    EXPECT_TRUE(writer.add("Skin", assets::AssetKind::Material, std::string_view(materialJson)));
    auto png = encodePng(render::Image::filled(2, 2, kGreen));
    EXPECT_TRUE(png);
    EXPECT_TRUE(writer.add("SkinTexture", assets::AssetKind::Image, *png));
    auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
    EXPECT_TRUE(bundle);
    return *bundle;
}

// The figure as a template names its assets and its bones.
constexpr const char* kFigureTemplate = R"({
  "format": "pelmoras-objects", "version": 1,
  "objects": [ { "name": "Figure", "id": 1,
    "components": [ { "type": "SkinnedMeshRenderer", "fields": {
        "mesh": { "asset": "Body" }, "materials": [ { "asset": "Skin" } ],
        "bones": [ { "ref": 2 }, { "ref": 3 } ], "rootBone": { "ref": 2 },
        "blendShapeWeights": [100] } } ],
    "children": [ { "name": "Root", "id": 2,
      "children": [ { "name": "Upper", "id": 3, "position": [0, 1, 0] } ] } ] } ]
})";

class AssetTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        connectRenderer(world, registry);
        camera("Camera", {0, 1, -4}, kBlack);
    }

    SkinnedMeshRenderer* loadFigure() {
        auto figure = loadTemplate(world, kFigureTemplate);
        EXPECT_TRUE(figure) << (figure ? "" : figure.error().message);
        if (!figure) {
            return nullptr;
        }
        return world.adopt(*figure)->getComponent<SkinnedMeshRenderer>();
    }

    assets::BundleRegistry registry;
};

TEST_F(AssetTest, RenderersFindTheirAssetsByNameInTheBundles) {
    ASSERT_TRUE(registry.add(figureBundle(
        R"({ "shader": "Unlit/Texture", "textures": { "_MainTex": "SkinTexture" },
             "colors": { "_Color": [1, 1, 1] }, "floats": { "_Outline_Width": 2 } })")));
    SkinnedMeshRenderer* figure = loadFigure();
    ASSERT_NE(figure, nullptr);
    ASSERT_NE(figure->mesh(), nullptr);
    EXPECT_EQ(figure->blendShapeCount(), 6);
    EXPECT_FLOAT_EQ(figure->blendShapeWeight(0), 100);
    ASSERT_EQ(figure->bones().size(), 2u);
    EXPECT_EQ(figure->rootBone()->name(), "Root");
    std::shared_ptr<Material> skin = figure->sharedMaterial();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->shaderName(), "Unlit/Texture");
    EXPECT_EQ(skin->program(), ShaderProgram::Unlit);
    EXPECT_FLOAT_EQ(skin->getFloat("_Outline_Width"), 2);
    ASSERT_NE(skin->getTexture("_MainTex"), nullptr);
    EXPECT_EQ(skin->getTexture("_MainTex")->name(), "SkinTexture");

    // Drawn three times as wide (the "Wide" shape at 100) in the texture's green.
    const render::Image image = frame();
    EXPECT_TRUE(near(image.pixel(32, 24), kGreen));
    EXPECT_TRUE(near(image.pixel(20, 24), kGreen));

    // The same names are one asset: a second figure shares the mesh and the material.
    SkinnedMeshRenderer* second = loadFigure();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mesh(), figure->mesh());
    EXPECT_EQ(second->sharedMaterial(), skin);
}

TEST_F(AssetTest, MissingOrBrokenAssetsAreReportedAndDrawnPlainly) {
    pel::testing::LogCapture log;
    ASSERT_TRUE(registry.add(figureBundle(R"({ "no shader": true })")));
    SkinnedMeshRenderer* figure = loadFigure();
    ASSERT_NE(figure, nullptr);
    EXPECT_NE(figure->mesh(), nullptr);
    EXPECT_EQ(figure->sharedMaterial(), nullptr);
    EXPECT_TRUE(log.contains("\"shader\" must name the shader"));
    EXPECT_TRUE(log.contains("material \"Skin\" not found"));
    // Drawn with the default material (white, lit) rather than not at all.
    EXPECT_FALSE(near(frame().pixel(32, 24), kBlack));

    EXPECT_EQ(figure->blendShapeIndex("Wide"), 0);
    EXPECT_EQ(figure->world().service<RenderSystem>().findMesh("NoSuchMesh"), nullptr);
    EXPECT_EQ(figure->world().service<RenderSystem>().findTexture("NoSuchImage"), nullptr);
}

}  // namespace
}  // namespace pel::render::testing
