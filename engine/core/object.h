#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/transform.h"

namespace pel {

class World;

// A scene object: name, tag, layer, active flag, transform, ordered children, components.
// An object is in the scene (its world runs its components) or dormant: a template or a
// tree being built, whose components never run until the tree is adopted or copied.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object(World& world, std::string name);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    World& world() const { return mWorld; }
    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    const std::string& tag() const { return mTag; }
    void setTag(std::string tag) { mTag = std::move(tag); }
    bool compareTag(std::string_view tag) const { return mTag == tag; }
    int layer() const { return mLayer; }
    void setLayer(int layer);

    bool activeSelf() const { return mActiveSelf; }
    bool activeInHierarchy() const { return mActiveInHierarchy; }
    void setActive(bool active);
    bool isDestroyed() const { return mDestroyed; }
    bool inScene() const;
    // Survives scene loads (only for roots; a child follows its root).
    void keepAcrossScenes();
    bool keptAcrossScenes() const { return mKeepAcrossScenes; }

    Transform& transform() { return mTransform; }
    const Transform& transform() const { return mTransform; }

    // ---- hierarchy ----
    Object* parent() const { return mParent; }
    Object* root();
    const std::vector<std::shared_ptr<Object>>& children() const { return mChildren; }
    int childCount() const { return static_cast<int>(mChildren.size()); }
    Object* child(int index) const;
    int siblingIndex() const;
    void setSiblingIndex(int index);
    // Moves this object under `parent` (null: a root of the scene), keeping its world pose
    // or its local values.
    void setParent(Object* parent, bool keepWorldPose = true);
    bool isChildOf(const Object& ancestor) const;
    // Direct child with exactly this name (inactive children included).
    Object* findChild(std::string_view name) const;
    // Descendant by relative path "A/B/C": first match in child order, inactive included.
    Object* find(std::string_view path) const;

    // ---- components ----
    template <class T>
    T* addComponent();
    Component* addComponent(std::shared_ptr<Component> component, const ComponentType* type);
    const std::vector<std::shared_ptr<Component>>& components() const { return mComponents; }

    template <class T>
    T* getComponent() const;
    template <class T>
    std::vector<T*> getComponents() const;
    // This object first, then its subtree in pre-order.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    // This object first, then its parents.
    template <class T>
    T* getComponentInParent(bool includeInactive = false) const;

    void destroy();

    template <class T = Object>
    Ref<T> selfRef() {
        return Ref<T>(shared_from_this(), this);
    }

private:
    friend class World;
    friend class Transform;

    void attachChild(std::shared_ptr<Object> child, int index = -1);
    std::shared_ptr<Object> detachChild(Object& child);
    void updateActiveInHierarchy(bool parentActive);
    void activateComponents();
    void deactivateComponents();
    void markDestroyed();
    template <class Visit>
    void visitPreOrder(bool includeInactive, Visit&& visit) const;

    World& mWorld;
    std::string mName;
    std::string mTag = "Untagged";
    int mLayer = 0;
    bool mActiveSelf = true;
    bool mActiveInHierarchy = false;
    bool mDestroyed = false;
    bool mKeepAcrossScenes = false;
    bool mIsSceneRoot = false;
    Object* mParent = nullptr;
    Transform mTransform{*this};
    std::vector<std::shared_ptr<Object>> mChildren;
    std::vector<std::shared_ptr<Component>> mComponents;
};

// ---- template definitions ----

template <class T>
T* Object::addComponent() {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_shared<T>();
    T* raw = component.get();
    Component* base = raw;
    base->mExecutionOrder = detail::executionOrderOf<T>();
    base->mPhases = detail::phasesOf<T>();
    base->mClass = &ComponentClass::of<T>();
    addComponent(std::move(component), nullptr);
    return raw;
}

template <class T>
T* Object::getComponent() const {
    // A cast to a class that is no component would compile and always find nothing.
    static_assert(std::is_base_of_v<Component, T>, "getComponent needs a component type");
    for (const auto& c : mComponents) {
        if (!c->isDestroyed()) {
            if (T* found = componentCast<T>(*c)) {
                return found;
            }
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> Object::getComponents() const {
    std::vector<T*> result;
    for (const auto& c : mComponents) {
        if (!c->isDestroyed()) {
            if (T* found = componentCast<T>(*c)) {
                result.push_back(found);
            }
        }
    }
    return result;
}

template <class Visit>
void Object::visitPreOrder(bool includeInactive, Visit&& visit) const {
    if (!includeInactive && !mActiveInHierarchy && inScene()) {
        return;
    }
    if (!includeInactive && !mActiveSelf) {
        return;
    }
    if (!visit(*this)) {
        return;
    }
    for (const auto& child : mChildren) {
        child->visitPreOrder(includeInactive, visit);
    }
}

template <class T>
T* Object::getComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    visitPreOrder(includeInactive, [&](const Object& o) {
        if (found == nullptr) {
            found = o.getComponent<T>();
        }
        return found == nullptr;
    });
    return found;
}

template <class T>
std::vector<T*> Object::getComponentsInChildren(bool includeInactive) const {
    std::vector<T*> result;
    visitPreOrder(includeInactive, [&](const Object& o) {
        for (T* c : o.getComponents<T>()) {
            result.push_back(c);
        }
        return true;
    });
    return result;
}

template <class T>
T* Object::getComponentInParent(bool includeInactive) const {
    for (const Object* o = this; o != nullptr; o = o->mParent) {
        if (includeInactive || o->mActiveInHierarchy || !o->inScene()) {
            if (T* found = o->getComponent<T>()) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace pel
