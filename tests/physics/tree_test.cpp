/*
 * Compares the physics queries with slow reference answers that visit the colliders one by one. A
 * seeded random scene supplies shapes, rays and changes; after each round of rays or each
 * simulated step it alters some colliders, and the next comparison must already reflect that. Ray
 * tests match hits in order and with exact distances, while the trigger test rebuilds the set of
 * overlapping pairs and holds it against the one its listeners keep from enter and exit events. A
 * last test puts colliders with NaN or infinite bounds among ordinary ones and checks both the
 * answers and the number of log messages.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "tests/physics/physics_fixture.h"
#include "tests/support/log_capture.h"

// The tree only proposes candidates: over random scenes that keep changing between queries,
// with no frame in between, every answer must equal a pass over every collider.
namespace pel::testing {
namespace {

using physics::Collider;
using physics::kUnlimited;

// A bumpy grid of triangles, enough of them for the mesh's own tree to matter.
physics::MeshCollider* addTerrain(World& world, Vec3 position, int cells) {
    // Makes (cells + 1) squared vertices and two triangles a cell: 24 cells give 625 vertices and
    // 1152 triangles, 6 cells give 49 and 72.
    Object* o = world.createObject("Terrain");
    o->transform().setPosition(position);
    std::vector<Vec3> vertices;
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            float height = 0.3f * std::sin(x * 0.7f) * std::cos(z * 0.5f);
            // A spacing of 0.25, shifted back by half the width, centres the grid on the object:
            // 24 cells reach from -3 to 3 in x and z.
            vertices.push_back({x * 0.25f - cells * 0.125f, height, z * 0.25f - cells * 0.125f});
        }
    }
    std::vector<int> indices;
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            // Vertices are stored row by row with cells + 1 in a row, so c and d lie one row
            // further than a and b. For 24 cells, z = 1 and x = 2 give a = 27, b = 28, c = 52 and
            // d = 53.
            int a = z * (cells + 1) + x;
            int b = a + 1;
            int c = a + cells + 1;
            int d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    auto* mesh = o->addComponent<physics::MeshCollider>();
    mesh->setMesh(std::move(vertices), std::move(indices));
    return mesh;
}

// The nearest triangle of a mesh along the ray, over all of them.
std::optional<float> meshByEveryTriangle(const physics::MeshCollider& mesh, const Ray& ray,
                                         float maxDistance) {
    // The vertices are brought into world space and the ray is left as it is, so the result is a
    // world distance even under a scaled parent.
    const Mat4& m = mesh.transform().localToWorld();
    const auto& v = mesh.vertices();
    const auto& index = mesh.indices();
    std::optional<float> best;
    // The bound i + 2 keeps the three reads inside the array and makes a mesh without indices
    // answer with no hit.
    for (std::size_t i = 0; i + 2 < index.size(); i += 3) {
        auto world = [&](std::size_t k) { return Vec3(m * Vec4(v[index[i + k]], 1)); };
        if (auto t = physics::rayTriangle(ray, world(0), world(1), world(2), maxDistance)) {
            if (!best || *t < *best) {
                best = t;
            }
        }
    }
    return best;
}

struct Expected {
    const Collider* collider;
    float distance;
};

// What a query that visits every collider answers.
std::vector<Expected> everyCollider(const std::vector<Collider*>& colliders, const Ray& ray,
                                    float maxDistance, std::uint32_t mask) {
    std::vector<Expected> hits;
    for (const Collider* c : colliders) {
        // These are the rules a query must follow: switched off, scaled to zero or outside the
        // mask means no hit. Triggers are not filtered out, so rays are expected to hit them.
        if (!c->isActiveAndEnabled() || c->isZeroScaled() ||
            (mask & layers::bit(c->object().layer())) == 0) {
            continue;
        }
        std::optional<float> distance;
        // A mesh is tested triangle by triangle, since its own raycast is part of what is being
        // checked. The other shapes answer through their own raycast, so for them the comparison
        // covers which colliders are found and in what order, not the maths of the shape.
        if (auto* mesh = dynamic_cast<const physics::MeshCollider*>(c)) {
            distance = meshByEveryTriangle(*mesh, ray, maxDistance);
        } else if (auto hit = c->raycast(ray, maxDistance)) {
            distance = hit->distance;
        }
        if (distance) {
            hits.push_back({c, *distance});
        }
    }
    // Equal distances are ordered by sequence, the lower first. Without that rule, tied hits could
    // come in either order and the comparison by position would be unstable.
    std::sort(hits.begin(), hits.end(), [](const Expected& a, const Expected& b) {
        return a.distance != b.distance ? a.distance < b.distance
                                        : a.collider->sequence() < b.collider->sequence();
    });
    return hits;
}

// Holds a changing set of colliders and the generator that drives it. Shapes, rays and changes
// draw from the same generator, so one more draw anywhere shifts everything that comes after it.
class RandomScene {
public:
    explicit RandomScene(World& world, unsigned seed) : mWorld(world), mRandom(seed) {
        mParent = world.createObject("Parent");
        // An uneven scale combined with a rotation means that children with rotations of their own
        // are sheared in world space, not just stretched.
        mParent->transform().setLocalScale({2, 1, 0.5f});
        mParent->transform().setEulerAngles({10, 30, 0});
        for (int i = 0; i < 240; ++i) {
            add(i);
        }
        // The terrains join the same list as the 240 small shapes, so change() moves, hides and
        // resizes them too.
        mColliders.push_back(addTerrain(world, {0, -3, 0}, 24));
        mColliders.push_back(addTerrain(world, {5, 2, -4}, 6));
    }

    const std::vector<Collider*>& colliders() const { return mColliders; }

    Ray randomRay() {
        Vec3 direction = normalizeOrZero(Vec3(spread(1), spread(1), spread(1)));
        // A zero vector has no direction to normalise, so the ray falls back to forward.
        if (direction == Vec3(0)) {
            direction = axis::forward;
        }
        // From inside the scene, or from far outside looking in.
        Vec3 origin = chance(0.5f) ? Vec3(spread(4), spread(4), spread(4))
                                   : -direction * 40.0f + Vec3(spread(3), spread(3), spread(3));
        // An outside ray starts 40 back along its own direction, so after 40 units it passes a
        // point at most 3 from the middle on each axis.
        return {origin, direction};
    }

    // Changes about one collider in ten, each in one of the ways a scene changes.
    void change() {
        for (Collider* c : mColliders) {
            if (!chance(0.1f)) {
                continue;
            }
            Transform& t = c->transform();
            // Ten equally likely cases; 9 lands in default and changes the parent.
            switch (std::uniform_int_distribution<int>(0, 9)(mRandom)) {
                case 0:
                    t.setPosition(Vec3(spread(10), spread(10), spread(10)));
                    break;
                case 1:
                    t.translate(Vec3(spread(0.3f), spread(0.3f), spread(0.3f)), true);
                    break;
                case 2:
                    t.setEulerAngles({spread(180), spread(180), spread(180)});
                    break;
                case 3:
                    // One time in five the scale becomes zero, which the reference passes treat as
                    // absent. A later draw of this case can bring the collider back at 0.5 to 1.5.
                    t.setLocalScale(chance(0.2f) ? Vec3(0) : Vec3(1 + spread(0.5f)));
                    break;
                case 4:
                    // This case and the next flip the current state, so a collider that has left
                    // the queries can return in a later round.
                    c->object().setActive(!c->object().activeSelf());
                    break;
                case 5:
                    c->setEnabled(!c->enabled());
                    break;
                case 6:
                    // Layer 8 is the one that every fourth ray of the ray test asks for alone.
                    c->object().setLayer(chance(0.5f) ? 0 : 8);
                    break;
                case 7:
                    c->setTrigger(!c->isTrigger());
                    break;
                case 8:
                    resize(*c);
                    break;
                default:
                    c->object().setParent(chance(0.5f) ? mParent : nullptr);
                    break;
            }
        }
        // Moving the parent moves its children, none of which is told.
        mParent->transform().translate({spread(0.5f), 0, spread(0.5f)}, true);
    }

private:
    // The standard leaves the algorithm of this distribution to the library, so one seed may give
    // different scenes on different platforms. The tests allow for that by computing the expected
    // answers from the scene at hand.
    float spread(float half) { return std::uniform_real_distribution<float>(-half, half)(mRandom); }
    bool chance(float p) { return std::uniform_real_distribution<float>(0, 1)(mRandom) < p; }

    // Shape, trigger flag and parent go by i modulo 4, 5 and 7, which share no factor, so the
    // three are mixed across the 240 shapes. The capsule case passes no parent on.
    void add(int i) {
        Vec3 at(spread(4), spread(4), spread(4));
        Object* parent = i % 7 == 0 ? mParent : nullptr;
        Collider* c = nullptr;
        switch (i % 4) {
            case 0:
                c = addBox(mWorld, "Box", at, Vec3(0.5f + spread(0.3f)), parent);
                break;
            case 1:
                c = addSphere(mWorld, "Sphere", at, 0.3f + spread(0.2f), parent);
                break;
            case 2:
                // Capsules have i = 2, 6, 10 and so on, for which i % 3 runs through 2, 0 and 1,
                // so all three directions occur.
                c = addCapsule(mWorld, "Capsule", at, 0.2f, 1.2f, i % 3);
                break;
            default: {
                Object* o = mWorld.createObject("Quad", parent);
                o->transform().setPosition(at);
                auto* mesh = o->addComponent<physics::MeshCollider>();
                (void)mesh->setPolygon({{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}});
                c = mesh;
            }
        }
        c->transform().setEulerAngles({spread(180), spread(180), spread(180)});
        c->setTrigger(i % 5 == 0);
        mColliders.push_back(c);
    }

    // Picks the setters by the collider's real type, so that a change of shape alone, with the
    // transform untouched, has to reach the tree.
    void resize(Collider& c) {
        if (auto* box = dynamic_cast<physics::BoxCollider*>(&c)) {
            // The width comes to between 0.6 and 1.0; the moved centre also shifts the bounds away
            // from the object's position.
            box->setSize(Vec3(0.2f + spread(0.2f) + 0.6f, 0.4f, 0.9f));
            box->setCenter(Vec3(spread(0.5f), 0, 0));
        } else if (auto* sphere = dynamic_cast<physics::SphereCollider*>(&c)) {
            sphere->setRadius(0.1f + std::abs(spread(0.8f)));
        } else if (auto* capsule = dynamic_cast<physics::CapsuleCollider*>(&c)) {
            capsule->setDirection((capsule->direction() + 1) % 3);
            capsule->setHeight(0.5f + std::abs(spread(2)));
        } else if (auto* mesh = dynamic_cast<physics::MeshCollider*>(&c)) {
            // Replaces the whole mesh by a flat square of side 2s, with s from 0.3 to 1.3. A
            // terrain that draws this case loses its grid for good.
            float s = 0.3f + std::abs(spread(1));
            (void)mesh->setPolygon({{-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}});
        }
    }

    World& mWorld;
    std::mt19937 mRandom;
    Object* mParent;
    // Plain pointers to components of the world's objects: the world must outlive the scene. No
    // case of change() destroys a collider, so they stay valid between rounds.
    std::vector<Collider*> mColliders;
};

TEST(PhysicsTree, RaysAnswerAsAPassOverEveryColliderWhileTheSceneChanges) {
    World world;
    RandomScene scene(world, 11);
    auto& physics = world.service<physics::Physics>();
    std::size_t hitsSeen = 0;
    for (int round = 0; round < 30; ++round) {
        for (int r = 0; r < 60; ++r) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " ray " << r);
            Ray ray = scene.randomRay();
            // The queries normalise the direction again; the pass over every collider must see
            // the very same ray.
            Ray unit{ray.origin, normalizeOrZero(ray.direction)};
            // Every third ray is limited to 12 and every fourth sees only layer 8; rays 0, 12, 24,
            // 36 and 48 of a round are both.
            float maxDistance = r % 3 == 0 ? 12.0f : kUnlimited;
            std::uint32_t mask = r % 4 == 0 ? layers::bit(8) : layers::kEverything;
            auto expected = everyCollider(scene.colliders(), unit, maxDistance, mask);
            auto all = physics.raycastAll(ray, maxDistance, mask);
            // Has to stop the test on a mismatch, because the loop below indexes both lists with
            // the same i.
            ASSERT_EQ(all.size(), expected.size());
            for (std::size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(all[i].collider.get(), expected[i].collider);
                // Compared without a tolerance, so the reference must do the same arithmetic on
                // the same ray as the query.
                EXPECT_EQ(all[i].distance, expected[i].distance);
            }
            auto nearest = physics.raycast(ray, maxDistance, mask);
            ASSERT_EQ(nearest.has_value(), !expected.empty());
            if (nearest) {
                EXPECT_EQ(nearest->collider.get(), expected.front().collider);
                EXPECT_EQ(nearest->distance, expected.front().distance);
            }
            hitsSeen += all.size();
        }
        scene.change();
    }
    // The scene is dense enough that the comparison is about real hits.
    EXPECT_GT(hitsSeen, 500u) << "too few hits to compare";
}

// Keeps the set of pairs its object is in, as the events tell it.
class PairRecorder : public physics::TriggerListener {
public:
    // One set, owned by the test and shared by the recorders. It has to be assigned before the
    // first frame, since update() uses it without a check.
    std::set<std::pair<std::uint64_t, std::uint64_t>>* pairs = nullptr;
    void onTriggerEnter(Collider& other) override { update(other, true); }
    void onTriggerExit(Collider& other) override { update(other, false); }

private:
    void update(Collider& other, bool enter) {
        // Each object holds one collider here, so the pair is named by both sequences; of the
        // two objects that hear an event, the one of the older collider writes it down.
        std::uint64_t own = object().getComponent<Collider>()->sequence();
        // For sequences 7 and 12, the recorder of 12 returns here and the one of 7 writes {7, 12},
        // so a pair enters the set once.
        if (own > other.sequence()) {
            return;
        }
        std::pair<std::uint64_t, std::uint64_t> key{own, other.sequence()};
        if (enter) {
            EXPECT_TRUE(pairs->insert(key).second) << "a second enter for one pair";
        } else {
            EXPECT_EQ(pairs->erase(key), 1u) << "an exit without its enter";
        }
    }
};

TEST(PhysicsTree, TriggerEventsFollowEveryOverlapWhileTheSceneChanges) {
    World world;
    RandomScene scene(world, 23);
    std::set<std::pair<std::uint64_t, std::uint64_t>> heard;
    // Every object gets a recorder, terrains included, because either side of a pair may be the
    // older one that has to write it down.
    for (Collider* c : scene.colliders()) {
        c->object().addComponent<PairRecorder>()->pairs = &heard;
    }
    std::size_t overlapsSeen = 0;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        world.runFrame(world.time().fixedDeltaTime);
        std::set<std::pair<std::uint64_t, std::uint64_t>> expected;
        const auto& all = scene.colliders();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Starting j after i visits each pair once: 242 colliders make 29161 pairs a step.
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const Collider* a = all[i];
                const Collider* b = all[j];
                // A pair counts when at least one side is a trigger, both are active and neither
                // is scaled to zero. Layers play no part in it.
                if ((!a->isTrigger() && !b->isTrigger()) || !a->isActiveAndEnabled() ||
                    !b->isActiveAndEnabled() || a->isZeroScaled() || b->isZeroScaled() ||
                    !physics::overlap(a->solid(), b->solid())) {
                    continue;
                }
                // The smaller sequence comes first, matching the recorder's key. minmax returns
                // references, so its result is used within this expression and not kept in a
                // variable.
                expected.insert(std::minmax(a->sequence(), b->sequence()));
            }
        }
        // The heard set is carried from step to step, so a lost enter or exit shows up here at the
        // step where it happens.
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(world.service<physics::Physics>().overlappingPairCount(), expected.size());
        overlapsSeen += expected.size();
        scene.change();
    }
    EXPECT_GT(overlapsSeen, 100u);
}

TEST_F(PhysicsTest, CollidersWithoutFiniteBoundsAreNeverHitAndHideNothing) {
    // Boxes along the ray, with a NaN or infinite one made after every few, so that the bad
    // bounds sit everywhere in the tree.
    LogCapture log;
    std::vector<std::string> expected;
    std::vector<physics::BoxCollider*> huge;
    // Sixty boxes stand one unit apart from z = 2. Every fourth i adds two bad colliders, which
    // makes 15 Lost and 15 Huge.
    for (int i = 0; i < 60; ++i) {
        std::string name = "Box" + std::to_string(i);
        addBox(world, name, {0, 0, 2.0f + i}, Vec3(0.5f));
        expected.push_back(name);
        if (i % 4 == 0) {
            // The sphere is made at a finite place and then moved to NaN, so its bounds go bad
            // through the transform, while those of Huge go bad through the size.
            addSphere(world, "Lost", {0, 0, 0}, 0.5f)->transform().setPosition({NAN, 0, 2.0f + i});
            huge.push_back(addBox(world, "Huge", {0, 0, 2.5f + i}, Vec3(INFINITY)));
        }
    }
    auto* trigger = addSphere(world, "Trigger", {0, 0, 10}, 0.3f);
    trigger->setTrigger(true);
    world.runFrame(world.time().fixedDeltaTime);
    auto hits = physics().raycastAll({{0, 0, 0}, axis::forward});
    // The trigger at z = 10 with radius 0.3 is met at 9.7, just before Box8 at 9.75 and after
    // Box7, hence index 8. Box8 is also the only box it overlaps, which gives the single pair
    // below.
    expected.insert(expected.begin() + 8, "Trigger");
    EXPECT_EQ(hitNames(hits), expected);
    EXPECT_EQ(physics().overlappingPairCount(), 1u);

    // Each is told once, however often the tree is asked.
    const char* told = "has no finite size or place; rays and triggers leave it out";
    EXPECT_EQ(log.count(told), 30);
    EXPECT_TRUE(log.contains("The collider on Huge has no finite size or place"));
    world.runFrame(world.time().fixedDeltaTime);
    (void)physics().raycastAll({{0, 0, 0}, axis::forward});
    EXPECT_EQ(log.count(told), 30);
    // Made finite it is hit again; made infinite once more, it is told again.
    huge.front()->setSize(Vec3(0.2f));
    // The first Huge sits at z = 2.5 and now spans 2.4 to 2.6, between Box0, which ends at 2.25,
    // and Box1, which begins at 2.75, so it is the second hit.
    EXPECT_EQ(hitNames(physics().raycastAll({{0, 0, 0}, axis::forward}))[1], "Huge");
    // One infinite axis is enough to leave the collider out again.
    huge.front()->setSize({1, INFINITY, 1});
    (void)physics().raycastAll({{0, 0, 0}, axis::forward});
    EXPECT_EQ(log.count(told), 31);
}

}  // namespace
}  // namespace pel::testing
