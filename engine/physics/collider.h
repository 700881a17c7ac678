#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/physics/geometry.h"

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace pel::physics {

class Physics;

// A shape on an object that ray queries and trigger volumes see. It follows the object's
// transform and sits on the object's layer. Only colliders that are enabled on an object active
// in hierarchy take part. Its fields change through setters, which tell the physics service;
// content sets them by name (the component registry) before the collider is first enabled.
class Collider : public Component {
public:
    Collider();
    void onEnable() override;
    void onDisable() override;

    bool isTrigger() const { return mIsTrigger; }
    void setTrigger(bool trigger) { change(mIsTrigger, trigger); }

    // Creation order; breaks ties between hits at the same distance.
    std::uint64_t sequence() const { return mSequence; }
    // Shrunk to nothing by its scale: never hit and never overlapping.
    virtual bool isZeroScaled() const = 0;
    // The nearest point of the shape along the ray, if within maxDistance.
    virtual std::optional<SurfaceHit> raycast(const Ray& ray, float maxDistance) const = 0;
    // The shape as the trigger tests see it.
    virtual Solid solid() const = 0;
    Aabb bounds() const;

protected:
    // Tells the physics service that the shape changed; it is measured again by the next query.
    void shapeChanged();
    template <class F>
    void change(F& field, const F& value) {
        if (!(field == value)) {
            field = value;
            shapeChanged();
        }
    }

private:
    friend class Physics;
    friend void registerPhysicsComponents();
    // The world box that holds all the ray and overlap tests can reach, given solid().
    virtual Aabb reach(const Solid& solid) const { return physics::bounds(solid); }

    bool mIsTrigger = false;
    std::uint64_t mSequence;
    Physics* mPhysics = nullptr;
    std::size_t mSlot = 0;
};

// A box of `size` around `center`, both in the object's local space. Rotation, non-uniform
// scale and the shear of rotated non-uniform parents are taken exactly for rays; the trigger
// tests use the world rotation and scale without shear.
class BoxCollider : public Collider {
public:
    Vec3 center() const { return mCenter; }
    void setCenter(Vec3 center) { change(mCenter, center); }
    Vec3 size() const { return mSize; }
    void setSize(Vec3 size) { change(mSize, size); }

    bool isZeroScaled() const override;
    std::optional<SurfaceHit> raycast(const Ray& ray, float maxDistance) const override;
    Solid solid() const override;

private:
    friend void registerPhysicsComponents();
    Aabb reach(const Solid& solid) const override;

    Vec3 mCenter{0};
    Vec3 mSize{1};
};

// The radius is scaled by the largest absolute axis of the object's scale.
class SphereCollider : public Collider {
public:
    Vec3 center() const { return mCenter; }
    void setCenter(Vec3 center) { change(mCenter, center); }
    float radius() const { return mRadius; }
    void setRadius(float radius) { change(mRadius, radius); }

    bool isZeroScaled() const override;
    std::optional<SurfaceHit> raycast(const Ray& ray, float maxDistance) const override;
    Solid solid() const override;

private:
    friend void registerPhysicsComponents();

    Vec3 mCenter{0};
    float mRadius = 0.5f;
};

// A capsule along a local axis (0 x, 1 y, 2 z). The height, end to end, is scaled by that
// axis's scale and the radius by the largest of the other two; a height below twice the radius
// leaves a sphere.
class CapsuleCollider : public Collider {
public:
    Vec3 center() const { return mCenter; }
    void setCenter(Vec3 center) { change(mCenter, center); }
    float radius() const { return mRadius; }
    void setRadius(float radius) { change(mRadius, radius); }
    float height() const { return mHeight; }
    void setHeight(float height) { change(mHeight, height); }
    int direction() const { return mDirection; }
    void setDirection(int direction) { change(mDirection, direction); }

    bool isZeroScaled() const override;
    std::optional<SurfaceHit> raycast(const Ray& ray, float maxDistance) const override;
    Solid solid() const override;

private:
    friend void registerPhysicsComponents();

    Vec3 mCenter{0};
    float mRadius = 0.5f;
    float mHeight = 2.0f;
    int mDirection = 1;
    struct WorldCapsule {
        Vec3 a;
        Vec3 b;
        float radius;
    };
    WorldCapsule worldCapsule() const;
};

// Triangles in the object's local space, hit from both faces (the reported normal faces the
// ray). Trigger tests see the mesh as its world bounding box. Rays walk a bounding volume tree
// of the triangles (Bullet's), refitted after a transform change once a ray needs it.
class MeshCollider : public Collider {
public:
    MeshCollider();
    ~MeshCollider() override;
    void onCreate() override;

    // Index triples into `vertices`; triples with an index out of range are dropped (logged).
    void setMesh(std::vector<Vec3> vertices, std::vector<int> indices);
    // A planar polygon in local space, triangulated; false (and no triangles) when it is not a
    // simple polygon.
    bool setPolygon(const std::vector<Vec3>& polygon);
    const std::vector<Vec3>& vertices() const { return mVertices; }
    const std::vector<int>& indices() const { return mIndices; }
    std::size_t triangleCount() const { return mTriangles.size() / 3; }

    bool isZeroScaled() const override;
    std::optional<SurfaceHit> raycast(const Ray& ray, float maxDistance) const override;
    Solid solid() const override;

private:
    friend void registerPhysicsComponents();
    void rebuild();
    // World positions of the vertices and their triangles' bounds, remade when the transform
    // has changed.
    void updateWorldVertices() const;
    // The tree refitted to them, when a ray needs it.
    void fitTree() const;

    std::vector<Vec3> mVertices;
    std::vector<int> mIndices;
    std::vector<int> mTriangles;  // validated copy of mIndices
    mutable std::vector<Vec3> mWorldVertices;
    mutable Aabb mWorldBounds;
    mutable Mat4 mWorldMatrix{0};
    mutable bool mWorldValid = false;
    mutable bool mTreeFitted = false;
    // The tree reads mTriangles and mWorldVertices in place.
    std::unique_ptr<btTriangleIndexVertexArray> mTriangleArray;
    std::unique_ptr<btBvhTriangleMeshShape> mTree;
};

}  // namespace pel::physics
