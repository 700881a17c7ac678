#include "engine/core/transform.h"

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel {

int TransformWatchers::add(TransformWatcher& watcher) {
    for (int id = 0; id < kMaxWatchers; ++id) {
        if (mWatchers[id] == nullptr) {
            mWatchers[id] = &watcher;
            return id;
        }
    }
    log::error("All {} transform watchers of the world are taken", kMaxWatchers);
    return -1;
}

void TransformWatchers::remove(int id) {
    if (id >= 0 && id < kMaxWatchers) {
        mWatchers[id] = nullptr;
    }
}

void TransformWatchers::tell(Transform& transform, std::uint8_t watchers) const {
    for (int id = 0; id < kMaxWatchers; ++id) {
        if ((watchers & (1u << id)) != 0 && mWatchers[id] != nullptr) {
            mWatchers[id]->transformChanged(transform);
        }
    }
}

void Transform::setWatchedBy(int watcherId, bool watched) {
    if (watcherId < 0 || watcherId >= TransformWatchers::kMaxWatchers) {
        return;
    }
    auto bit = static_cast<std::uint8_t>(1u << watcherId);
    mWatchers = static_cast<std::uint8_t>(watched ? mWatchers | bit : mWatchers & ~bit);
}

bool Transform::isWatchedBy(int watcherId) const {
    return watcherId >= 0 && watcherId < TransformWatchers::kMaxWatchers &&
           (mWatchers & (1u << watcherId)) != 0;
}

Transform* Transform::parent() const {
    Object* p = mOwner.parent();
    return p != nullptr ? &p->transform() : nullptr;
}

void Transform::markDirty() {
    if (mDirty) {
        // Children of a dirty transform are dirty already.
        return;
    }
    mDirty = true;
    for (const auto& child : mOwner.children()) {
        child->transform().markDirty();
    }
    if (mWatchers != 0) {
        mOwner.world().transformWatchers().tell(*this, mWatchers);
    }
}

void Transform::localValuesWritten() {
    markDirty();
    if (mListener != nullptr) {
        mListener->localValuesChanged();
    }
}

void Transform::setLocalPosition(Vec3 position) {
    mLocalPosition = position;
    localValuesWritten();
}

void Transform::setLocalRotation(Quat rotation) {
    mLocalRotation = glm::normalize(rotation);
    localValuesWritten();
}

void Transform::setLocalScale(Vec3 scale) {
    mLocalScale = scale;
    localValuesWritten();
}

void Transform::setLocalPose(Vec3 position, Quat rotation, Vec3 scale) {
    mLocalPosition = position;
    mLocalRotation = glm::normalize(rotation);
    mLocalScale = scale;
    localValuesWritten();
}

const Mat4& Transform::localToWorld() const {
    if (mDirty) {
        Mat4 local = composeTrs(mLocalPosition, mLocalRotation, mLocalScale);
        if (const Transform* p = parent()) {
            mLocalToWorld = p->localToWorld() * local;
            mWorldRotation = glm::normalize(p->rotation() * mLocalRotation);
            mLossyScale = p->lossyScale() * mLocalScale;
        } else {
            mLocalToWorld = local;
            mWorldRotation = mLocalRotation;
            mLossyScale = mLocalScale;
        }
        mDirty = false;
    }
    return mLocalToWorld;
}

Vec3 Transform::position() const {
    return Vec3(localToWorld()[3]);
}

Quat Transform::rotation() const {
    localToWorld();
    return mWorldRotation;
}

Vec3 Transform::lossyScale() const {
    localToWorld();
    return mLossyScale;
}

Vec3 Transform::transformPoint(Vec3 local) const {
    return Vec3(localToWorld() * Vec4(local, 1));
}

Vec3 Transform::transformVector(Vec3 local) const {
    return Vec3(localToWorld() * Vec4(local, 0));
}

Vec3 Transform::inverseTransformDirection(Vec3 world) const {
    return glm::conjugate(rotation()) * world;
}

Vec3 Transform::inverseTransformVector(Vec3 world) const {
    return safeDivide(inverseTransformDirection(world), lossyScale());
}

Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    const Mat4& m = localToWorld();
    float determinant = glm::determinant(Mat3(m));
    if (std::abs(determinant) > 1e-12f) {
        return Vec3(glm::inverse(m) * Vec4(world, 1));
    }
    // A zero-scaled axis: undo position and rotation, and map that axis to zero.
    return inverseTransformVector(world - position());
}

void Transform::setPosition(Vec3 position) {
    const Transform* p = parent();
    setLocalPosition(p != nullptr ? p->inverseTransformPoint(position) : position);
}

void Transform::setRotation(Quat rotation) {
    const Transform* p = parent();
    setLocalRotation(p != nullptr ? glm::conjugate(p->rotation()) * rotation : rotation);
}

void Transform::setPositionAndRotation(Vec3 position, Quat rotation) {
    setPosition(position);
    setRotation(rotation);
}

void Transform::translate(Vec3 delta, bool inWorldSpace) {
    if (inWorldSpace) {
        setPosition(position() + delta);
    } else {
        setPosition(position() + transformDirection(delta));
    }
}

void Transform::rotate(Quat delta, bool inWorldSpace) {
    if (inWorldSpace) {
        setRotation(glm::normalize(delta * rotation()));
    } else {
        setLocalRotation(mLocalRotation * delta);
    }
}

void Transform::lookAt(Vec3 worldTarget, Vec3 worldUp) {
    Vec3 direction = worldTarget - position();
    if (glm::length(direction) < kZeroLength) {
        return;
    }
    setRotation(lookRotation(direction, worldUp));
}

}  // namespace pel
