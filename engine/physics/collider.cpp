/*
 * Turns the local shape fields of the collider components into world-space shapes, which the
 * geometry functions then test against rays and other solids. Enabling a collider registers it
 * with the physics service, and each later change to a field queues it there again. Box, sphere
 * and capsule work out their world shape from the transform on every call. The mesh instead caches
 * its world corners by matrix, and a ray must bring the corners up to date first, then the tree,
 * and only then walk the tree.
 */
#include "engine/physics/collider.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

namespace pel::physics {
namespace {

// A scale below this counts as zero.
constexpr float kZeroScale = 1e-6f;

// Atomic, so that colliders constructed on different threads still get distinct numbers.
std::atomic<std::uint64_t> gNextSequence{1};

// Signs are dropped, so a mirroring scale of (-3, 1, 2) gives 3.
float largestAxis(Vec3 v) {
    Vec3 a = glm::abs(v);
    return std::max({a.x, a.y, a.z});
}

btVector3 toBullet(Vec3 v) {
    return {v.x, v.y, v.z};
}

}  // namespace

// ---- Collider ----

Collider::Collider() : mSequence(gNextSequence.fetch_add(1)) {}

void Collider::onEnable() {
    world().service<Physics>().add(*this);
}

// Without a service there is nothing to leave, so a collider that was never registered passes
// through unharmed.
void Collider::onDisable() {
    if (mPhysics != nullptr) {
        mPhysics->remove(*this);
    }
}

// With no service attached the new value simply stays in the field, which lets setters run before
// the collider is enabled.
void Collider::shapeChanged() {
    if (mPhysics != nullptr) {
        mPhysics->queue(*this);
    }
}

// Built from solid(), so a box collider's shear is left out here, unlike in reach().
Aabb Collider::bounds() const {
    return physics::bounds(solid());
}

// ---- BoxCollider ----

bool BoxCollider::isZeroScaled() const {
    // The determinant is the volume factor of the matrix, so one flattened axis is enough to make
    // the box count as nothing. The limit equals a uniform scale of 1e-6 cubed and is the same one
    // rayBox() uses, so both agree on which boxes can be hit.
    return std::abs(glm::determinant(Mat3(transform().localToWorld()))) < 1e-18f;
}

std::optional<SurfaceHit> BoxCollider::raycast(const Ray& ray, float maxDistance) const {
    return rayBox(ray, transform().localToWorld(), mCenter, mSize * 0.5f, maxDistance);
}

Solid BoxCollider::solid() const {
    const Transform& t = transform();
    // The absolute value keeps the half extents positive under mirroring: size (2, 1, 1) with
    // scale (-3, 1, 1) gives (3, 0.5, 0.5). A negative half would turn the bounds inside out.
    return Solid::box(t.transformPoint(mCenter), glm::mat3_cast(t.rotation()),
                      glm::abs(mSize * t.lossyScale()) * 0.5f);
}

Aabb BoxCollider::reach(const Solid& solid) const {
    // Rays see the box through the full matrix, shear included; the overlap tests without it.
    const Mat4& m = transform().localToWorld();
    Mat3 linear(m);
    Vec3 middle(m * Vec4(mCenter, 1));
    Vec3 half = glm::abs(mSize) * 0.5f;
    // Each matrix column is the world image of a local axis, and the absolute parts add up to the
    // farthest corner. With halves of 1 and columns (1, 1, 0), (0, 1, 0) and (0, 0, 1), the extent
    // is (1, 2, 1).
    Vec3 extent =
        glm::abs(linear[0]) * half.x + glm::abs(linear[1]) * half.y + glm::abs(linear[2]) * half.z;
    Aabb box = physics::bounds(solid);
    return {glm::min(box.min, middle - extent), glm::max(box.max, middle + extent)};
}

// ---- SphereCollider ----

bool SphereCollider::isZeroScaled() const {
    // Only a scale that is tiny on all three axes removes the sphere; (0, 0, 2) still leaves one
    // of twice the radius.
    return largestAxis(transform().lossyScale()) < kZeroScale;
}

std::optional<SurfaceHit> SphereCollider::raycast(const Ray& ray, float maxDistance) const {
    const Transform& t = transform();
    return raySphere(ray, t.transformPoint(mCenter),
                     std::abs(mRadius) * largestAxis(t.lossyScale()), maxDistance);
}

Solid SphereCollider::solid() const {
    const Transform& t = transform();
    return Solid::sphere(t.transformPoint(mCenter),
                         std::abs(mRadius) * largestAxis(t.lossyScale()));
}

// ---- CapsuleCollider ----

CapsuleCollider::WorldCapsule CapsuleCollider::worldCapsule() const {
    const Transform& t = transform();
    Vec3 scale = glm::abs(t.lossyScale());
    // Clamped because it indexes the scale below: a direction of 5 acts as z, -1 as x.
    int along = std::clamp(mDirection, 0, 2);
    // The modulo picks the two axes across the capsule, for example z and x when it runs along y.
    float radiusScale = std::max(scale[(along + 1) % 3], scale[(along + 2) % 3]);
    float r = std::abs(mRadius) * radiusScale;
    // Never less than the radius, so the segment length below cannot go negative. Height 2, radius
    // 0.5 and scale (1, 3, 1) give a half height of 3 and segment ends 2.5 from the middle; a
    // short capsule gets both ends in the middle, a sphere.
    float halfHeight = std::max(std::abs(mHeight) * scale[along] * 0.5f, r);
    Vec3 localAxis(0);
    localAxis[along] = 1;
    Vec3 towards = t.rotation() * localAxis;
    Vec3 middle = t.transformPoint(mCenter);
    float reach = halfHeight - r;
    return {middle - towards * reach, middle + towards * reach, r};
}

// The scale along the capsule is ignored: flattened that way it still leaves a sphere, while
// without a radius nothing is left.
bool CapsuleCollider::isZeroScaled() const {
    Vec3 scale = glm::abs(transform().lossyScale());
    int along = std::clamp(mDirection, 0, 2);
    return std::max(scale[(along + 1) % 3], scale[(along + 2) % 3]) < kZeroScale;
}

std::optional<SurfaceHit> CapsuleCollider::raycast(const Ray& ray, float maxDistance) const {
    WorldCapsule c = worldCapsule();
    return rayCapsule(ray, c.a, c.b, c.radius, maxDistance);
}

Solid CapsuleCollider::solid() const {
    WorldCapsule c = worldCapsule();
    return Solid::capsule(c.a, c.b, c.radius);
}

// ---- MeshCollider ----

MeshCollider::MeshCollider() = default;
// Defined here because the unique_ptr members need the complete Bullet types, which the header
// only declares. The tree is declared last and so is destroyed before the array it reads.
MeshCollider::~MeshCollider() = default;

void MeshCollider::onCreate() {
    // Fields read from a scene or copied from a template are checked once they are all set.
    rebuild();
}

void MeshCollider::setMesh(std::vector<Vec3> vertices, std::vector<int> indices) {
    mVertices = std::move(vertices);
    mIndices = std::move(indices);
    rebuild();
}

// The triangulation comes first, so a rejected polygon leaves the current mesh untouched. Its
// indices refer to the corners as given, which is why the polygon itself can serve as the vertex
// list.
bool MeshCollider::setPolygon(const std::vector<Vec3>& polygon) {
    std::vector<int> triangles = triangulatePlanarPolygon(polygon);
    if (triangles.empty()) {
        log::error(
            "Mesh collider on \"{}\": the polygon of {} corners is not a simple planar "
            "polygon; the previous shape is kept",
            object().name(), polygon.size());
        return false;
    }
    setMesh(polygon, std::move(triangles));
    return true;
}

// The tree goes before the array and the triangles it reads. Clearing mWorldValid forces the world
// corners to be made again even under an unchanged matrix, and that in turn marks the tree as
// unfitted.
void MeshCollider::rebuild() {
    mTree.reset();
    mTriangleArray.reset();
    mTriangles.clear();
    mWorldValid = false;
    shapeChanged();
    // Rounded down to full triples: 8 indices give 6, and the last 2 are ignored.
    std::size_t whole = mIndices.size() / 3 * 3;
    if (whole != mIndices.size()) {
        log::warning(
            "Mesh collider on \"{}\": {} indices do not make whole triangles; the last "
            "{} are ignored",
            object().name(), mIndices.size(), mIndices.size() - whole);
    }
    std::size_t dropped = 0;
    auto valid = [&](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < mVertices.size();
    };
    for (std::size_t i = 0; i < whole; i += 3) {
        if (valid(mIndices[i]) && valid(mIndices[i + 1]) && valid(mIndices[i + 2])) {
            mTriangles.insert(mTriangles.end(), {mIndices[i], mIndices[i + 1], mIndices[i + 2]});
        } else {
            ++dropped;
        }
    }
    if (dropped > 0) {
        log::error(
            "Mesh collider on \"{}\": {} triangles refer to missing vertices and are left "
            "out",
            object().name(), dropped);
    }
    // A null tree is how raycast() recognises a mesh without triangles.
    if (mTriangles.empty()) {
        return;
    }
    // The tree is built on the local shape, whose layout the world copy keeps under any
    // transform, and refitted to the world positions when they are made.
    mWorldVertices = mVertices;
    // The array keeps pointers into mTriangles and mWorldVertices, so neither may be resized while
    // the tree exists; updateWorldVertices() overwrites the corners in place for that reason.
    mTriangleArray = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(mTriangles.size() / 3), mTriangles.data(),
        static_cast<int>(3 * sizeof(int)), static_cast<int>(mWorldVertices.size()),
        &mWorldVertices[0].x, static_cast<int>(sizeof(Vec3)));
    mTree = std::make_unique<btBvhTriangleMeshShape>(mTriangleArray.get(), true);
}

void MeshCollider::updateWorldVertices() const {
    const Mat4& matrix = transform().localToWorld();
    // Movement is detected by comparing whole matrices, so a moved parent is noticed as well.
    if (mWorldValid && matrix == mWorldMatrix) {
        return;
    }
    mWorldMatrix = matrix;
    mWorldValid = true;
    // With no triangles the bounds shrink to the object's position, which makes solid() a box of
    // zero size there.
    if (mTriangles.empty()) {
        Vec3 here(matrix[3]);
        mWorldBounds = {here, here};
        return;
    }
    for (std::size_t i = 0; i < mVertices.size(); ++i) {
        mWorldVertices[i] = Vec3(matrix * Vec4(mVertices[i], 1));
    }
    // Starts inside out so that the first corner replaces both ends. Only corners used by a
    // triangle count; a stray vertex does not widen the bounds.
    Aabb box{Vec3(std::numeric_limits<float>::max()), Vec3(std::numeric_limits<float>::lowest())};
    for (int index : mTriangles) {
        box.min = glm::min(box.min, mWorldVertices[index]);
        box.max = glm::max(box.max, mWorldVertices[index]);
    }
    mWorldBounds = box;
    mTreeFitted = false;
}

// Needs current world corners and bounds, so updateWorldVertices() must have run. The bounds are
// handed over because the tree stores its boxes quantised relative to them.
void MeshCollider::fitTree() const {
    if (mTreeFitted) {
        return;
    }
    // The tree alone: the shape's own bounds (six passes over the triangles) are never read.
    mTree->getOptimizedBvh()->refit(mTriangleArray.get(), toBullet(mWorldBounds.min),
                                    toBullet(mWorldBounds.max));
    mTreeFitted = true;
}

// A mesh flattened on one axis may still have triangles with area, so only a scale tiny on all
// axes counts as zero.
bool MeshCollider::isZeroScaled() const {
    return largestAxis(transform().lossyScale()) < kZeroScale;
}

std::optional<SurfaceHit> MeshCollider::raycast(const Ray& ray, float maxDistance) const {
    updateWorldVertices();
    if (!mTree) {
        return std::nullopt;
    }
    // Rounding may put a hit a hair outside the exact bounds.
    Vec3 slack = (mWorldBounds.max - mWorldBounds.min) * 1e-4f + Vec3(1e-5f);
    // Checking the bounds first spares a moved mesh the refit when the ray misses it altogether.
    auto exit = rayAabbExit(ray, {mWorldBounds.min - slack, mWorldBounds.max + slack}, maxDistance);
    if (!exit) {
        return std::nullopt;
    }
    fitTree();
    // The tree offers the triangles near the ray; the exact test on the world corners decides,
    // the nearest first and the lowest index among equals, as a pass over all would.
    struct Nearest : btTriangleCallback {
        const Ray* ray;
        const std::vector<Vec3>* vertices;
        const std::vector<int>* triangles;
        float best;
        int bestTriangle = -1;
        void processTriangle(btVector3*, int, int triangle) override {
            const int* corner = triangles->data() + 3 * triangle;
            auto t = rayTriangle(*ray, (*vertices)[corner[0]], (*vertices)[corner[1]],
                                 (*vertices)[corner[2]], best);
            // The current best is also the limit given to rayTriangle(), which still lets an equal
            // distance through. If triangles 7 and 4 are both hit at 2.0, 4 wins whichever the
            // tree offers first.
            if (t && (bestTriangle < 0 || *t < best || (*t == best && triangle < bestTriangle))) {
                best = *t;
                bestTriangle = triangle;
            }
        }
    } nearest;
    nearest.ray = &ray;
    nearest.vertices = &mWorldVertices;
    nearest.triangles = &mTriangles;
    nearest.best = maxDistance;
    // Bullet wants a segment with an end, so it stops just past the far side of the bounds, even
    // when maxDistance is infinite.
    float end = *exit + slack.x + slack.y + slack.z;
    mTree->performRaycast(&nearest, toBullet(ray.origin), toBullet(ray.pointAt(end)));
    if (nearest.bestTriangle < 0) {
        return std::nullopt;
    }
    const int* corner = mTriangles.data() + 3 * nearest.bestTriangle;
    Vec3 a = mWorldVertices[corner[0]];
    Vec3 normal =
        normalizeOrZero(glm::cross(mWorldVertices[corner[1]] - a, mWorldVertices[corner[2]] - a));
    // The cross product follows the winding, so a triangle hit from behind needs its normal turned
    // round to face the ray.
    if (glm::dot(normal, ray.direction) > 0) {
        normal = -normal;
    }
    return SurfaceHit{nearest.best, ray.pointAt(nearest.best), normal};
}

Solid MeshCollider::solid() const {
    updateWorldVertices();
    return Solid::box((mWorldBounds.min + mWorldBounds.max) * 0.5f, Mat3(1),
                      (mWorldBounds.max - mWorldBounds.min) * 0.5f);
}

}  // namespace pel::physics
