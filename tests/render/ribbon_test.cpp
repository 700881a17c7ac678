// Line geometry, made without the GPU.
#include <gtest/gtest.h>

#include "engine/render/ribbon.h"

namespace pel::render::detail {
namespace {

constexpr float kEps = 1e-5f;

void expectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, kEps);
    EXPECT_NEAR(actual.y, expected.y, kEps);
    EXPECT_NEAR(actual.z, expected.z, kEps);
}

TEST(RibbonTest, StripWidensAndBlendsFromStartToEnd) {
    RibbonStyle style{1, 3, Color{1, 0, 0, 1}, Color{0, 0, 1, 1}, Color{1, 1, 1, 0.5f}};
    // Along +X, seen from in front (-Z): the strip spreads along Y.
    const Ribbon ribbon =
        buildRibbon({{-2, 0, 0}, {0, 0, 0}, {2, 0, 0}}, false, {0, 0, -10}, style);
    ASSERT_EQ(ribbon.vertices.size(), 6u);
    EXPECT_EQ(ribbon.indices, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}));
    const float halfWidths[] = {0.5f, 1.0f, 1.5f};
    const float x[] = {-2, 0, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        const RibbonVertex& lower = ribbon.vertices[2 * i];
        const RibbonVertex& upper = ribbon.vertices[2 * i + 1];
        const float half = halfWidths[i];
        // Both sides of the point, across the line and across the view.
        EXPECT_NEAR(std::abs(lower.position.y - upper.position.y), 2 * half, kEps) << i;
        EXPECT_NEAR(lower.position.y + upper.position.y, 0, kEps) << i;
        EXPECT_NEAR(lower.position.x, x[i], kEps);
        EXPECT_NEAR(upper.position.z, 0, kEps);
        const float t = static_cast<float>(i) / 2;
        EXPECT_EQ(lower.uv, (Vec2{t, 0}));
        EXPECT_EQ(upper.uv, (Vec2{t, 1}));
        EXPECT_EQ(lower.color, upper.color);
        EXPECT_NEAR(lower.color.r, 1 - t, kEps);
        EXPECT_NEAR(lower.color.b, t, kEps);
        EXPECT_NEAR(lower.color.a, 0.5f, kEps) << "tinted";
    }
}

TEST(RibbonTest, TurnsToFaceTheEye) {
    RibbonStyle style;
    style.startWidth = style.endWidth = 2;
    // Seen from above, a line along X spreads along Z.
    const Ribbon ribbon = buildRibbon({{0, 0, 0}, {4, 0, 0}}, false, {2, 10, 0}, style);
    ASSERT_EQ(ribbon.vertices.size(), 4u);
    for (const RibbonVertex& v : ribbon.vertices) {
        EXPECT_NEAR(v.position.y, 0, kEps);
        EXPECT_NEAR(std::abs(v.position.z), 1, kEps);
    }
}

TEST(RibbonTest, LoopsCloseAndTooFewPointsMakeNothing) {
    const RibbonStyle style;
    const Ribbon triangle =
        buildRibbon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true, {0, 0, -10}, style);
    ASSERT_EQ(triangle.vertices.size(), 8u) << "back to the first point";
    expectNear(triangle.vertices[6].position + triangle.vertices[7].position, Vec3{0});
    EXPECT_EQ(triangle.indices.size(), 18u);
    // Two points are a line, looped or not.
    EXPECT_EQ(buildRibbon({{0, 0, 0}, {1, 0, 0}}, true, {0, 0, -10}, style).vertices.size(), 4u);
    EXPECT_TRUE(buildRibbon({{0, 0, 0}}, true, {0, 0, -10}, style).vertices.empty());
    EXPECT_TRUE(buildRibbon({}, false, {0, 0, -10}, style).indices.empty());
}

}  // namespace
}  // namespace pel::render::detail
