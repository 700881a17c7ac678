#include <cmath>

#include "engine/ar/visuals.h"
#include "engine/physics/geometry.h"
#include "engine/render/renderers.h"
#include "tests/ar/ar_fixture.h"

namespace pel::testing {
namespace {

// Standing 1.5 m over the floor, looking 60 degrees down: the centre of the view meets the
// floor 1.5 / tan 60 metres ahead.
const Vec3 kEye{0, 1.5f, 0};
constexpr float kDown = 60;
const float kFloorAhead = 1.5f / std::tan(60 * kDegToRad);

TEST_F(ArTest, FloorInViewLongerThanTheDetectionTimeBecomesAPlaneTheCentreRayHits) {
    look(kEye, kDown);
    run(0.9f);
    EXPECT_TRUE(planeObjects().empty());
    run(0.2f);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_TRUE(floor->object().compareTag("ARPlane"));
    EXPECT_EQ(floor->alignment, ar::PlaneAlignment::HorizontalUp);
    expectNear(floor->normal(), {0, 1, 0});
    EXPECT_NE(floor->object().getComponent<physics::MeshCollider>(), nullptr);

    // The camera object took the pose, so its centre ray meets the plane at the analytic point.
    expectNear(rig->cameraObject->transform().position(), kEye);
    auto hit = centreRayPlaneHit();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), &floor->object());
    expectNear(hit->point, {0, 0, kFloorAhead});
    expectNear(hit->normal, {0, 1, 0});
}

// The room's camera start is where a person holds the device, looking down at the floor: the
// floor is found by waiting, without a move, and the centre ray lands on it.
TEST_F(ArTest, TheCameraStartsWhereTheRoomSaysAndFindsTheFloorWithoutAMove) {
    auto room = ar::loadEnvironmentFile(roomFile());
    ASSERT_TRUE(room);
    ASSERT_TRUE(room->cameraStart);
    const ar::CameraPose start = service().cameraPose();
    expectNear(start.position, room->cameraStart->position);
    EXPECT_GT(start.position.y, 1.0f) << "standing height";
    EXPECT_LT((start.rotation * axis::forward).y, -0.3f) << "looking down";
    EXPECT_EQ(planeOn("Floor"), nullptr);
    run(2.0f);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    auto hit = centreRayPlaneHit();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), &floor->object());
}

TEST_F(ArTest, PointingAwayBeforeTheDetectionTimeGivesNoPlane) {
    look(kEye, kDown);
    run(0.5f);
    // Up at the wall: the floor and the table are out of view, and walls are not looked for.
    look(kEye, -30);
    run(1.5f);
    EXPECT_TRUE(planeObjects().empty());
    // The time in view starts again from nothing.
    look(kEye, kDown);
    run(0.6f);
    EXPECT_TRUE(planeObjects().empty());
    run(0.5f);
    EXPECT_NE(planeOn("Floor"), nullptr);
}

TEST_F(ArTest, DisablingThePlaneManagerStopsNewPlanesAndKeepsFoundOnes) {
    rig->planes->setEnabled(false);
    look(kEye, kDown);
    run(2);
    EXPECT_TRUE(planeObjects().empty());
    EXPECT_FALSE(centreRayPlaneHit());

    rig->planes->setEnabled(true);
    run(1.1f);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    Vec2 sizeWhenStopped = floor->size();

    // Disabled again: the plane stays (and is still hit) but grows no further.
    rig->planes->setEnabled(false);
    run(3);
    EXPECT_TRUE(floor->object().activeInHierarchy());
    EXPECT_EQ(floor->size(), sizeWhenStopped);
    EXPECT_TRUE(centreRayPlaneHit());
}

TEST_F(ArTest, HidingOnDisableTakesPlanesOutOfRaysUntilEnabledAgain) {
    rig->planes->hidePlanesWhenDisabled = true;
    look(kEye, kDown);
    run(1.1f);
    ASSERT_TRUE(centreRayPlaneHit());
    rig->planes->setEnabled(false);
    EXPECT_FALSE(centreRayPlaneHit());
    EXPECT_TRUE(planeObjects().empty());
    rig->planes->setEnabled(true);
    EXPECT_TRUE(centreRayPlaneHit());
    EXPECT_EQ(rig->planes->planes().size(), 1u);
}

TEST_F(ArTest, PlaneGrowsFromASquareToTheWholeOutline) {
    rig->planes->startSize = 0.4f;
    rig->planes->growTime = 2;
    look(kEye, kDown);
    run(1.0f + 1.5f / 64);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_FALSE(floor->fullyGrown);
    Vec2 first = floor->size();
    EXPECT_LT(first.x, 0.5f);
    EXPECT_LT(first.y, 0.5f);
    // Not yet at the far corner of the floor.
    EXPECT_FALSE(physics().raycast({{2.4f, 3, 3.9f}, -axis::up}));

    run(1);
    Vec2 middle = floor->size();
    EXPECT_GT(middle.x, first.x);
    EXPECT_FALSE(floor->fullyGrown);

    run(1.1f);
    EXPECT_TRUE(floor->fullyGrown);
    Vec2 full = floor->size();
    EXPECT_NEAR(full.x, 5, 1e-4f);
    EXPECT_NEAR(full.y, 5, 1e-4f);
    // The whole floor is hit now, and only the floor: not beyond its edge.
    auto corner = physics().raycast({{2.4f, 3, 3.9f}, -axis::up});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->object(), &floor->object());
    expectNear(corner->point, {2.4f, 0, 3.9f});
    auto beyond = physics().raycast({{2.6f, 3, 3.9f}, -axis::up});
    EXPECT_FALSE(beyond);
}

TEST_F(ArTest, TableAndWallAreFoundWhereTheyStand) {
    rig->planes->detectionMode = ar::kDetectHorizontal | ar::kDetectVertical;
    // Over the table, looking straight down at it.
    look({1.0f, 1.7f, 1.9f}, 89);
    run(1.1f);
    ar::ArPlane* table = planeOn("Table");
    ASSERT_NE(table, nullptr);
    auto hit = centreRayPlaneHit();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), &table->object());
    EXPECT_NEAR(hit->point.y, 0.72f, 1e-4f);

    // Facing the wall from 2 m.
    look({0, 1.2f, 2}, 0);
    run(1.1f);
    ar::ArPlane* wall = planeOn("Wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->alignment, ar::PlaneAlignment::Vertical);
    expectNear(wall->normal(), {0, 0, -1});
    hit = centreRayPlaneHit();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object(), &wall->object());
    expectNear(hit->point, {0, 1.2f, 4});
}

TEST_F(ArTest, WallSeenFromBehindIsNotFound) {
    rig->planes->detectionMode = ar::kDetectVertical;
    look({0, 1.2f, 6}, 0, 180);
    run(2);
    EXPECT_TRUE(planeObjects().empty());
}

TEST_F(ArTest, PlaneTemplateIsCopiedForEachPlane) {
    Object* templ = world.createObject("PlaneLook");
    templ->setLayer(9);
    templ->setActive(false);
    world.createObject("Outline", templ);
    rig->planes->planeTemplate = Ref<Object>(templ);
    look(kEye, kDown);
    run(1.1f);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_TRUE(floor->object().activeInHierarchy());
    EXPECT_EQ(floor->object().layer(), 9);
    EXPECT_NE(floor->object().findChild("Outline"), nullptr);
    EXPECT_TRUE(floor->object().compareTag("ARPlane"));
}

TEST_F(ArTest, DestroyedPlaneIsFoundAgain) {
    look(kEye, kDown);
    run(1.1f);
    ar::ArPlane* floor = planeOn("Floor");
    ASSERT_NE(floor, nullptr);
    floor->object().destroy();
    run(0.5f);
    EXPECT_EQ(planeOn("Floor"), nullptr);
    run(0.6f);
    EXPECT_NE(planeOn("Floor"), nullptr);
}

TEST_F(ArTest, StoppedSessionNeitherMovesTheCameraNorFindsPlanes) {
    rig->session->setEnabled(false);
    look(kEye, kDown);
    run(2);
    EXPECT_EQ(service().state(), ar::ArState::Ready);
    expectNear(rig->cameraObject->transform().position(), Vec3(0));
    EXPECT_TRUE(planeObjects().empty());
    rig->session->setEnabled(true);
    run(1.1f);
    EXPECT_EQ(service().state(), ar::ArState::SessionTracking);
    EXPECT_NE(planeOn("Floor"), nullptr);
}

TEST_F(ArTest, FeaturePointsLieOnSurfacesInView) {
    look(kEye, kDown);
    run(0.1f);
    auto clouds = rig->points->clouds();
    ASSERT_EQ(clouds.size(), 1u);
    const ar::ArPointCloud* cloud = clouds[0];
    ASSERT_FALSE(cloud->positions.empty());
    EXPECT_EQ(cloud->positions.size(), cloud->identifiers.size());
    CameraView view = rig->lens->view();
    for (Vec3 p : cloud->positions) {
        EXPECT_TRUE(ar::isInView(view, p, rig->points->detectionRange));
        bool onSurface = false;
        for (const ar::Surface& s : service().environment().surfaces) {
            Vec3 local = glm::conjugate(s.rotation) * (p - s.origin);
            onSurface = onSurface || (std::abs(local.y) < 1e-4f &&
                                      physics::pointInPolygon(s.toFrame(p), s.outline));
        }
        EXPECT_TRUE(onSurface) << p.x << " " << p.y << " " << p.z;
    }
    // Nothing in view: no points.
    look(kEye, -80);
    run(0.1f);
    EXPECT_TRUE(cloud->positions.empty());
}

TEST_F(ArTest, TheFeaturePointLookHasAQuadPerPointAndNoMeshWithoutPoints) {
    Object* holder = world.createObject("Points");
    auto* cloud = holder->addComponent<ar::ArPointCloud>();
    auto* renderer = holder->addComponent<render::MeshRenderer>();
    holder->addComponent<ar::ArPointCloudVisualizer>();
    cloud->positions = {{0, 0, 1}, {0.5f, 0, 1}};
    run(0.05f);
    ASSERT_NE(renderer->mesh(), nullptr);
    EXPECT_EQ(renderer->mesh()->positions.size(), 2u * 3u * 4u) << "three quads a point";
    // An empty cloud is nothing to draw, not a broken mesh.
    cloud->positions.clear();
    run(0.05f);
    EXPECT_EQ(renderer->mesh(), nullptr);
}

TEST_F(ArTest, PointCloudManagerOffKeepsOrHidesTheCloud) {
    look(kEye, kDown);
    run(0.1f);
    ar::ArPointCloud* cloud = rig->points->clouds().at(0);
    std::vector<Vec3> kept = cloud->positions;
    rig->points->setEnabled(false);
    look(kEye, -80);
    run(0.2f);
    EXPECT_EQ(cloud->positions, kept);
    EXPECT_TRUE(cloud->object().activeInHierarchy());

    rig->points->hideCloudsWhenDisabled = true;
    rig->points->setEnabled(true);
    rig->points->setEnabled(false);
    EXPECT_FALSE(cloud->object().activeInHierarchy());
    rig->points->setEnabled(true);
    EXPECT_TRUE(cloud->object().activeInHierarchy());
}

// What one replay of a script leaves behind.
struct Replay {
    std::vector<std::vector<Vec3>> boundaries;
    std::vector<Vec3> planePositions;
    std::vector<Vec3> points;
    std::vector<std::uint64_t> ids;
};

Replay replay(const std::string& script, std::uint64_t seed, int frames) {
    World world;
    auto& service = world.service<ar::ArService>();
    auto room = ar::loadEnvironmentFile(roomFile());
    EXPECT_TRUE(room);
    service.setEnvironment(*room);
    service.setSeed(seed);
    ArRig rig(world);
    rig.planes->detectionMode = ar::kDetectHorizontal | ar::kDetectVertical;
    auto keys = ar::parsePoseScript(script);
    EXPECT_TRUE(keys) << keys.error().message;
    service.playPoseTrack(ar::PoseTrack(*keys, ar::PoseTrack::Mode::Steps));
    world.runFrames(frames);
    Replay r;
    for (ar::ArPlane* p : rig.planes->planes()) {
        r.boundaries.push_back(p->boundary);
        r.planePositions.push_back(p->transform().position());
    }
    ar::ArPointCloud* cloud = rig.points->clouds().at(0);
    r.points = cloud->positions;
    r.ids = cloud->identifiers;
    return r;
}

TEST(ArDeterminism, SameScriptGivesTheSamePlanesAndPoints) {
    const std::string script =
        "0 camera 0 1.5 0 60 0 0\n"
        "1.5 camera 1 1.7 1.9 85 0 0\n"
        "3 camera 0 1.2 2 0 10 0\n"
        "4.5 camera 0.5 1.4 0.2 40 -20 0\n";
    Replay a = replay(script, 11, 400);
    Replay b = replay(script, 11, 400);
    EXPECT_GE(a.boundaries.size(), 3u);
    EXPECT_EQ(a.boundaries, b.boundaries);
    EXPECT_EQ(a.planePositions, b.planePositions);
    EXPECT_FALSE(a.points.empty());
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.ids, b.ids);
    // Another seed scatters other points over the same planes.
    Replay c = replay(script, 12, 400);
    EXPECT_EQ(a.boundaries, c.boundaries);
    EXPECT_NE(a.points, c.points);
}

TEST_F(ArTest, LightEstimateComesFromTheRoomEveryFrame) {
    struct Owner : Component {};
    Object* holder = world.createObject("Light");
    auto* owner = holder->addComponent<Owner>();
    std::vector<ar::ArCameraFrame> frames;
    auto id = rig->lens->addFrameListener(*owner,
                                          [&](const ar::ArCameraFrame& f) { frames.push_back(f); });
    world.runFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    const ar::ArLightEstimate& light = frames.back().lightEstimate;
    ASSERT_TRUE(light.averageBrightness);
    EXPECT_FLOAT_EQ(*light.averageBrightness, 0.55f);
    ASSERT_TRUE(light.averageColorTemperature);
    EXPECT_FLOAT_EQ(*light.averageColorTemperature, 5200);
    ASSERT_TRUE(light.colorCorrection);
    EXPECT_EQ(*light.colorCorrection, Color(1.0f, 0.95f, 0.88f, 1.0f));
    EXPECT_GT(frames[2].time, frames[1].time);

    // Each value can be left out.
    rig->lens->estimateColorTemperature = false;
    world.runFrames(1);
    EXPECT_TRUE(frames.back().lightEstimate.averageBrightness);
    EXPECT_FALSE(frames.back().lightEstimate.averageColorTemperature);
    ar::Environment dark = service().environment();
    dark.ambient = {};
    service().setEnvironment(dark);
    world.runFrames(1);
    EXPECT_FALSE(frames.back().lightEstimate.averageBrightness);
    EXPECT_FALSE(frames.back().lightEstimate.colorCorrection);
    EXPECT_TRUE(rig->lens->latestFrame());

    // Removed, or its owner gone: no more calls.
    rig->lens->removeFrameListener(id);
    world.runFrames(1);
    EXPECT_EQ(frames.size(), 5u);
    rig->lens->addFrameListener(*owner, [&](const ar::ArCameraFrame& f) { frames.push_back(f); });
    holder->destroy();
    world.runFrames(2);
    EXPECT_EQ(frames.size(), 5u);
}

TEST_F(ArTest, CameraImageIsTheRoomsFlatColour) {
    EXPECT_EQ(rig->lens->imageColor(), Color(0.42f, 0.40f, 0.37f, 1.0f));
}

TEST_F(ArTest, AnotherRoomClearsThePlanesOfTheOld) {
    look(kEye, kDown);
    run(1.1f);
    ASSERT_EQ(rig->planes->planes().size(), 1u);
    ar::Environment empty = service().environment();
    empty.surfaces.clear();
    service().setEnvironment(empty);
    run(0.1f);
    EXPECT_TRUE(rig->planes->planes().empty());
    EXPECT_TRUE(planeObjects().empty());
}

}  // namespace
}  // namespace pel::testing
