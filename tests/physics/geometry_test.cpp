#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine/physics/geometry.h"

namespace pel::physics {
namespace {

float triangulatedArea(const std::vector<Vec2>& polygon, const std::vector<int>& triangles) {
    float area = 0;
    for (std::size_t i = 0; i < triangles.size(); i += 3) {
        area += signedArea(
            {polygon[triangles[i]], polygon[triangles[i + 1]], polygon[triangles[i + 2]]});
    }
    return area;
}

struct PolygonCase {
    const char* name;
    std::vector<Vec2> polygon;
    float area;  // 0: must be refused
};

TEST(PolygonTriangulation, CoversThePolygonExactlyOrRefusesIt) {
    std::vector<PolygonCase> cases = {
        {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
        {"clockwise square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 4},
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3},
        {"comb",
         {{0, 0},
          {5, 0},
          {5, 3},
          {4, 3},
          {4, 1},
          {3, 1},
          {3, 3},
          {2, 3},
          {2, 1},
          {1, 1},
          {1, 3},
          {0, 3}},
         11},
        {"straight corners", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}}, 4},
        {"repeated corner", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1},
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 0},
        {"two corners", {{0, 0}, {1, 0}}, 0},
        {"all on a line", {{0, 0}, {1, 0}, {2, 0}}, 0},
    };
    for (const PolygonCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> triangles = triangulatePolygon(c.polygon);
        if (c.area == 0) {
            EXPECT_TRUE(triangles.empty());
            continue;
        }
        ASSERT_FALSE(triangles.empty());
        // Counter-clockwise pieces whose areas add up to the polygon's: no gaps, no overlaps.
        for (std::size_t i = 0; i < triangles.size(); i += 3) {
            EXPECT_GT(signedArea({c.polygon[triangles[i]], c.polygon[triangles[i + 1]],
                                  c.polygon[triangles[i + 2]]}),
                      0);
        }
        EXPECT_NEAR(triangulatedArea(c.polygon, triangles), c.area, 1e-5f);
    }
}

TEST(PolygonTriangulation, PlanarPolygonInSpace) {
    // A wall-like rectangle in the x-y plane, turned about y.
    Quat turn = eulerToRotation({0, 30, 0});
    std::vector<Vec3> wall;
    for (Vec2 p : std::vector<Vec2>{{0, 0}, {3, 0}, {3, 2}, {0, 2}}) {
        wall.push_back(turn * Vec3(p.x, p.y, 0));
    }
    std::vector<int> triangles = triangulatePlanarPolygon(wall);
    ASSERT_EQ(triangles.size(), 6u);
    float area = 0;
    for (std::size_t i = 0; i < triangles.size(); i += 3) {
        area += glm::length(glm::cross(wall[triangles[i + 1]] - wall[triangles[i]],
                                       wall[triangles[i + 2]] - wall[triangles[i]])) /
                2;
    }
    EXPECT_NEAR(area, 6, 1e-5f);
}

TEST(PolygonClipping, KeepsThePartInsideTheRectangle) {
    std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_NEAR(std::abs(signedArea(clipPolygonToRect(square, {1, 1}, {2, 3}))), 2, 1e-5f);
    EXPECT_NEAR(std::abs(signedArea(clipPolygonToRect(square, {3, 3}, {9, 9}))), 1, 1e-5f);
    EXPECT_NEAR(std::abs(signedArea(clipPolygonToRect(square, {-1, -1}, {9, 9}))), 16, 1e-5f);
    EXPECT_TRUE(clipPolygonToRect(square, {5, 5}, {6, 6}).empty());
    std::vector<Vec2> triangle{{0, 0}, {4, 0}, {0, 4}};
    // The corner (2..4, 2..4) lies beyond the hypotenuse: nothing of it is left.
    EXPECT_TRUE(clipPolygonToRect(triangle, {2.5f, 2.5f}, {4, 4}).empty());
    // The square (1..3, 1..3) less its corner beyond x + y = 4.
    EXPECT_NEAR(std::abs(signedArea(clipPolygonToRect(triangle, {1, 1}, {3, 3}))), 2, 1e-5f);
}

TEST(PointInPolygon, ConcaveShape) {
    std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_TRUE(pointInPolygon({0.5f, 1.5f}, l));
    EXPECT_TRUE(pointInPolygon({1.5f, 0.5f}, l));
    EXPECT_FALSE(pointInPolygon({1.5f, 1.5f}, l));
    EXPECT_FALSE(pointInPolygon({-0.1f, 0.5f}, l));
}

TEST(SegmentBoxDistance, MatchesDenseSampling) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3, 3);
    Vec3 half{1, 0.5f, 0.25f};
    for (int trial = 0; trial < 200; ++trial) {
        Vec3 p0{coordinate(random), coordinate(random), coordinate(random)};
        Vec3 p1{coordinate(random), coordinate(random), coordinate(random)};
        float sampled = std::numeric_limits<float>::max();
        for (int i = 0; i <= 4000; ++i) {
            Vec3 p = p0 + (p1 - p0) * (i / 4000.0f);
            Vec3 gap = p - glm::clamp(p, -half, half);
            sampled = std::min(sampled, glm::dot(gap, gap));
        }
        float exact = segmentBoxDistanceSquared(p0, p1, half);
        // Never above any sampled point, and within the sampling step of the best one.
        EXPECT_LE(exact, sampled + 1e-5f);
        EXPECT_NEAR(std::sqrt(exact), std::sqrt(sampled), 3e-3f);
    }
}

TEST(SegmentSegmentDistance, ParallelCrossedAndDegenerate) {
    EXPECT_NEAR(segmentSegmentDistanceSquared({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}), 1,
                1e-6f);
    EXPECT_NEAR(segmentSegmentDistanceSquared({-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}), 4,
                1e-6f);
    EXPECT_NEAR(segmentSegmentDistanceSquared({0, 0, 0}, {0, 0, 0}, {3, 4, 0}, {3, 4, 0}), 25,
                1e-5f);
    // Beyond the ends: the end points decide.
    EXPECT_NEAR(segmentSegmentDistanceSquared({0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}), 4,
                1e-6f);
}

TEST(RayShapes, StartOnTheSurfaceGoingInHitsAtZero) {
    Ray ray{{0, 0, -1}, axis::forward};
    auto sphere = raySphere(ray, {0, 0, 0}, 1, 10);
    ASSERT_TRUE(sphere);
    EXPECT_FLOAT_EQ(sphere->distance, 0);
    auto box = rayBox(ray, Mat4(1), {0, 0, 0}, Vec3(1), 10);
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->distance, 0);
    // Going out from the surface is no hit.
    EXPECT_FALSE(raySphere({{0, 0, -1}, -axis::forward}, {0, 0, 0}, 1, 10));
    // A singular box matrix hits nothing.
    Mat4 flat(1);
    flat[2][2] = 0;
    EXPECT_FALSE(rayBox({{0, 0, -5}, axis::forward}, flat, {0, 0, 0}, Vec3(1), 10));
}

TEST(RayShapes, RayLeavesABoxWhereItsSlabsEnd) {
    const Aabb box{{-1, -1, 2}, {1, 1, 4}};
    struct Case {
        const char* name;
        Ray ray;
        float maxDistance;
        std::optional<float> exit;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"through from the front", {{0, 0, 0}, {0, 0, 1}}, inf, 4.0f},
        {"from inside", {{0, 0, 3}, {0, 0, 1}}, inf, 1.0f},
        {"cut short by the maximum", {{0, 0, 0}, {0, 0, 1}}, 3.0f, 3.0f},
        {"ending before the box", {{0, 0, 0}, {0, 0, 1}}, 1.9f, std::nullopt},
        {"parallel outside a slab", {{1.5f, 0, 0}, {0, 0, 1}}, inf, std::nullopt},
        {"parallel along a face", {{1, 0, 0}, {0, 0, 1}}, inf, 4.0f},
        {"pointing away", {{0, 0, 0}, {0, 0, -1}}, inf, std::nullopt},
        {"diagonal out through a side",
         {{0, 0, 3}, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}},
         inf,
         std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto exit = rayAabbExit(c.ray, box, c.maxDistance);
        ASSERT_EQ(exit.has_value(), c.exit.has_value());
        if (exit) {
            EXPECT_NEAR(*exit, *c.exit, 1e-5f);
        }
    }
}

}  // namespace
}  // namespace pel::physics
