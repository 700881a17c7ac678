#include <cstdlib>

#include "engine/core/layers.h"
#include "tests/render/render_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::render::testing {
namespace {

// Camera at z = -10 looking along +Z, 60 degrees high: at z = 0 the 64 x 48 screen spans
// x -7.7..7.7 and y -5.77..5.77.
constexpr Vec3 kEye{0, 0, -10};

TEST_F(RenderTest, QuadShowsItsColourWhereTheCameraSeesIt) {
    camera("Camera", kEye, kBlue);
    quad("Centre", {0, 0, 0}, {2, 2}, kRed);
    quad("UpperLeft", {-4, 3, 0}, {2, 2}, kGreen);
    const Image image = frame();
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    EXPECT_TRUE(near(image.pixel(32, 24), kRed));
    // Up and left in the world are up and left in the picture (its rows run top first).
    EXPECT_TRUE(near(image.pixel(15, 11), kGreen));
    EXPECT_TRUE(near(image.pixel(48, 11), kBlue));
    EXPECT_TRUE(near(image.pixel(15, 36), kBlue));
    EXPECT_TRUE(near(image.pixel(2, 45), kBlue));
    EXPECT_EQ(renderer.stats().renderables, 2);
}

TEST_F(RenderTest, OnlyActiveEnabledRenderersInTheMaskAreDrawn) {
    Camera* cam = camera("Camera", kEye, kBlue);
    MeshRenderer* r = quad("Quad", {0, 0, 0}, {4, 4}, kRed);
    r->object().setLayer(8);
    EXPECT_TRUE(near(frame().pixel(32, 24), kRed));

    cam->setCullingMask(layers::kEverything & ~layers::bit(8));
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    cam->setCullingMask(layers::bit(8));
    EXPECT_TRUE(near(frame().pixel(32, 24), kRed));

    r->object().setActive(false);
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    r->object().setActive(true);
    r->setEnabled(false);
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    r->setEnabled(true);
    EXPECT_TRUE(near(frame().pixel(32, 24), kRed));
    world.destroy(r->object());
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    EXPECT_EQ(renderer.stats().renderables, 0);
}

TEST_F(RenderTest, CamerasDrawInDepthOrderEachOverTheLast) {
    // The later camera keeps the picture and clears only depth: its far quad still shows over
    // the near quad of the camera before it.
    Camera* back = camera("Back", kEye, kBlue, 0);
    back->setCullingMask(layers::bit(8));
    Camera* front = camera("Front", kEye, kBlack, 1, CameraClearFlags::Depth);
    front->setCullingMask(layers::bit(9));
    quad("Near", {0, 0, 0}, {8, 8}, kGreen)->object().setLayer(8);
    quad("Far", {0, 0, 20}, {8, 8}, kRed)->object().setLayer(9);
    Image image = frame();
    EXPECT_TRUE(near(image.pixel(32, 24), kRed));
    EXPECT_TRUE(near(image.pixel(32, 24 - 12), kGreen));
    EXPECT_TRUE(near(image.pixel(2, 2), kBlue));

    // Drawn first now, its picture is painted over by the camera that clears to blue.
    front->setDepth(-1);
    image = frame();
    EXPECT_TRUE(near(image.pixel(32, 24), kGreen));
    EXPECT_EQ(renderer.stats().cameras, 2);
}

TEST_F(RenderTest, ViewportRectLimitsTheCamera) {
    camera("Full", kEye, kBlue, 0);
    camera("RightHalf", kEye, kRed, 1)->setRect({0.5f, 0, 0.5f, 1});
    const Image image = frame();
    EXPECT_TRUE(near(image.pixel(10, 24), kBlue));
    EXPECT_TRUE(near(image.pixel(54, 24), kRed));
}

TEST_F(RenderTest, MaterialCopiesArePerRendererAndUnknownPropertiesAreKept) {
    camera("Camera", kEye, kBlue);
    MeshRenderer* left = quad("Left", {-3, 0, 0}, {3, 3}, kGreen);
    MeshRenderer* right = quad("Right", {3, 0, 0}, {3, 3}, kGreen);
    std::shared_ptr<Material> shared = left->sharedMaterial();
    right->setSharedMaterial(shared);

    std::shared_ptr<Material> own = left->material();
    ASSERT_NE(own, shared);
    EXPECT_EQ(left->material(), own) << "the copy is made once";
    EXPECT_EQ(own->name(), "Left (Instance)");
    own->setColor("_Color", toColor(kRed));
    // A property the shader does not have: stored, read back, and drawing goes on.
    own->setFloat("_Outline_Width", 3.5f);
    own->setVector("_NoSuchVector", {1, 2, 3, 4});
    EXPECT_FALSE(own->hasProperty("_Outline_Width"));
    EXPECT_TRUE(own->hasProperty("_Color"));
    EXPECT_FLOAT_EQ(own->getFloat("_Outline_Width"), 3.5f);
    EXPECT_EQ(own->getVector("_NoSuchVector"), (Vec4{1, 2, 3, 4}));

    const Image image = frame();
    EXPECT_TRUE(near(image.pixel(32 - 13, 24), kRed));
    EXPECT_TRUE(near(image.pixel(32 + 13, 24), kGreen));
    EXPECT_EQ(shared->getColor("_Color"), toColor(kGreen));
    EXPECT_EQ(right->sharedMaterial(), shared);
}

TEST_F(RenderTest, TextureOffsetScrollsTheTexture) {
    camera("Camera", kEye, kBlack);
    // Two texels: red on the left, blue on the right, drawn without filtering.
    Image pixels = Image::filled(2, 1, kRed);
    pixels.setPixel(1, 0, kBlue);
    auto texture = Texture::fromImage(pixels, "RedBlue");
    texture->setFilter(TextureFilter::Point);
    MeshRenderer* r = quad("Quad", {0, 0, 0}, {8, 8}, kWhite);
    r->sharedMaterial()->setTexture("_MainTex", texture);
    Image image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), kRed));
    EXPECT_TRUE(near(image.pixel(38, 24), kBlue));

    r->sharedMaterial()->setTextureOffset("_MainTex", {0.5f, 0});
    image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), kBlue));
    EXPECT_TRUE(near(image.pixel(38, 24), kRed));
    EXPECT_EQ(r->sharedMaterial()->getTextureOffset("_MainTex"), (Vec2{0.5f, 0}));
}

TEST_F(RenderTest, ToonShadingLightsTheFacesTowardsTheLight) {
    camera("Camera", kEye, kBlack);
    Object* box = world.createObject("Box");
    box->transform().setEulerAngles({0, 45, 0});
    auto* r = box->addComponent<MeshRenderer>();
    r->setMesh(std::make_shared<const Mesh>(makeBox({4, 4, 4})));
    auto toon = Material::create("Toon", "Figure");
    toon->setColor("_ShadeColor", Color{0.5f, 0.5f, 0.5f, 1});
    r->setSharedMaterial(toon);
    Object* sun = world.createObject("Sun");
    sun->transform().setEulerAngles({0, 90, 0});  // shines along +X: from the left
    auto* light = sun->addComponent<Light>();

    Image image = frame();
    const Rgba8 litFace = image.pixel(26, 24);
    const Rgba8 shadeFace = image.pixel(38, 24);
    EXPECT_TRUE(near(litFace, kWhite, 4));
    EXPECT_TRUE(near(shadeFace, Rgba8{128, 128, 128, 255}, 4));

    light->setIntensity(0.5f);
    EXPECT_TRUE(near(frame().pixel(26, 24), Rgba8{128, 128, 128, 255}, 4));
    light->setIntensity(1);

    // The face light vector overrides the main light: now from the right.
    toon->setVector("_FaceLightVec", {1, 0, 0, 1});
    image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), Rgba8{128, 128, 128, 255}, 4));
    EXPECT_TRUE(near(image.pixel(38, 24), kWhite, 4));
}

TEST_F(RenderTest, LineRendererDrawsItsStrip) {
    camera("Camera", kEye, kBlue);
    Object* o = world.createObject("Line");
    auto* line = o->addComponent<LineRenderer>();
    line->setPositions({{-6, 0, 0}, {6, 0, 0}});
    line->setWidth(1, 1);
    line->setColors(toColor(kRed), toColor(kYellow));
    const Image image = frame();
    // Blended along the line: about 7 % and 95 % of the way at these columns.
    EXPECT_TRUE(near(image.pixel(10, 24), Rgba8{255, 18, 0, 255}, 12));
    EXPECT_TRUE(near(image.pixel(54, 24), Rgba8{255, 242, 0, 255}, 12));
    EXPECT_TRUE(near(image.pixel(32, 10), kBlue));
    EXPECT_TRUE(near(image.pixel(32, 38), kBlue));

    // In the object's own space: moved up with it.
    line->setUseWorldSpace(false);
    o->transform().setPosition({0, 3, 0});
    EXPECT_TRUE(near(frame().pixel(32, 24 - 12), Rgba8{255, 128, 0, 255}, 25));
    world.destroy(*o);
    EXPECT_TRUE(near(frame().pixel(32, 12), kBlue));
}

TEST_F(RenderTest, FlashCoversTheWholeScreen) {
    camera("Camera", kEye, kBlue);
    quad("Quad", {0, 0, 0}, {4, 4}, kRed);
    renderer.setFlashColor({1, 1, 1, 1});
    Image image = frame();
    EXPECT_TRUE(near(image.pixel(32, 24), kWhite));
    EXPECT_TRUE(near(image.pixel(0, 0), kWhite));
    EXPECT_TRUE(near(image.pixel(63, 47), kWhite));
    renderer.setFlashColor({1, 1, 1, 0.5f});
    EXPECT_TRUE(near(frame().pixel(2, 2), Rgba8{128, 128, 255, 255}));
    renderer.setFlashColor({1, 1, 1, 0});
    EXPECT_TRUE(near(frame().pixel(2, 2), kBlue));
}

TEST_F(RenderTest, CameraRendersOnDemandIntoItsTarget) {
    camera("Screen", kEye, kBlue);
    Camera* offscreen = camera("Icon", kEye, kYellow, 5);
    offscreen->setEnabled(false);
    auto target = Texture::renderTarget(32, 32, "Icon");
    offscreen->setTargetTexture(target);
    offscreen->setCullingMask(layers::bit(8));
    quad("Item", {0, 0, 0}, {4, 4}, kRed)->object().setLayer(8);
    quad("Top", {0, 4.5f, 0}, {2, 1}, kGreen)->object().setLayer(8);

    // Not drawn in frames while disabled; the screen camera does not see layer 8 either.
    Camera* screen = world.findObject("Screen")->getComponent<Camera>();
    screen->setCullingMask(layers::bit(0));
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    EXPECT_EQ(renderer.stats().cameras, 1);

    ASSERT_TRUE(offscreen->render());
    auto pixels = renderer.readPixels(target);
    ASSERT_TRUE(pixels) << pixels.error().message;
    ASSERT_EQ(pixels->width, 32);
    ASSERT_EQ(pixels->height, 32);
    EXPECT_TRUE(near(pixels->pixel(16, 16), kRed));
    EXPECT_TRUE(near(pixels->pixel(1, 1), kYellow));
    // Rows top first here too.
    EXPECT_TRUE(near(pixels->pixel(16, 3), kGreen));
    EXPECT_TRUE(near(pixels->pixel(16, 28), kYellow));

    pel::testing::LogCapture log;
    EXPECT_FALSE(screen->render());
    EXPECT_TRUE(log.contains("has no target texture"));
}

TEST_F(RenderTest, PictureFollowsTheScreenSize) {
    camera("Camera", kEye, kBlue);
    world.service<Device>().setScreenSize({80, 40});
    const Image image = frame();
    EXPECT_EQ(image.width, 80);
    EXPECT_EQ(image.height, 40);
    EXPECT_TRUE(near(image.pixel(79, 39), kBlue));
}

TEST_F(RenderTest, WhatJoinedBeforeTheStartIsDrawnAndAgainAfterARestart) {
    renderer.stop();
    camera("Camera", kEye, kBlue);
    quad("Shown", {-3, 0, 0}, {2, 2}, kRed);
    quad("Hidden", {3, 0, 0}, {2, 2}, kGreen)->setEnabled(false);
    world.runFrames(2);  // nothing drawn, nothing lost
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(renderer.startOffscreen());
        const Image image = frame();
        EXPECT_TRUE(near(image.pixel(32 - 13, 24), kRed)) << "start " << start;
        EXPECT_TRUE(near(image.pixel(32 + 13, 24), kBlue)) << "start " << start;
        EXPECT_EQ(renderer.stats().renderables, 1);
        renderer.stop();
    }
}

TEST_F(RenderTest, CameraOnAnInactiveObjectRendersOnDemandEachTimeAsked) {
    camera("Screen", kEye, kBlue)->setCullingMask(layers::bit(0));
    Camera* icon = camera("Icon", kEye, kYellow);
    auto target = Texture::renderTarget(16, 16, "Icon");
    icon->setTargetTexture(target);
    icon->setCullingMask(layers::bit(8));
    icon->object().setActive(false);
    MeshRenderer* item = quad("Item", {0, 0, 0}, {4, 4}, kRed);
    item->object().setLayer(8);
    EXPECT_TRUE(near(frame().pixel(32, 24), kBlue));
    EXPECT_EQ(renderer.stats().cameras, 1);
    for (Rgba8 colour : {kRed, kGreen}) {
        item->sharedMaterial()->setColor("_Color", toColor(colour));
        ASSERT_TRUE(icon->render());
        auto pixels = renderer.readPixels(target);
        ASSERT_TRUE(pixels) << pixels.error().message;
        EXPECT_TRUE(near(pixels->pixel(8, 8), colour));
        EXPECT_TRUE(near(pixels->pixel(0, 0), kYellow));
    }
}

TEST(RenderStartTest, WithoutADisplayStartingFailsWithAReason) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    setenv("DISPLAY", ":31999", 1);
    World world;
    auto started = world.service<RenderSystem>().startOffscreen();
    if (saved.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", saved.c_str(), 1);
    }
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("no X display"), std::string::npos);
    EXPECT_FALSE(world.service<RenderSystem>().isStarted());
    // Frames still run; there is just nothing drawn.
    world.runFrames(2);
}

}  // namespace
}  // namespace pel::render::testing
