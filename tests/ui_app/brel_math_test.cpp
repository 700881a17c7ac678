#include <cmath>

#include <gtest/gtest.h>

#include "app/ui/brel_math.h"
#include "app/ui/cs_ui_appear.h"
#include "engine/core/world.h"
#include "engine/ui/graphic.h"

namespace pel::testing {

using namespace pel::app;
namespace {

// The standard Hermite basis, written independently of the polynomial the code uses.
Vec3 hermiteBasis(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2, float t) {
    const float h00 = 2 * std::pow(t, 3.0f) - 3 * t * t + 1;
    const float h10 = std::pow(t, 3.0f) - 2 * t * t + t;
    const float h01 = -2 * std::pow(t, 3.0f) + 3 * t * t;
    const float h11 = std::pow(t, 3.0f) - t * t;
    return h00 * p1 + h10 * t1 + h01 * p2 + h11 * t2;
}

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(BrelMath, HermiteFollowsTheStandardBasisAndHitsItsEnds) {
    struct Curve {
        Vec3 p1, t1, p2, t2;
    };
    const Curve curves[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}},
        {{-2, 3, 0.5f}, {4, -1, 2}, {5, -6, 1}, {-3, 2, 7}},
        {{1, 1, 1}, {10, 0, -10}, {1, 1, 1}, {-10, 0, 10}},
    };
    const float ts[] = {0, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1, -0.5f, 1.5f};
    for (const Curve& c : curves) {
        for (float t : ts) {
            SCOPED_TRACE(t);
            expectNear(BrelMath::Hermite(c.p1, c.t1, c.p2, c.t2, t),
                       hermiteBasis(c.p1, c.t1, c.p2, c.t2, t), 1e-4f);
        }
        EXPECT_EQ(BrelMath::Hermite(c.p1, c.t1, c.p2, c.t2, 0), c.p1);
        expectNear(BrelMath::Hermite(c.p1, c.t1, c.p2, c.t2, 1), c.p2);
    }
    expectNear(BrelMath::Hermite({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0.5f), {0.5f, 0, 0});
    expectNear(BrelMath::Hermite({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, 0.5f),
               {0.5f, 0.125f, 0});
}

TEST(BrelMath, SmoothIsTheClampedCubicEase) {
    struct Point {
        float t, expected;
    };
    const Point points[] = {
        {0, 0},     {0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f},
        {1, 1},     {1.25f, 0.78125f}, {1.5f, 0},    {2, 0},
        {-0.5f, 1}, {-2, 1},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.t);
        // The same polynomial written as 3t² − 2t³, clamped.
        const float closed = std::clamp(3 * p.t * p.t - 2 * p.t * p.t * p.t, 0.0f, 1.0f);
        EXPECT_NEAR(smooth(p.t), closed, 1e-6f);
        EXPECT_NEAR(smooth(p.t), p.expected, 1e-6f);
    }
    EXPECT_EQ(advanceParameter(0.9f, 0.25f, 1), 1.0f);
    EXPECT_FLOAT_EQ(advanceParameter(0.5f, 1.0f / 64, 2), 0.53125f);
}

// A world running at a given frame step, with one UI image that fades and grows.
struct AppearScene {
    explicit AppearScene(float step) {
        world.setFrameStep(step);
        panel = world.createObject("Panel");
        panel->setActive(false);
        image = panel->addComponent<ui::Image>();
        fade = panel->addComponent<CsUIAppearFade>();
        grow = panel->addComponent<CsUIAppearScale>();
    }
    World world;
    Object* panel;
    ui::Image* image;
    CsUIAppearFade* fade;
    CsUIAppearScale* grow;
};

TEST(CsUIAppear, FadeAndGrowEndExactlyWhateverTheFrameStep) {
    for (float step : {1.0f / 64, 1.0f / 60, 0.07f, 0.3f}) {
        SCOPED_TRACE(step);
        AppearScene scene(step);
        scene.world.runFrames(1);
        scene.panel->setActive(true);
        int frames = 0;
        float lastScale = -1;
        while (scene.panel->transform().localScale().x < 1.0f && frames < 100) {
            const float now = scene.panel->transform().localScale().x;
            EXPECT_GT(now, lastScale) << "grows every frame";
            lastScale = now;
            scene.world.runFrames(1);
            ++frames;
        }
        EXPECT_EQ(scene.panel->transform().localScale(), Vec3(1));
        EXPECT_EQ(scene.image->color(), Color(0, 0, 0, 0.5f));
        // 0.2 s at speed 5, in whole frames.
        EXPECT_LE(static_cast<float>(frames) * step, 0.2f + step + 1e-6f);
        scene.world.runFrames(5);
        EXPECT_EQ(scene.panel->transform().localScale(), Vec3(1)) << "and stays";
    }
}

TEST(CsUIAppear, ShowingAgainStartsFromNothingAndSpeedIsContent) {
    AppearScene scene(1.0f / 64);
    scene.fade->m_speed = 2.5f;
    scene.panel->setActive(true);
    scene.world.runFrames(30);
    ASSERT_EQ(scene.panel->transform().localScale(), Vec3(1));
    scene.panel->setActive(false);
    scene.panel->setActive(true);
    // The first step runs at once, with the frame time of the frame it is shown in.
    EXPECT_NEAR(scene.panel->transform().localScale().x, smooth(5.0f / 64), 1e-6f);
    EXPECT_NEAR(scene.image->color().a, 0.5f * smooth(2.5f / 64), 1e-6f);
    scene.world.runFrames(12);
    EXPECT_NEAR(scene.image->color().a, 0.5f * smooth(13.0f / 64 * 2.5f), 1e-5f);
    EXPECT_NEAR(scene.panel->transform().localScale().x, smooth(std::min(13.0f / 64 * 5, 1.0f)),
                1e-5f);
}

}  // namespace
}  // namespace pel::testing
