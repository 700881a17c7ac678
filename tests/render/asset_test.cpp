#include <string>

#include "engine/anim/animator.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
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
        // In front of the figure, which faces +z as its glTF file says.
        camera("Camera", {0, 1, 4}, kBlack)->transform().setRotation(eulerToRotation({0, 180, 0}));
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

// An item bundle as the content generator ships one: the model's .glb, a material naming its
// texture, the texture, and the template naming them all.
assets::Bundle itemBundle(const std::string& name, Rgba8 colour) {
    assets::BundleWriter writer(name);
    EXPECT_TRUE(writer.add("Figure01A", assets::AssetKind::Mesh, animatedFigureGlb()));
    EXPECT_TRUE(writer.add("Skin", assets::AssetKind::Material,
                           std::string_view(R"({ "shader": "Unlit/Texture",
                               "textures": { "_MainTex": "Figure01A_face" } })")));
    EXPECT_TRUE(writer.add("Broken", assets::AssetKind::Material,
                           std::string_view(R"({ "shader": "Unlit/Texture",
                               "textures": { "_MainTex": "NoSuchImage" } })")));
    auto png = encodePng(render::Image::filled(2, 2, colour));
    EXPECT_TRUE(png);
    EXPECT_TRUE(writer.add("Figure01A_face", assets::AssetKind::Image, *png));
    auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
    EXPECT_TRUE(bundle);
    return *bundle;
}

std::string itemTemplate(const std::string& mesh, const std::string& material,
                         const std::string& clip) {
    return R"({ "format": "pelmoras-objects", "version": 1,
  "objects": [ { "name": "Model", "id": 1,
    "components": [ { "type": "Animator", "fields": {
        "clips": [ { "asset": ")" +
           clip + R"(" }, "Figure01A#Bob" ], "defaultState": "Wave" } } ],
    "children": [
      { "name": "Body", "components": [ { "type": "SkinnedMeshRenderer", "fields": {
          "mesh": { "asset": ")" +
           mesh + R"(" }, "materials": [ { "asset": ")" + material + R"(" } ],
          "bones": [ { "ref": 2 }, { "ref": 3 } ], "rootBone": { "ref": 2 } } } ] },
      { "name": "Root", "id": 2,
        "children": [ { "name": "Upper", "id": 3, "position": [0, 1, 0] } ] } ] } ]
})";
}

class ItemAssetTest : public AssetTest {
protected:
    ItemAssetTest() { anim::registerAnimComponents(); }

    Result<std::shared_ptr<Object>> load(const assets::Bundle& home, const std::string& text) {
        auto scope = world.service<assets::BundleAssets>().scope(home);
        return loadTemplate(world, text, &scope);
    }
};

TEST_F(ItemAssetTest, ATemplateNamesTheAssetsOfItsOwnBundle) {
    const assets::Bundle item = itemBundle("item_00101", kGreen);
    // Another loaded bundle has assets of the same names: the template's own come first.
    ASSERT_TRUE(registry.add(itemBundle("item_00102", kRed)));
    auto model = load(item, itemTemplate("Figure01A#Body", "Skin", "Figure01A#Wave"));
    ASSERT_TRUE(model) << model.error().message;

    // Resolved as the template is read, before anything is created.
    auto* body = (*model)->find("Body")->getComponent<SkinnedMeshRenderer>();
    ASSERT_NE(body->mesh(), nullptr);
    EXPECT_EQ(body->mesh()->name, "Body");
    EXPECT_EQ(body->blendShapeCount(), 6);
    ASSERT_NE(body->sharedMaterial(), nullptr);
    EXPECT_EQ(body->sharedMaterial()->getTexture("_MainTex")->name(), "Figure01A_face");

    Object* figure = world.adopt(*model);
    auto* animator = figure->getComponent<anim::Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->stateNames(), (std::vector<std::string>{"Wave", "Bob"}));
    EXPECT_EQ(animator->state(), "Wave");
    EXPECT_FLOAT_EQ(animator->frameRate(), 10.0f);
    EXPECT_FLOAT_EQ(animator->length(), 1.0f);
    // Drawn in the own bundle's green, not the other bundle's red.
    EXPECT_TRUE(near(frame().pixel(32, 24), kGreen));

    // A second copy of the same names shares the mesh (one parse of the .glb) and material.
    auto again = load(item, itemTemplate("Figure01A", "Skin", "Figure01A#Wave"));
    ASSERT_TRUE(again) << again.error().message;
    auto* second = (*again)->find("Body")->getComponent<SkinnedMeshRenderer>();
    EXPECT_EQ(second->mesh(), body->mesh());
    EXPECT_EQ(second->sharedMaterial(), body->sharedMaterial());

    // An asset only another loaded bundle has is found there.
    assets::BundleWriter bare("item_00103");
    auto bareBundle = assets::Bundle::fromBytes(*bare.toBytes());
    ASSERT_TRUE(bareBundle);
    auto borrowed = load(*bareBundle, itemTemplate("Figure01A", "Skin", "Figure01A#Wave"));
    ASSERT_TRUE(borrowed) << borrowed.error().message;

    // A bone list that does not match the skin is reported when the renderer is created.
    pel::testing::LogCapture log;
    std::string oneBone = itemTemplate("Figure01A", "Skin", "Figure01A#Wave");
    oneBone.replace(oneBone.find(R"(, { "ref": 3 })"), 14, "");
    auto fewer = load(item, oneBone);
    ASSERT_TRUE(fewer) << fewer.error().message;
    world.adopt(*fewer);
    EXPECT_TRUE(log.contains("Body: 1 bones for mesh Body, whose skin has 2 joints"));
}

// A name the bundle lacks fails that template's load with the bundle and the asset named; the
// next template of the same bundle loads as if nothing happened.
TEST_F(ItemAssetTest, AMissingAssetIsALoadErrorNamingBundleAndAsset) {
    const assets::Bundle item = itemBundle("item_00101", kGreen);
    struct Case {
        std::string mesh, material, clip;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Figure02A", "Skin", "Figure01A#Wave",
         "bundle item_00101 has no mesh asset \"Figure02A\""},
        {"Figure01A#Face", "Skin", "Figure01A#Wave",
         "bundle item_00101, asset \"Figure01A\"#Face: it holds no mesh \"Face\""},
        {"Figure01A#Body", "Skin", "Figure01A#Dance",
         "bundle item_00101, asset \"Figure01A\"#Dance: it holds no animation \"Dance\""},
        {"Figure01A#Body", "Lacquer", "Figure01A#Wave",
         "bundle item_00101 has no material asset \"Lacquer\""},
        {"Figure01A#Body", "Broken", "Figure01A#Wave",
         "bundle item_00101 has no image asset \"NoSuchImage\""},
        {"Figure01A_face", "Skin", "Figure01A#Wave",
         "bundle item_00101 has no mesh asset \"Figure01A_face\""},
        {"Figure01A#Body", "Skin#Red", "Figure01A#Wave",
         "asset \"Skin#Red\": a material asset has no parts to name with '#'"},
    };
    for (const Case& c : cases) {
        auto model = load(item, itemTemplate(c.mesh, c.material, c.clip));
        ASSERT_FALSE(model) << c.mesh << " " << c.material << " " << c.clip;
        EXPECT_NE(model.error().message.find(c.message), std::string::npos)
            << model.error().message;
    }
    auto model = load(item, itemTemplate("Figure01A#Body", "Skin", "Figure01A#Wave"));
    ASSERT_TRUE(model) << model.error().message;
}

// A broken .glb is refused with the bundle and asset named, once, for every field naming it.
TEST_F(ItemAssetTest, ABrokenMeshIsRefusedWithTheBundleAndAssetNamed) {
    std::vector<std::uint8_t> glb = animatedFigureGlb();
    glb.resize(glb.size() / 2);
    assets::BundleWriter writer("item_00201");
    ASSERT_TRUE(writer.add("Figure01A", assets::AssetKind::Mesh, glb));
    auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
    ASSERT_TRUE(bundle);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto model = load(*bundle, itemTemplate("Figure01A#Body", "Skin", "Figure01A#Wave"));
        ASSERT_FALSE(model);
        EXPECT_NE(model.error().message.find(
                      "bundle item_00201, asset \"Figure01A\": not a usable glTF file"),
                  std::string::npos)
            << model.error().message;
    }
}

}  // namespace
}  // namespace pel::render::testing
