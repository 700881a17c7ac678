#pragma once

#include <array>
#include <cstdint>

#include "engine/math/math.h"

namespace pel {

class Object;
class Transform;

// Follows the world poses of some transforms (see TransformWatchers).
class TransformWatcher {
public:
    // `transform` went from clean to dirty: its world pose may have changed. Note it and read it
    // later, never from here; the read makes it clean, which arms the next notice.
    virtual void transformChanged(Transform& transform) = 0;

protected:
    ~TransformWatcher() = default;
};

// Hears every change of one transform's own local values and of its object's place in the scene.
// A transform has at most one listener (the UI's rectangle on that object, which keeps its
// layout in line); unlike a watcher it is told each write, not once per clean-to-dirty change.
class TransformListener {
public:
    // A write of the local position, rotation or scale (also one that kept the values).
    virtual void localValuesChanged() = 0;
    // A new parent, a child added, removed or moved among its siblings, or a change of the
    // object's activity in the hierarchy.
    virtual void hierarchyChanged() = 0;

protected:
    ~TransformListener() = default;
};

// A world's transform watchers (World::transformWatchers()). A watched transform tells its
// watchers once each time it goes from clean to dirty: a write to it or to an ancestor, or a
// new parent. Writes to a dirty transform, or to one nobody watches, cost one flag test and no
// call. Activity changes are not told here: components hear them as onEnable/onDisable.
class TransformWatchers {
public:
    static constexpr int kMaxWatchers = 8;
    // The new watcher's id for Transform::setWatchedBy, or -1 when all are taken (logged).
    int add(TransformWatcher& watcher);
    // Forgets the watcher. Its id may be given out again while transforms still carry it, so a
    // watcher may hear of transforms it never marked and must check what it is told.
    void remove(int id);

private:
    friend class Transform;
    void tell(Transform& transform, std::uint8_t watchers) const;

    std::array<TransformWatcher*, kMaxWatchers> mWatchers{};
};

// Position, rotation and scale of an object relative to its parent. World values are
// derived on demand and cached until this or a parent transform changes.
class Transform {
public:
    explicit Transform(Object& owner) : mOwner(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    Object& object() const { return mOwner; }
    Transform* parent() const;

    Vec3 localPosition() const { return mLocalPosition; }
    Quat localRotation() const { return mLocalRotation; }
    Vec3 localScale() const { return mLocalScale; }
    Vec3 localEulerAngles() const { return rotationToEuler(mLocalRotation); }
    void setLocalPosition(Vec3 position);
    void setLocalRotation(Quat rotation);
    void setLocalEulerAngles(Vec3 degrees) { setLocalRotation(eulerToRotation(degrees)); }
    void setLocalScale(Vec3 scale);
    void setLocalPose(Vec3 position, Quat rotation, Vec3 scale);

    Vec3 position() const;
    Quat rotation() const;
    Vec3 eulerAngles() const { return rotationToEuler(rotation()); }
    // The world scale, ignoring any shear from rotated non-uniform parents.
    Vec3 lossyScale() const;
    void setPosition(Vec3 position);
    void setRotation(Quat rotation);
    void setEulerAngles(Vec3 degrees) { setRotation(eulerToRotation(degrees)); }
    void setPositionAndRotation(Vec3 position, Quat rotation);

    Vec3 forward() const { return rotation() * axis::forward; }
    Vec3 right() const { return rotation() * axis::right; }
    Vec3 up() const { return rotation() * axis::up; }

    const Mat4& localToWorld() const;
    Vec3 transformPoint(Vec3 local) const;
    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 transformVector(Vec3 local) const;
    // Inverse mappings stay finite under zero-scaled axes (those axes map to zero).
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 inverseTransformDirection(Vec3 world) const;
    Vec3 inverseTransformVector(Vec3 world) const;

    void translate(Vec3 delta, bool inWorldSpace = false);
    void rotate(Quat delta, bool inWorldSpace = false);
    void lookAt(Vec3 worldTarget, Vec3 worldUp = axis::up);

    // Whether the world's watcher `watcherId` hears this transform's changes.
    void setWatchedBy(int watcherId, bool watched);
    bool isWatchedBy(int watcherId) const;

    // The listener, or none; it must be taken off before it is destroyed.
    void setListener(TransformListener* listener) { mListener = listener; }
    TransformListener* listener() const { return mListener; }

private:
    friend class Object;
    friend class World;
    void markDirty();
    void localValuesWritten();
    void tellHierarchyChanged() const {
        if (mListener != nullptr) {
            mListener->hierarchyChanged();
        }
    }

    Object& mOwner;
    Vec3 mLocalPosition{0};
    Quat mLocalRotation = kIdentityRotation;
    Vec3 mLocalScale{1};
    mutable Mat4 mLocalToWorld{1};
    mutable Quat mWorldRotation = kIdentityRotation;
    mutable Vec3 mLossyScale{1};
    mutable bool mDirty = true;
    std::uint8_t mWatchers = 0;  // one bit per watcher id
    TransformListener* mListener = nullptr;
};

}  // namespace pel
