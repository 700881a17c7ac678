#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/object.h"

namespace pel::physics {
namespace {

bool pairLess(Collider* a1, Collider* b1, Collider* a2, Collider* b2) {
    if (a1->sequence() != a2->sequence()) {
        return a1->sequence() < a2->sequence();
    }
    return b1->sequence() < b2->sequence();
}

btVector3 toBullet(Vec3 v) {
    return {v.x, v.y, v.z};
}

Vec3 fromBullet(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

// Solid colliders pair with triggers only.
constexpr int kSolidGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kTriggerGroup = btBroadphaseProxy::SensorTrigger;

bool isFinite(const Aabb& box) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) {
            return false;
        }
    }
    return true;
}

// "Root/Parent/Object", for log lines.
std::string pathOf(const Object& object) {
    std::string path = object.name();
    for (const Object* p = object.parent(); p != nullptr; p = p->parent()) {
        path = p->name() + "/" + path;
    }
    return path;
}

btDefaultCollisionConstructionInfo smallPools() {
    // Bullet's own contact generation is never run: its pools stay tiny.
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 1;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1;
    return info;
}

}  // namespace

// One collision object per registered collider, in the colliders' slots. Its bounds are ours
// (set on the broadphase directly); the shape it carries is only there because Bullet wants one.
struct Physics::Bullet {
    static constexpr std::size_t kNotQueued = std::numeric_limits<std::size_t>::max();
    struct Body {
        std::unique_ptr<btCollisionObject> object;
        Solid solid;
        bool trigger = false;  // the group it was put in the world with
        bool inWorld = false;
        bool reportedUnbounded = false;     // told once, until its bounds are finite again
        std::size_t queuedAt = kNotQueued;  // its place in `changed`
    };

    Bullet() : configuration(smallPools()), dispatcher(&configuration) {
        // A moving collider's box in the tree reaches ahead along its motion, so that it is
        // put anew in the tree every few steps rather than at each one; only then are its new
        // pairs looked for, against the others' boxes, instead of pairing every moving box with
        // every other at each step.
        broadphase.m_deferedcollide = false;
        broadphase.setVelocityPrediction(0.5f);
    }
    ~Bullet() {
        // The world lets go of the objects' proxies while the objects still exist.
        world.reset();
    }

    void place(Collider& collider, Body& body);
    void takeOut(Body& body);

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btEmptyShape placeholder;
    std::vector<Body> bodies;
    std::unique_ptr<btCollisionWorld> world =
        std::make_unique<btCollisionWorld>(&dispatcher, &broadphase, &configuration);
    std::size_t triggersInWorld = 0;
    // Colliders to measure again, in the order they were reported; null where one left since.
    std::vector<Collider*> changed;
    std::vector<Collider*> candidates;
};

void Physics::Bullet::takeOut(Body& body) {
    if (!body.inWorld) {
        return;
    }
    world->removeCollisionObject(body.object.get());
    body.inWorld = false;
    if (body.trigger) {
        --triggersInWorld;
    }
}

void Physics::Bullet::place(Collider& collider, Body& body) {
    // Reading the transform makes it clean, so that its next change is told again.
    collider.transform().localToWorld();
    if (body.inWorld && body.trigger != collider.isTrigger()) {
        // The pair filter is read when pairs are made: a new proxy makes them afresh.
        takeOut(body);
    }
    if (collider.isZeroScaled()) {
        takeOut(body);
        return;
    }
    body.solid = collider.solid();
    Aabb box = collider.reach(body.solid);
    if (!isFinite(box)) {
        // A NaN or infinite pose or size: such bounds would spoil the tree for the others.
        takeOut(body);
        if (!body.reportedUnbounded) {
            body.reportedUnbounded = true;
            log::error(
                "The collider on {} has no finite size or place; rays and triggers "
                "leave it out",
                pathOf(collider.object()));
        }
        return;
    }
    body.reportedUnbounded = false;
    // Rounding may put an exact hit or touch a hair outside the exact bounds.
    Vec3 slack = (box.max - box.min) * 1e-4f + glm::abs(box.min + box.max) * 1e-6f + Vec3(1e-5f);
    btVector3 low = toBullet(box.min - slack);
    btVector3 high = toBullet(box.max + slack);
    if (!body.inWorld) {
        btTransform at;
        at.setIdentity();
        at.setOrigin((low + high) * 0.5f);
        body.object->setWorldTransform(at);
        body.trigger = collider.isTrigger();
        world->addCollisionObject(body.object.get(), body.trigger ? kTriggerGroup : kSolidGroup,
                                  body.trigger ? btBroadphaseProxy::AllFilter : kTriggerGroup);
        body.inWorld = true;
        if (body.trigger) {
            ++triggersInWorld;
        }
    }
    broadphase.setAabb(body.object->getBroadphaseHandle(), low, high, &dispatcher);
}

Physics::Physics(World& world)
    : mWorld(world),
      mWatcher(world.transformWatchers().add(*this)),
      mBullet(std::make_unique<Bullet>()) {
    mHook = mWorld.addHook(FrameHook::FixedStep, [this] { processTriggers(); });
}

Physics::~Physics() {
    // Colliders still listed here belong to objects the world frees without hooks.
    mWorld.removeHook(mHook);
    mWorld.transformWatchers().remove(mWatcher);
}

template <class Visit>
void Physics::forEachCollider(Object& object, Visit&& visit) const {
    for (const auto& component : object.components()) {
        auto* collider = componentCast<Collider>(*component);
        if (collider != nullptr && collider->mPhysics == this) {
            visit(*collider);
        }
    }
}

void Physics::add(Collider& collider) {
    if (collider.mPhysics == this) {
        return;
    }
    collider.mPhysics = this;
    collider.mSlot = mColliders.size();
    mColliders.push_back(&collider);
    Bullet::Body body;
    body.object = std::make_unique<btCollisionObject>();
    body.object->setCollisionShape(&mBullet->placeholder);
    body.object->setUserPointer(&collider);
    mBullet->bodies.push_back(std::move(body));
    collider.transform().setWatchedBy(mWatcher, true);
    queue(collider);
}

void Physics::remove(Collider& collider) {
    if (collider.mPhysics != this) {
        return;
    }
    std::size_t slot = collider.mSlot;
    Bullet::Body& body = mBullet->bodies[slot];
    if (body.queuedAt != Bullet::kNotQueued) {
        mBullet->changed[body.queuedAt] = nullptr;
    }
    mBullet->takeOut(body);
    body = std::move(mBullet->bodies.back());
    mBullet->bodies.pop_back();
    Collider* last = mColliders.back();
    mColliders[slot] = last;
    last->mSlot = slot;
    mColliders.pop_back();
    collider.mPhysics = nullptr;
    bool othersHere = false;
    forEachCollider(collider.object(), [&](Collider&) { othersHere = true; });
    if (!othersHere) {
        collider.transform().setWatchedBy(mWatcher, false);
    }

    std::vector<Pair> ended;
    std::erase_if(mPairs, [&](const Pair& p) {
        bool involved = p.a == &collider || p.b == &collider;
        if (involved) {
            ended.push_back(p);
        }
        return involved;
    });
    for (const Pair& p : ended) {
        deliver(p, false);
    }
}

void Physics::queue(Collider& collider) const {
    Bullet::Body& body = mBullet->bodies[collider.mSlot];
    if (body.queuedAt == Bullet::kNotQueued) {
        body.queuedAt = mBullet->changed.size();
        mBullet->changed.push_back(&collider);
    }
}

void Physics::transformChanged(Transform& transform) {
    forEachCollider(transform.object(), [this](Collider& collider) { queue(collider); });
}

void Physics::sync() const {
    if (mWatcher < 0) {
        // Without a watcher slot no transform reports its changes: any collider may have moved.
        for (Collider* collider : mColliders) {
            queue(*collider);
        }
    }
    for (Collider* collider : mBullet->changed) {
        if (collider != nullptr) {
            Bullet::Body& body = mBullet->bodies[collider->mSlot];
            body.queuedAt = Bullet::kNotQueued;
            mBullet->place(*collider, body);
        }
    }
    mBullet->changed.clear();
}

void Physics::collectCandidates(const Ray& ray, float maxDistance) const {
    struct Collect : btCollisionWorld::RayResultCallback {
        std::vector<Collider*>* found = nullptr;
        // Called for each object whose bounds the ray crosses; Bullet's own shape test is
        // skipped, ours decides.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            found->push_back(static_cast<Collider*>(object->getUserPointer()));
            return false;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override {
            return m_closestHitFraction;
        }
    } collect;
    mBullet->candidates.clear();
    collect.found = &mBullet->candidates;
    // The tree takes a segment: the ray up to where it leaves everything the tree holds.
    btVector3 low;
    btVector3 high;
    mBullet->broadphase.getBroadphaseAabb(low, high);
    auto exit = rayAabbExit(ray, {fromBullet(low), fromBullet(high)}, maxDistance);
    if (!exit) {
        return;
    }
    float end = *exit * (1 + 1e-4f) + 1e-4f;
    mBullet->world->rayTest(toBullet(ray.origin), toBullet(ray.pointAt(end)), collect);
}

void Physics::raycastAll(const Ray& ray, float maxDistance, std::uint32_t layerMask,
                         std::vector<RaycastHit>& out) const {
    out.clear();
    Ray unit{ray.origin, normalizeOrZero(ray.direction)};
    if (unit.direction == Vec3(0) || !(maxDistance >= 0)) {
        return;
    }
    sync();
    collectCandidates(unit, maxDistance);
    for (Collider* c : mBullet->candidates) {
        if ((layerMask & layers::bit(c->object().layer())) == 0 || !c->isActiveAndEnabled()) {
            continue;
        }
        if (auto hit = c->raycast(unit, maxDistance)) {
            out.push_back({hit->point, hit->normal, hit->distance, Ref<Collider>(c)});
        }
    }
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
        if (a.distance != b.distance) {
            return a.distance < b.distance;
        }
        return a.collider.rawTarget()->sequence() < b.collider.rawTarget()->sequence();
    });
}

std::vector<RaycastHit> Physics::raycastAll(const Ray& ray, float maxDistance,
                                            std::uint32_t layerMask) const {
    std::vector<RaycastHit> hits;
    raycastAll(ray, maxDistance, layerMask, hits);
    return hits;
}

std::optional<RaycastHit> Physics::raycast(const Ray& ray, float maxDistance,
                                           std::uint32_t layerMask) const {
    Ray unit{ray.origin, normalizeOrZero(ray.direction)};
    if (unit.direction == Vec3(0) || !(maxDistance >= 0)) {
        return std::nullopt;
    }
    sync();
    collectCandidates(unit, maxDistance);
    Collider* best = nullptr;
    SurfaceHit nearest;
    for (Collider* c : mBullet->candidates) {
        if ((layerMask & layers::bit(c->object().layer())) == 0 || !c->isActiveAndEnabled()) {
            continue;
        }
        auto hit = c->raycast(unit, best != nullptr ? nearest.distance : maxDistance);
        if (hit && (best == nullptr || hit->distance < nearest.distance ||
                    (hit->distance == nearest.distance && c->sequence() < best->sequence()))) {
            best = c;
            nearest = *hit;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return RaycastHit{nearest.point, nearest.normal, nearest.distance, Ref<Collider>(best)};
}

void Physics::processTriggers() {
    sync();
    if (mBullet->triggersInWorld == 0 && mPairs.empty()) {
        return;
    }
    mBullet->broadphase.calculateOverlappingPairs(&mBullet->dispatcher);
    mFound.clear();
    const btBroadphasePairArray& cached =
        mBullet->broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < cached.size(); ++i) {
        // The cache holds every pair of overlapping bounds, and a few that stopped overlapping.
        auto colliderOf = [](const btBroadphaseProxy* proxy) {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            return static_cast<Collider*>(object->getUserPointer());
        };
        Collider* a = colliderOf(cached[i].m_pProxy0);
        Collider* b = colliderOf(cached[i].m_pProxy1);
        const Bullet::Body& first = mBullet->bodies[a->mSlot];
        const Bullet::Body& second = mBullet->bodies[b->mSlot];
        if (&a->object() == &b->object() || !a->isActiveAndEnabled() || !b->isActiveAndEnabled() ||
            !overlap(first.solid, second.solid)) {
            continue;
        }
        if (a->sequence() < b->sequence()) {
            mFound.push_back({a, b});
        } else {
            mFound.push_back({b, a});
        }
    }
    auto less = [](const Pair& l, const Pair& r) { return pairLess(l.a, l.b, r.a, r.b); };
    std::sort(mFound.begin(), mFound.end(), less);

    std::vector<Pair> entered;
    std::vector<Pair> exited;
    std::set_difference(mFound.begin(), mFound.end(), mPairs.begin(), mPairs.end(),
                        std::back_inserter(entered), less);
    std::set_difference(mPairs.begin(), mPairs.end(), mFound.begin(), mFound.end(),
                        std::back_inserter(exited), less);
    if (entered.empty() && exited.empty()) {
        return;
    }
    // Staying pairs first; each new pair joins just before its enter is heard, so a listener
    // that switches a collider off meanwhile never causes an exit without its enter.
    std::vector<Pair> staying;
    std::set_intersection(mPairs.begin(), mPairs.end(), mFound.begin(), mFound.end(),
                          std::back_inserter(staying), less);
    mPairs = std::move(staying);
    for (const Pair& p : exited) {
        deliver(p, false);
    }
    for (const Pair& p : entered) {
        if (p.a->mPhysics != this || p.b->mPhysics != this) {
            continue;
        }
        mPairs.insert(std::lower_bound(mPairs.begin(), mPairs.end(), p, less), p);
        deliver(p, true);
    }
}

void Physics::deliver(const Pair& pair, bool enter) {
    auto tell = [enter](Collider& own, Collider& other) {
        for (TriggerListener* listener : own.object().getComponents<TriggerListener>()) {
            if (listener->isDestroyed()) {
                continue;
            }
            if (enter) {
                listener->onTriggerEnter(other);
            } else {
                listener->onTriggerExit(other);
            }
        }
    };
    tell(*pair.a, *pair.b);
    tell(*pair.b, *pair.a);
}

void registerPhysicsComponents() {
    auto& registry = ComponentRegistry::global();
    // Content sets the fields before the collider is enabled, and enabling measures it.
    registry.add<BoxCollider>("BoxCollider")
        .field<bool>("isTrigger", &BoxCollider::mIsTrigger)
        .field("center", &BoxCollider::mCenter)
        .field("size", &BoxCollider::mSize);
    registry.add<SphereCollider>("SphereCollider")
        .field<bool>("isTrigger", &SphereCollider::mIsTrigger)
        .field("center", &SphereCollider::mCenter)
        .field("radius", &SphereCollider::mRadius);
    registry.add<CapsuleCollider>("CapsuleCollider")
        .field<bool>("isTrigger", &CapsuleCollider::mIsTrigger)
        .field("center", &CapsuleCollider::mCenter)
        .field("radius", &CapsuleCollider::mRadius)
        .field("height", &CapsuleCollider::mHeight)
        .field("direction", &CapsuleCollider::mDirection);
    registry.add<MeshCollider>("MeshCollider")
        .field<bool>("isTrigger", &MeshCollider::mIsTrigger)
        .field("vertices", &MeshCollider::mVertices)
        .field("indices", &MeshCollider::mIndices);
}

}  // namespace pel::physics
