#include "engine/core/object.h"

#include <algorithm>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace pel {

Object::Object(World& world, std::string name) : mWorld(world), mName(std::move(name)) {}

Object::~Object() = default;

void Object::setLayer(int layer) {
    if (layer >= 0 && layer < 32) {
        mLayer = layer;
    } else {
        log::warning("Layer {} of \"{}\" is outside 0..31; kept {}", layer, mName, mLayer);
    }
}

bool Object::inScene() const {
    const Object* top = this;
    while (top->mParent != nullptr) {
        top = top->mParent;
    }
    return top->mIsSceneRoot;
}

Object* Object::root() {
    Object* top = this;
    while (top->mParent != nullptr) {
        top = top->mParent;
    }
    return top;
}

void Object::keepAcrossScenes() {
    if (mParent != nullptr) {
        log::warning("Only a root object can be kept across scene loads: \"{}\"", mName);
        return;
    }
    mKeepAcrossScenes = true;
}

Object* Object::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return mChildren[index].get();
}

int Object::siblingIndex() const {
    const auto& siblings = mParent != nullptr ? mParent->mChildren : mWorld.mRoots;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void Object::setSiblingIndex(int index) {
    auto& siblings = mParent != nullptr ? mParent->mChildren : mWorld.mRoots;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& s) { return s.get() == this; });
    if (it == siblings.end()) {
        return;
    }
    std::shared_ptr<Object> self = *it;
    siblings.erase(it);
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, std::move(self));
    if (mParent != nullptr) {
        mParent->mTransform.tellHierarchyChanged();
    }
}

bool Object::isChildOf(const Object& ancestor) const {
    for (const Object* o = mParent; o != nullptr; o = o->mParent) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

Object* Object::findChild(std::string_view childName) const {
    for (const auto& c : mChildren) {
        if (!c->mDestroyed && c->mName == childName) {
            return c.get();
        }
    }
    return nullptr;
}

Object* Object::find(std::string_view path) const {
    const Object* current = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        current = current->findChild(part);
        if (current == nullptr) {
            return nullptr;
        }
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Object*>(current);
}

void Object::setParent(Object* newParent, bool keepWorldPose) {
    if (newParent == mParent || mDestroyed) {
        return;
    }
    if (newParent == this || (newParent != nullptr && newParent->isChildOf(*this))) {
        log::error("Cannot put \"{}\" under its own descendant \"{}\"", mName, newParent->mName);
        return;
    }
    Vec3 worldPosition = mTransform.position();
    Quat worldRotation = mTransform.rotation();
    Vec3 worldScale = mTransform.lossyScale();

    std::shared_ptr<Object> self =
        mParent != nullptr ? mParent->detachChild(*this) : mWorld.detachRoot(*this);
    if (!self) {
        self = shared_from_this();
    }
    if (newParent != nullptr) {
        newParent->attachChild(std::move(self));
    } else {
        mWorld.addRoot(std::move(self));
    }

    if (keepWorldPose) {
        Transform* p = mTransform.parent();
        Vec3 localPosition = p != nullptr ? p->inverseTransformPoint(worldPosition) : worldPosition;
        Quat localRotation = p != nullptr
                                 ? glm::normalize(glm::conjugate(p->rotation()) * worldRotation)
                                 : worldRotation;
        Vec3 localScale = p != nullptr ? safeDivide(worldScale, p->lossyScale()) : worldScale;
        mTransform.setLocalPose(localPosition, localRotation, localScale);
    }
    updateActiveInHierarchy(newParent != nullptr ? newParent->mActiveInHierarchy : mIsSceneRoot);
}

void Object::attachChild(std::shared_ptr<Object> childObject, int index) {
    childObject->mParent = this;
    childObject->mIsSceneRoot = false;
    childObject->mKeepAcrossScenes = false;
    childObject->mTransform.markDirty();
    Transform& childTransform = childObject->mTransform;
    if (index < 0 || index > childCount()) {
        mChildren.push_back(std::move(childObject));
    } else {
        mChildren.insert(mChildren.begin() + index, std::move(childObject));
    }
    mTransform.tellHierarchyChanged();
    childTransform.tellHierarchyChanged();
}

std::shared_ptr<Object> Object::detachChild(Object& childObject) {
    auto it = std::find_if(mChildren.begin(), mChildren.end(),
                           [&](const auto& c) { return c.get() == &childObject; });
    if (it == mChildren.end()) {
        return nullptr;
    }
    std::shared_ptr<Object> owned = std::move(*it);
    mChildren.erase(it);
    owned->mParent = nullptr;
    mTransform.tellHierarchyChanged();
    owned->mTransform.tellHierarchyChanged();
    return owned;
}

void Object::setActive(bool active) {
    if (mActiveSelf == active || mDestroyed) {
        return;
    }
    mActiveSelf = active;
    bool parentActive = mParent != nullptr ? mParent->mActiveInHierarchy : mIsSceneRoot;
    updateActiveInHierarchy(parentActive);
}

void Object::updateActiveInHierarchy(bool parentActive) {
    bool now = parentActive && mActiveSelf && !mDestroyed;
    if (now == mActiveInHierarchy) {
        return;
    }
    mActiveInHierarchy = now;
    mTransform.tellHierarchyChanged();
    if (now) {
        activateComponents();
    } else {
        deactivateComponents();
    }
    // Hooks may have changed the tree: walk a copy.
    std::vector<std::shared_ptr<Object>> kids = mChildren;
    for (const auto& c : kids) {
        if (c->mParent == this) {
            c->updateActiveInHierarchy(mActiveInHierarchy);
        }
    }
}

void Object::activateComponents() {
    std::vector<std::shared_ptr<Component>> list = mComponents;
    for (const auto& c : list) {
        if (!mActiveInHierarchy) {
            return;
        }
        if (c->mDestroyed) {
            continue;
        }
        if (!c->mCreated) {
            c->mCreated = true;
            c->onCreate();
        }
        if (c->mEnabled && !c->mEnabledHookCalled && mActiveInHierarchy && !c->mDestroyed) {
            c->mEnabledHookCalled = true;
            c->onEnable();
            mWorld.queueStart(*c);
        }
    }
}

void Object::deactivateComponents() {
    std::vector<std::shared_ptr<Component>> list = mComponents;
    for (const auto& c : list) {
        if (c->mEnabledHookCalled) {
            c->mEnabledHookCalled = false;
            c->onDisable();
        }
        c->stopAllRoutines();
    }
}

Component* Object::addComponent(std::shared_ptr<Component> component, const ComponentType* type) {
    Component* raw = component.get();
    raw->mObject = this;
    raw->mSelf = component;
    raw->mType = type != nullptr ? type : ComponentRegistry::global().find(typeid(*raw));
    if (raw->mType != nullptr && raw->mType->maker.make != nullptr) {
        raw->mExecutionOrder = raw->mType->maker.executionOrder;
        raw->mPhases = raw->mType->maker.phases;
    }
    if (raw->mClass == nullptr && type != nullptr) {
        // Made by the type's maker, so of exactly its class.
        raw->mClass = type->maker.componentClass;
    }
    mWorld.registerComponent(*raw);
    mComponents.push_back(std::move(component));
    if (mActiveInHierarchy) {
        raw->mCreated = true;
        raw->onCreate();
        if (raw->mEnabled && !raw->mDestroyed && mActiveInHierarchy) {
            raw->mEnabledHookCalled = true;
            raw->onEnable();
            mWorld.queueStart(*raw);
        }
    }
    return raw;
}

void Object::markDestroyed() {
    mDestroyed = true;
    for (const auto& c : mComponents) {
        c->mDestroyed = true;
    }
    for (const auto& c : mChildren) {
        c->markDestroyed();
    }
}

void Object::destroy() {
    mWorld.destroy(*this);
}

}  // namespace pel
