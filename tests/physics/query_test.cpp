#include <cmath>
#include <functional>

#include "engine/core/object_format.h"
#include "tests/physics/physics_fixture.h"
#include "tests/support/log_capture.h"

namespace pel::testing {
namespace {

using physics::kUnlimited;

struct QueryCase {
    const char* name;
    std::function<void(World&)> build;
    float maxDistance;
    std::uint32_t mask;
    std::vector<std::string> expected;
};

// Every case casts from the origin along +z.
const std::vector<QueryCase>& queryCases() {
    static const std::vector<QueryCase> cases = {
        {"hits come nearest first",
         [](World& w) {
             addBox(w, "Far", {0, 0, 8});
             addBox(w, "Near", {0, 0, 2});
             addBox(w, "Mid", {0, 0, 5});
         },
         kUnlimited,
         layers::kEverything,
         {"Near", "Mid", "Far"}},
        {"every shape kind is sorted together",
         [](World& w) {
             addCapsule(w, "Capsule", {0, 0, 6}, 0.5f, 2);
             addBox(w, "Box", {0, 0, 4.5f});
             addSphere(w, "Sphere", {0, 0, 3}, 0.5f);
         },
         kUnlimited,
         layers::kEverything,
         {"Sphere", "Box", "Capsule"}},
        {"a mask keeps only its layers",
         [](World& w) {
             addBox(w, "Layer8", {0, 0, 2})->object().setLayer(8);
             addBox(w, "Layer0", {0, 0, 4});
         },
         kUnlimited,
         layers::bit(0),
         {"Layer0"}},
        {"a mask of another layer",
         [](World& w) {
             addBox(w, "Layer8", {0, 0, 2})->object().setLayer(8);
             addBox(w, "Layer0", {0, 0, 4});
         },
         kUnlimited,
         layers::bit(8),
         {"Layer8"}},
        {"everything but Ignore Raycast",
         [](World& w) {
             addBox(w, "Ignored", {0, 0, 2})->object().setLayer(2);
             addBox(w, "Seen", {0, 0, 4});
         },
         kUnlimited,
         ~layers::bit(2),
         {"Seen"}},
        {"triggers are hit",
         [](World& w) {
             addSphere(w, "Trigger", {0, 0, 3}, 0.5f)->setTrigger(true);
             addBox(w, "Solid", {0, 0, 5});
         },
         kUnlimited,
         layers::kEverything,
         {"Trigger", "Solid"}},
        {"an inactive object is skipped",
         [](World& w) {
             addBox(w, "Hidden", {0, 0, 2})->object().setActive(false);
             addBox(w, "Shown", {0, 0, 4});
         },
         kUnlimited,
         layers::kEverything,
         {"Shown"}},
        {"a child of an inactive parent is skipped",
         [](World& w) {
             Object* parent = w.createObject("Parent");
             addBox(w, "Child", {0, 0, 2}, Vec3(1), parent);
             parent->setActive(false);
         },
         kUnlimited,
         layers::kEverything,
         {}},
        {"a disabled collider is skipped",
         [](World& w) {
             addBox(w, "Disabled", {0, 0, 2})->setEnabled(false);
             addBox(w, "Enabled", {0, 0, 4});
         },
         kUnlimited,
         layers::kEverything,
         {"Enabled"}},
        {"zero-scaled colliders are skipped",
         [](World& w) {
             addBox(w, "Box", {0, 0, 2})->transform().setLocalScale(Vec3(0));
             addBox(w, "FlatBox", {0, 0, 3})->transform().setLocalScale({1, 1, 0});
             addSphere(w, "Sphere", {0, 0, 4}, 0.5f)->transform().setLocalScale(Vec3(0));
             addCapsule(w, "Capsule", {0, 0, 5}, 0.5f, 2)->transform().setLocalScale(Vec3(0));
             Object* parent = w.createObject("ShrunkParent");
             parent->transform().setLocalScale(Vec3(0));
             addBox(w, "UnderShrunk", {0, 0, 6}, Vec3(1), parent);
             addBox(w, "Normal", {0, 0, 8});
         },
         kUnlimited,
         layers::kEverything,
         {"Normal"}},
        {"a box around the origin is not reported",
         [](World& w) {
             addBox(w, "Around", {0, 0, 0}, Vec3(2));
             addBox(w, "Ahead", {0, 0, 5});
         },
         kUnlimited,
         layers::kEverything,
         {"Ahead"}},
        {"a sphere or capsule around the origin is not reported",
         [](World& w) {
             addSphere(w, "Sphere", {0, 0, 0.2f}, 1);
             addCapsule(w, "Capsule", {0, 0, 0}, 0.5f, 3, 2);
             addBox(w, "Ahead", {0, 0, 5});
         },
         kUnlimited,
         layers::kEverything,
         {"Ahead"}},
        {"nothing behind the origin",
         [](World& w) {
             addBox(w, "Behind", {0, 0, -3});
         },
         kUnlimited,
         layers::kEverything,
         {}},
        {"beyond the maximum distance",
         [](World& w) {
             addBox(w, "Box", {0, 0, 5});
         },
         4.49f,
         layers::kEverything,
         {}},
        {"exactly at the maximum distance",
         [](World& w) {
             addBox(w, "Box", {0, 0, 5});
         },
         4.5f,
         layers::kEverything,
         {"Box"}},
        {"equal distances keep the creation order",
         [](World& w) {
             addBox(w, "First", {0, 0, 3});
             addBox(w, "Second", {0, 0, 3});
             addBox(w, "Third", {0, 0, 3});
         },
         kUnlimited,
         layers::kEverything,
         {"First", "Second", "Third"}},
        {"re-enabling keeps the creation order",
         [](World& w) {
             auto* first = addBox(w, "First", {0, 0, 3});
             addBox(w, "Second", {0, 0, 3});
             first->setEnabled(false);
             first->setEnabled(true);
         },
         kUnlimited,
         layers::kEverything,
         {"First", "Second"}},
        {"a collider destroyed this frame is gone",
         [](World& w) {
             addBox(w, "Destroyed", {0, 0, 2})->object().destroy();
             addBox(w, "Kept", {0, 0, 4});
         },
         kUnlimited,
         layers::kEverything,
         {"Kept"}},
        {"a destroyed collider component alone is gone",
         [](World& w) {
             addBox(w, "Stripped", {0, 0, 2})->destroy();
             addBox(w, "Kept", {0, 0, 4});
         },
         kUnlimited,
         layers::kEverything,
         {"Kept"}},
    };
    return cases;
}

TEST(PhysicsQueryTable, EachCaseHitsWhatItShould) {
    for (const QueryCase& c : queryCases()) {
        SCOPED_TRACE(c.name);
        World world;
        c.build(world);
        auto& physics = world.service<physics::Physics>();
        Ray ray{{0, 0, 0}, axis::forward};
        auto all = physics.raycastAll(ray, c.maxDistance, c.mask);
        EXPECT_EQ(hitNames(all), c.expected);
        for (std::size_t i = 1; i < all.size(); ++i) {
            EXPECT_LE(all[i - 1].distance, all[i].distance);
        }
        // The nearest query agrees with the head of the list.
        auto nearest = physics.raycast(ray, c.maxDistance, c.mask);
        ASSERT_EQ(nearest.has_value(), !c.expected.empty());
        if (nearest) {
            EXPECT_EQ(nearest->object()->name(), c.expected.front());
            EXPECT_FLOAT_EQ(nearest->distance, all.front().distance);
        }
    }
}

TEST_F(PhysicsTest, HitCarriesPointNormalDistanceAndCollider) {
    auto* box = addBox(world, "Box", {0.2f, 0.1f, 5});
    auto hits = physics().raycastAll({{0, 0, 0}, axis::forward});
    ASSERT_EQ(hits.size(), 1u);
    expectNear(hits[0].point, {0, 0, 4.5f});
    expectNear(hits[0].normal, {0, 0, -1});
    EXPECT_FLOAT_EQ(hits[0].distance, 4.5f);
    EXPECT_EQ(hits[0].collider.get(), box);
    EXPECT_EQ(hits[0].object(), &box->object());
}

TEST_F(PhysicsTest, ColliderMovedThisFrameIsHitAtItsNewPlace) {
    auto* box = addBox(world, "Box", {0, 0, 5});
    world.runFrame(world.frameStep());
    Ray ray{{0, 0, 0}, axis::forward};
    ASSERT_EQ(physics().raycastAll(ray).size(), 1u);

    box->transform().setPosition({0, 0, 9});
    auto hit = physics().raycast(ray);
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->distance, 8.5f);

    // Moving a parent moves the collider too, with no frame in between.
    Object* parent = world.createObject("Parent");
    box->object().setParent(parent);
    parent->transform().setPosition({0, 3, 0});
    EXPECT_FALSE(physics().raycast(ray));
    EXPECT_TRUE(physics().raycast({{0, 3, 0}, axis::forward}));
}

TEST_F(PhysicsTest, RotatedNonUniformlyScaledBoxIsHitAtTheAnalyticPoint) {
    // A unit box turned 45 degrees about y and scaled (2, 1, 0.5): the ray along z meets its
    // local -z face, the plane through R*(0, 0, -0.25) with normal R*(0, 0, -1).
    auto* box = addBox(world, "Box", {0, 0, 0});
    box->transform().setEulerAngles({0, 45, 0});
    box->transform().setLocalScale({2, 1, 0.5f});
    auto hit = physics().raycast({{0, 0, -5}, axis::forward});
    ASSERT_TRUE(hit);
    float faceZ = -0.25f * std::sqrt(2.0f);
    expectNear(hit->point, {0, 0, faceZ});
    expectNear(hit->normal, {-std::sqrt(0.5f), 0, -std::sqrt(0.5f)});
    EXPECT_NEAR(hit->distance, 5 + faceZ, 1e-5f);

    // From the side (along x) the same thin face turns towards the ray.
    auto side = physics().raycast({{-5, 0, 0}, axis::right});
    ASSERT_TRUE(side);
    expectNear(side->point, {faceZ, 0, 0});
    expectNear(side->normal, {-std::sqrt(0.5f), 0, -std::sqrt(0.5f)});
}

TEST_F(PhysicsTest, BoxUnderARotatedNonUniformParentIsHitOnItsShearedFace) {
    Object* parent = world.createObject("Parent");
    parent->transform().setLocalScale({3, 1, 1});
    auto* box = addBox(world, "Box", {0, 0, 0}, Vec3(1), parent);
    box->transform().setLocalEulerAngles({0, 30, 0});
    parent->transform().setPosition({0, 0, 4});
    for (float y : {-0.3f, 0.0f, 0.4f}) {
        for (float x : {-0.8f, -0.2f, 0.5f, 1.1f}) {
            SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
            Ray ray{{x, y, 0}, axis::forward};
            auto hit = physics().raycast(ray);
            ASSERT_TRUE(hit);
            // On the surface of the unit box in its own space, and nothing of it is nearer.
            Vec3 local = box->transform().inverseTransformPoint(hit->point);
            float largest = std::max({std::abs(local.x), std::abs(local.y), std::abs(local.z)});
            EXPECT_NEAR(largest, 0.5f, 1e-4f);
            Vec3 before =
                box->transform().inverseTransformPoint(ray.pointAt(hit->distance - 1e-3f));
            EXPECT_GT(std::max({std::abs(before.x), std::abs(before.y), std::abs(before.z)}), 0.5f);
            EXPECT_LT(glm::dot(hit->normal, ray.direction), 0);
        }
    }
}

TEST_F(PhysicsTest, SphereRadiusTakesTheLargestScaleAxis) {
    auto* sphere = addSphere(world, "Sphere", {0, 0, 5}, 0.5f);
    sphere->setCenter({0, 0, 0.5f});
    sphere->transform().setLocalScale({1, -3, 1});
    auto hit = physics().raycast({{0, 0, 0}, axis::forward});
    ASSERT_TRUE(hit);
    // Centre at 5 + 0.5 (the local offset, scaled by z = 1), radius 1.5.
    EXPECT_NEAR(hit->distance, 4.0f, 1e-5f);
    expectNear(hit->normal, {0, 0, -1});
}

TEST_F(PhysicsTest, CapsuleIsHitOnItsSideAndOnItsCaps) {
    // Upright capsule at z = 5: radius 0.5, height 3 (segment from y -1 to 1).
    auto* capsule = addCapsule(world, "Capsule", {0, 0, 5}, 0.5f, 3);
    auto side = physics().raycast({{0, 0.7f, 0}, axis::forward});
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->distance, 4.5f, 1e-5f);
    expectNear(side->normal, {0, 0, -1});

    // From above, down the axis: the top cap at y = 1.5.
    auto top = physics().raycast({{0, 10, 5}, -axis::up});
    ASSERT_TRUE(top);
    expectNear(top->point, {0, 1.5f, 5});
    expectNear(top->normal, {0, 1, 0});

    // Through the upper cap off its axis: the sphere around (0, 1, 5).
    auto cap = physics().raycast({{0.3f, 1.2f, 0}, axis::forward});
    ASSERT_TRUE(cap);
    float dz = std::sqrt(0.25f - 0.09f - 0.04f);
    expectNear(cap->point, {0.3f, 1.2f, 5 - dz});

    // Above the cap: nothing.
    EXPECT_FALSE(physics().raycast({{0, 1.6f, 0}, axis::forward}));

    // Scaling along the axis lengthens it; the radius follows the wider cross axis.
    capsule->transform().setLocalScale({2, 2, 1});
    auto scaled = physics().raycast({{0, 1.5f, 0}, axis::forward});
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->distance, 4.0f, 1e-5f);
    EXPECT_FALSE(physics().raycast({{0, 3.1f, 0}, axis::forward}));

    // Lying along x.
    capsule->transform().setLocalScale(Vec3(1));
    capsule->setDirection(0);
    EXPECT_TRUE(physics().raycast({{1.4f, 0, 0}, axis::forward}));
    EXPECT_FALSE(physics().raycast({{0, 0.7f, 0}, axis::forward}));
}

TEST_F(PhysicsTest, MeshIsHitFromBothFacesWithTheNormalFacingTheRay) {
    Object* o = world.createObject("Quad");
    o->transform().setPosition({0, 0, 4});
    auto* mesh = o->addComponent<physics::MeshCollider>();
    ASSERT_TRUE(mesh->setPolygon({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}));
    EXPECT_EQ(mesh->triangleCount(), 2u);

    auto front = physics().raycast({{0.3f, 0.2f, 0}, axis::forward});
    ASSERT_TRUE(front);
    expectNear(front->point, {0.3f, 0.2f, 4});
    expectNear(front->normal, {0, 0, -1});

    auto back = physics().raycast({{0.3f, 0.2f, 9}, -axis::forward});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->distance, 5.0f, 1e-5f);
    expectNear(back->normal, {0, 0, 1});

    EXPECT_FALSE(physics().raycast({{1.2f, 0, 0}, axis::forward}));
    // A mesh flattened along its own normal is still a surface.
    o->transform().setLocalScale({2, 1, 0});
    EXPECT_TRUE(physics().raycast({{1.2f, 0, 0}, axis::forward}));
}

TEST_F(PhysicsTest, ConcavePolygonLeavesItsNotchOpen) {
    // An L on the floor: the square (1..2, 1..2) is cut out.
    Object* o = world.createObject("L");
    auto* mesh = o->addComponent<physics::MeshCollider>();
    ASSERT_TRUE(
        mesh->setPolygon({{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}, {1, 0, 2}, {0, 0, 2}}));
    Vec3 down = -axis::up;
    EXPECT_TRUE(physics().raycast({{0.5f, 1, 0.5f}, down}));
    EXPECT_TRUE(physics().raycast({{1.5f, 1, 0.5f}, down}));
    EXPECT_TRUE(physics().raycast({{0.5f, 1, 1.5f}, down}));
    EXPECT_FALSE(physics().raycast({{1.5f, 1, 1.5f}, down}));
}

TEST_F(PhysicsTest, BadMeshInputIsReportedAndKeepsWhatIsValid) {
    LogCapture log;
    Object* o = world.createObject("Mesh");
    auto* mesh = o->addComponent<physics::MeshCollider>();
    // The second triangle names vertex 7, which does not exist; two stray indices follow.
    mesh->setMesh({{-1, -1, 3}, {1, -1, 3}, {0, 1, 3}}, {0, 1, 2, 0, 1, 7, 2, 1});
    EXPECT_EQ(mesh->triangleCount(), 1u);
    EXPECT_TRUE(log.contains("refer to missing vertices"));
    EXPECT_TRUE(log.contains("do not make whole triangles"));
    EXPECT_TRUE(physics().raycast({{0, 0, 0}, axis::forward}));

    // A crossing polygon is refused and the shape stays as it was.
    EXPECT_FALSE(mesh->setPolygon({{0, 0, 3}, {1, 1, 3}, {1, 0, 3}, {0, 1, 3}}));
    EXPECT_TRUE(log.contains("not a simple planar polygon"));
    EXPECT_EQ(mesh->triangleCount(), 1u);
    EXPECT_TRUE(physics().raycast({{0, 0, 0}, axis::forward}));
}

TEST_F(PhysicsTest, HitReferenceReadsAbsentOnceTheColliderIsDestroyed) {
    auto* box = addBox(world, "Box", {0, 0, 3});
    auto hit = physics().raycast({{0, 0, 0}, axis::forward});
    ASSERT_TRUE(hit);
    box->object().destroy();
    EXPECT_EQ(hit->collider, nullptr);
    EXPECT_EQ(hit->object(), nullptr);
    world.runFrame(world.frameStep());
    EXPECT_EQ(hit->object(), nullptr);
}

TEST_F(PhysicsTest, RayDirectionIsNormalisedAndAZeroDirectionHitsNothing) {
    addBox(world, "Box", {0, 0, 3});
    auto hit = physics().raycast({{0, 0, 0}, {0, 0, 10}});
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->distance, 2.5f);
    EXPECT_TRUE(physics().raycastAll({{0, 0, 0}, Vec3(0)}).empty());
    EXPECT_FALSE(physics().raycast({{0, 0, 0}, Vec3(0)}));
    EXPECT_TRUE(physics().raycastAll({{0, 0, 0}, axis::forward}, -1).empty());
}

TEST_F(PhysicsTest, CollidersFromAnObjectFileAreHit) {
    physics::registerPhysicsComponents();
    const char* text = R"({
      "format": "pelmoras-objects", "version": 1,
      "objects": [
        { "name": "Crate", "position": [0, 0, 6], "rotation": [0, 0, 0], "scale": [1, 1, 1],
          "components": [ { "type": "BoxCollider",
                            "fields": { "center": [0, 0, -1], "size": [2, 2, 2] } } ] },
        { "name": "Volume", "position": [0, 0, 2],
          "components": [ { "type": "SphereCollider",
                            "fields": { "radius": 0.25, "isTrigger": true } } ] },
        { "name": "Pill", "position": [0, 0, 10],
          "components": [ { "type": "CapsuleCollider",
                            "fields": { "radius": 0.5, "height": 4, "direction": 2 } } ] },
        { "name": "Plate", "position": [0, 0, 20],
          "components": [ { "type": "MeshCollider",
                            "fields": { "vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]],
                                        "indices": [0, 1, 2] } } ] },
        { "name": "Off", "position": [0, 0, 1],
          "components": [ { "type": "BoxCollider", "enabled": false } ] }
      ]
    })";
    auto loaded = loadObjects(world, text);
    ASSERT_TRUE(loaded) << loaded.error().message;
    for (auto& root : *loaded) {
        world.adopt(root);
    }
    auto hits = physics().raycastAll({{0, 0, 0}, axis::forward});
    EXPECT_EQ(hitNames(hits), (std::vector<std::string>{"Volume", "Crate", "Pill", "Plate"}));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_NEAR(hits[0].distance, 1.75f, 1e-5f);
    EXPECT_NEAR(hits[1].distance, 4.0f, 1e-5f);
    EXPECT_NEAR(hits[2].distance, 8.0f, 1e-5f);
    EXPECT_NEAR(hits[3].distance, 20.0f, 1e-5f);

    // A copy of a collider object carries its fields.
    Object* copy = world.instantiate(*world.findObject("Plate"));
    copy->transform().setPosition({5, 0, 3});
    EXPECT_TRUE(physics().raycast({{5, 0, 0}, axis::forward}));
}

}  // namespace
}  // namespace pel::testing
