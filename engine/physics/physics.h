#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/layers.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"

namespace pel::physics {

inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();

struct RaycastHit {
    Vec3 point{0};
    Vec3 normal{0};  // faces the ray's origin
    float distance = 0;
    Ref<Collider> collider;

    // The collider's object; null once the collider is gone.
    Object* object() const {
        Collider* c = collider.get();
        return c != nullptr ? &c->object() : nullptr;
    }
};

// Receives the trigger events of the colliders on its own object. Each event names the other
// collider of the pair; on an exit raised by a disable, deactivation or destroy, that collider
// may be on its way out, still readable for the length of the call. Events reach every
// listener that is not destroyed, enabled or not (so one can enable itself in response).
class TriggerListener : public Component {
public:
    virtual void onTriggerEnter(Collider& other) { (void)other; }
    virtual void onTriggerExit(Collider& other) { (void)other; }
};

// The world's collision queries and trigger volumes (world.service<Physics>()).
//
// Queries see every registered collider at its current transform; they include triggers.
// Trigger pairs are found in each fixed step (FixedStep hook): a pair is a trigger and any
// other collider on a different object; both objects' listeners hear enter when the pair
// starts to overlap (touching counts) and exit when it stops, or at once when either collider
// is disabled, deactivated or destroyed.
//
// Bullet's collision world keeps the colliders' bounds in its dynamic AABB tree: rays and
// trigger pairs take their candidates from it and the exact shape tests decide. The colliders'
// transforms (watched) and setters report their changes; each query first moves in the tree
// the colliders reported since the last one, so a scene that mostly stands still costs little.
class Physics : private TransformWatcher {
public:
    explicit Physics(World& world);
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // Every collider along the ray on the layers of `layerMask`, one hit each (its nearest
    // point), sorted by distance; equal distances keep the colliders' creation order.
    // A collider that contains the ray's origin is not reported.
    std::vector<RaycastHit> raycastAll(const Ray& ray, float maxDistance = kUnlimited,
                                       std::uint32_t layerMask = layers::kEverything) const;
    // The same into a list the caller keeps (cleared first), to avoid allocating per query.
    void raycastAll(const Ray& ray, float maxDistance, std::uint32_t layerMask,
                    std::vector<RaycastHit>& out) const;
    // The nearest of those hits.
    std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance = kUnlimited,
                                      std::uint32_t layerMask = layers::kEverything) const;

    // One trigger pass; the FixedStep hook runs it.
    void processTriggers();

    std::size_t colliderCount() const { return mColliders.size(); }
    // Pairs that currently overlap (one side a trigger).
    std::size_t overlappingPairCount() const { return mPairs.size(); }

private:
    friend class Collider;
    struct Pair {
        Collider* a;  // the smaller sequence
        Collider* b;
        bool operator==(const Pair& other) const { return a == other.a && b == other.b; }
    };
    struct Bullet;

    void add(Collider& collider);
    void remove(Collider& collider);
    // Marks the collider to be measured again by the next query.
    void queue(Collider& collider) const;
    void transformChanged(Transform& transform) override;
    // Calls visit(collider) for each collider of the object registered here.
    template <class Visit>
    void forEachCollider(Object& object, Visit&& visit) const;
    // Brings the tree up to date with the queued colliders (const: queries keep it as a cache).
    void sync() const;
    // The colliders whose bounds the ray's first maxDistance units cross, into mBullet.
    void collectCandidates(const Ray& ray, float maxDistance) const;
    static void deliver(const Pair& pair, bool enter);

    World& mWorld;
    World::HookId mHook;
    int mWatcher;
    std::vector<Collider*> mColliders;
    std::vector<Pair> mPairs;  // sorted by sequences
    std::vector<Pair> mFound;
    std::unique_ptr<Bullet> mBullet;
};

// Registers the collider types and their fields with the component registry.
void registerPhysicsComponents();

}  // namespace pel::physics
