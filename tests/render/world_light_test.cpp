/*
 * Checks two parts of the renderer by the colours they produce: whether a toon material takes its
 * colour from the light or from its own world colour, and how a reflection probe fills its faces
 * over several frames. The material tests change the shared toon material between frames and read
 * one pixel on each visible side of a box. The probe test uses the plain fixture and reads the
 * faces back from the renderer.
 */
#include <gtest/gtest.h>

#include "engine/core/object.h"
#include "engine/render/reflection_probe.h"
#include "tests/render/render_fixture.h"

namespace pel::render::testing {
namespace {

const Vec3 kEye{0, 0, -10};

// A toon box with a lit face on the left and a shaded one on the right, under a yellow sun.
class WorldColorRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        camera("Camera", kEye, kBlack);
        Object* box = world.createObject("Box");
        // The turn points a vertical edge at the camera, so two faces show at once. The sun shines
        // towards +x and reaches only the left one.
        box->transform().setEulerAngles({0, 45, 0});
        auto* r = box->addComponent<MeshRenderer>();
        r->setMesh(std::make_shared<const Mesh>(makeBox({4, 4, 4})));
        toon = Material::create("Toon", "Figure");
        // Half of the base colour: under the yellow sun the right face becomes (128, 128, 0).
        toon->setColor("_ShadeColor", Color{0.5f, 0.5f, 0.5f, 1});
        r->setSharedMaterial(toon);
        Object* sun = world.createObject("Sun");
        sun->transform().setEulerAngles({0, 90, 0});
        sun->addComponent<Light>()->setColor({1, 1, 0, 1});
    }
    std::shared_ptr<Material> toon;
};

TEST_F(WorldColorRenderTest, TheSwitchesPutTheWorldColourInPlaceOfTheLight) {
    Image image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), kYellow, 4)) << "the sun's colour by default";
    EXPECT_TRUE(near(image.pixel(38, 24), Rgba8{128, 128, 0, 255}, 4));

    // This colour shares no look with the yellow sun, so a pixel shows which of the two was used.
    // Lit it gives (0, 128, 255), shaded half of that.
    toon->setColor("_WorldColor", Color{0, 0.5f, 1, 1});
    EXPECT_TRUE(near(frame().pixel(26, 24), kYellow, 4)) << "no effect while switched on";

    for (const char* property :
         {"_Is_LightColor_Base", "_Is_LightColor_1st_Shade", "_Is_LightColor_2nd_Shade"}) {
        toon->setFloat(property, 0);
    }
    image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), Rgba8{0, 128, 255, 255}, 4));
    EXPECT_TRUE(near(image.pixel(38, 24), Rgba8{0, 64, 128, 255}, 4));

    // Only the lit part switched to the world colour.
    toon->setFloat("_Is_LightColor_1st_Shade", 1);
    image = frame();
    EXPECT_TRUE(near(image.pixel(26, 24), Rgba8{0, 128, 255, 255}, 4));
    // The right face follows the sun again while the left keeps the world colour: each switch acts
    // on its own part.
    EXPECT_TRUE(near(image.pixel(38, 24), Rgba8{128, 128, 0, 255}, 4));
}

TEST_F(RenderTest, AReflectionProbeCapturesItsSurroundingsOneFaceAFrame) {
    Object* holder = world.createObject("Probe");
    auto* probe = holder->addComponent<ReflectionProbe>();
    probe->setResolution(32);
    probe->setBackgroundColor(toColor(kBlue));
    // Red ahead (+z), green to the right (+x): each quad turned to face the probe.
    quad("Ahead", {0, 0, 3}, {8, 8}, kRed);
    MeshRenderer* right = quad("Right", {3, 0, 0}, {8, 8}, kGreen);
    right->transform().setRotation(lookRotation(axis::right));

    const int id = probe->renderProbe();
    for (int face = 0; face < ReflectionProbe::kFaceCount; ++face) {
        // Asked before each frame, this fails if the probe finishes in fewer frames than it has
        // faces.
        EXPECT_FALSE(probe->isFinishedRendering(id)) << "before face " << face;
        frame();
    }
    ASSERT_TRUE(probe->isFinishedRendering(id));
    auto centre = [&](int face) {
        // A failed read is reported and yields an empty colour, so the remaining faces are still
        // checked. (16, 16) is the middle of a 32 x 32 face.
        auto pixels = renderer.readPixels(probe->face(face));
        EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().message);
        return pixels ? pixels->pixel(16, 16) : Rgba8{};
    };
    EXPECT_TRUE(near(centre(0), kGreen)) << "+x";
    // Nothing stands on this side, so the probe's own background shows.
    EXPECT_TRUE(near(centre(1), kBlue)) << "-x";
    EXPECT_TRUE(near(centre(4), kRed)) << "+z";
    EXPECT_TRUE(near(centre(5), kBlue)) << "-z";

    // A second render starts over and finishes the first identity with it.
    const int again = probe->renderProbe();
    EXPECT_GT(again, id);
    EXPECT_FALSE(probe->isFinishedRendering(again));
    for (int face = 0; face < ReflectionProbe::kFaceCount; ++face) {
        frame();
    }
    EXPECT_TRUE(probe->isFinishedRendering(again));
}

}  // namespace
}  // namespace pel::render::testing
