#include "engine/core/world.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/object_format.h"

namespace pel {

World::World() : mClock([] { return std::chrono::system_clock::now(); }) {}

World::~World() {
    // Tear down without hooks: the program is ending.
    mRoots.clear();
    mDestroyedObjects.clear();
    mDestroyedComponents.clear();
    // Services go last, newest first, so a service can rely on those it used when it was made.
    for (auto it = mServiceOrder.rbegin(); it != mServiceOrder.rend(); ++it) {
        mServices[*it].reset();
    }
}

// ---- objects ----

void World::addRoot(std::shared_ptr<Object> root) {
    root->mParent = nullptr;
    root->mIsSceneRoot = true;
    root->mTransform.markDirty();
    root->mTransform.tellHierarchyChanged();
    mRoots.push_back(std::move(root));
}

std::shared_ptr<Object> World::detachRoot(Object& object) {
    auto it = std::find_if(mRoots.begin(), mRoots.end(),
                           [&](const auto& r) { return r.get() == &object; });
    if (it == mRoots.end()) {
        return nullptr;
    }
    std::shared_ptr<Object> owned = std::move(*it);
    mRoots.erase(it);
    owned->mIsSceneRoot = false;
    owned->mKeepAcrossScenes = false;
    owned->mTransform.tellHierarchyChanged();
    return owned;
}

Object* World::createObject(std::string name, Object* parent) {
    auto object = std::make_shared<Object>(*this, std::move(name));
    return adopt(std::move(object), parent);
}

Object* World::adopt(std::shared_ptr<Object> root, Object* parent) {
    Object* raw = root.get();
    if (parent != nullptr) {
        parent->attachChild(std::move(root));
        raw->updateActiveInHierarchy(parent->mActiveInHierarchy);
    } else {
        addRoot(std::move(root));
        raw->updateActiveInHierarchy(true);
    }
    return raw;
}

namespace {

// Copies the tree without its components' fields; records every pair in the map.
std::shared_ptr<Object> copyTree(World& world, const Object& original, CloneMap& map,
                                 std::vector<std::pair<const Component*, Component*>>& pairs) {
    auto copy = std::make_shared<Object>(world, original.name());
    copy->setTag(original.tag());
    copy->setLayer(original.layer());
    copy->setActive(original.activeSelf());
    const Transform& t = original.transform();
    copy->transform().setLocalPose(t.localPosition(), t.localRotation(), t.localScale());
    map.objects[&original] = copy.get();
    for (const auto& c : original.components()) {
        if (c->isDestroyed()) {
            continue;
        }
        const ComponentType* type = c->type();
        if (type == nullptr || type->maker.make == nullptr) {
            log::warning("Copy of \"{}\" leaves out a component of an unregistered type",
                         original.name());
            continue;
        }
        std::shared_ptr<Component> made = type->maker.make();
        made->setEnabled(c->enabled());
        Component* raw = copy->addComponent(std::move(made), type);
        map.components[c.get()] = raw;
        pairs.emplace_back(c.get(), raw);
    }
    for (const auto& child : original.children()) {
        if (child->isDestroyed()) {
            continue;
        }
        std::shared_ptr<Object> childCopy = copyTree(world, *child, map, pairs);
        childCopy->setParent(copy.get(), false);
    }
    return copy;
}

}  // namespace

Object* World::instantiate(const Object& original, Object* parent) {
    if (original.isDestroyed()) {
        log::error("Cannot copy the destroyed object \"{}\"", original.name());
        return nullptr;
    }
    CloneMap map;
    std::vector<std::pair<const Component*, Component*>> pairs;
    std::shared_ptr<Object> copy = copyTree(*this, original, map, pairs);
    for (auto [from, to] : pairs) {
        for (const FieldInfo& field : from->type()->fields) {
            field.copy(*from, *to, map);
        }
    }
    copy->setName(original.name() + " (Clone)");
    return adopt(std::move(copy), parent);
}

void World::instantiateInto(const Object& original, Object& target) {
    if (original.isDestroyed()) {
        log::error("Cannot copy the destroyed object \"{}\"", original.name());
        return;
    }
    CloneMap map;
    map.objects[&original] = &target;
    std::vector<std::pair<const Component*, Component*>> pairs;
    // Root components are made now and attached last, once their fields and the children they
    // refer to are in place: attaching to a live object creates them at once.
    std::vector<std::pair<std::shared_ptr<Component>, const ComponentType*>> rootComponents;
    for (const auto& c : original.components()) {
        const ComponentType* type = c->type();
        if (c->isDestroyed() || type == nullptr || type->maker.make == nullptr) {
            continue;
        }
        const bool present = std::any_of(
            target.components().begin(), target.components().end(),
            [type](const auto& own) { return !own->isDestroyed() && own->type() == type; });
        if (present) {
            continue;
        }
        std::shared_ptr<Component> made = type->maker.make();
        made->setEnabled(c->enabled());
        map.components[c.get()] = made.get();
        pairs.emplace_back(c.get(), made.get());
        rootComponents.emplace_back(std::move(made), type);
    }
    std::vector<std::shared_ptr<Object>> children;
    for (const auto& child : original.children()) {
        if (!child->isDestroyed()) {
            children.push_back(copyTree(*this, *child, map, pairs));
        }
    }
    for (auto [from, to] : pairs) {
        for (const FieldInfo& field : from->type()->fields) {
            field.copy(*from, *to, map);
        }
    }
    for (std::shared_ptr<Object>& child : children) {
        adopt(std::move(child), &target);
    }
    for (auto& [component, type] : rootComponents) {
        target.addComponent(std::move(component), type);
    }
}

void World::destroy(Object& object) {
    if (object.mDestroyed) {
        return;
    }
    std::shared_ptr<Object> owned =
        object.mParent != nullptr ? object.mParent->detachChild(object) : detachRoot(object);
    object.markDestroyed();
    // Hooks of the subtree: disable, stop routines, destroy (for components that were created).
    std::vector<Object*> stack{&object};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        o->mActiveInHierarchy = false;
        std::vector<std::shared_ptr<Component>> list = o->mComponents;
        for (const auto& c : list) {
            if (c->mEnabledHookCalled) {
                c->mEnabledHookCalled = false;
                c->onDisable();
            }
            c->stopAllRoutines();
            if (c->mCreated) {
                c->onDestroy();
            }
        }
        for (auto it = o->mChildren.rbegin(); it != o->mChildren.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    if (owned) {
        mDestroyedObjects.push_back(std::move(owned));
    }
}

void World::destroy(Component& component) {
    if (component.mDestroyed) {
        return;
    }
    component.mDestroyed = true;
    if (component.mEnabledHookCalled) {
        component.mEnabledHookCalled = false;
        component.onDisable();
    }
    component.stopAllRoutines();
    if (component.mCreated) {
        component.onDestroy();
    }
    auto& list = component.mObject->mComponents;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& c) { return c.get() == &component; });
    if (it != list.end()) {
        mDestroyedComponents.push_back(std::move(*it));
        list.erase(it);
    }
}

std::vector<Object*> World::roots() const {
    std::vector<Object*> result;
    result.reserve(mRoots.size());
    for (const auto& r : mRoots) {
        result.push_back(r.get());
    }
    return result;
}

namespace {

template <class Match>
void visitActive(const std::vector<std::shared_ptr<Object>>& roots, Match&& match) {
    std::vector<const Object*> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        stack.push_back(it->get());
    }
    while (!stack.empty()) {
        const Object* o = stack.back();
        stack.pop_back();
        if (!o->activeInHierarchy()) {
            continue;
        }
        if (!match(*o)) {
            return;
        }
        const auto& kids = o->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
}

}  // namespace

Object* World::findObject(std::string_view name) const {
    const Object* found = nullptr;
    visitActive(mRoots, [&](const Object& o) {
        if (o.name() == name) {
            found = &o;
        }
        return found == nullptr;
    });
    return const_cast<Object*>(found);
}

Object* World::findObjectWithTag(std::string_view tag) const {
    const Object* found = nullptr;
    visitActive(mRoots, [&](const Object& o) {
        if (o.tag() == tag) {
            found = &o;
        }
        return found == nullptr;
    });
    return const_cast<Object*>(found);
}

std::vector<Object*> World::findObjectsWithTag(std::string_view tag) const {
    std::vector<Object*> found;
    visitActive(mRoots, [&](const Object& o) {
        if (o.tag() == tag) {
            found.push_back(const_cast<Object*>(&o));
        }
        return true;
    });
    return found;
}

// ---- components in the frame ----

void World::registerComponent(Component& component) {
    component.mSequence = mNextSequence++;
}

void World::queueStart(Component& component) {
    if (component.mStarted || component.mStartQueued) {
        return;
    }
    component.mStartQueued = true;
    mPendingStart.push_back(&component);
}

void World::runPendingStarts() {
    if (mPendingStart.empty()) {
        return;
    }
    std::vector<Component*> batch;
    batch.swap(mPendingStart);
    bool joined = false;
    for (Component* c : batch) {
        c->mStartQueued = false;
        if (c->mDestroyed || c->mStarted || !c->isActiveAndEnabled()) {
            // Not started: it is queued again when it is enabled again.
            continue;
        }
        c->mStarted = true;
        c->onStart();
        if (c->mPhases & kPhaseUpdate) {
            mUpdate.push_back(c);
        }
        if (c->mPhases & kPhaseLateUpdate) {
            mLateUpdate.push_back(c);
        }
        if (c->mPhases & kPhaseFixedUpdate) {
            mFixedUpdate.push_back(c);
        }
        joined = joined || c->mPhases != 0;
    }
    if (joined) {
        auto order = [](const Component* a, const Component* b) {
            if (a->mExecutionOrder != b->mExecutionOrder) {
                return a->mExecutionOrder < b->mExecutionOrder;
            }
            return a->mSequence < b->mSequence;
        };
        for (auto* list : {&mUpdate, &mLateUpdate, &mFixedUpdate}) {
            std::sort(list->begin(), list->end(), order);
        }
    }
}

void World::runPhase(std::vector<Component*>& list, void (Component::*hook)()) {
    // The list only grows in runPendingStarts, so indices stay valid while hooks run.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i];
        if (!c->mDestroyed && c->isActiveAndEnabled()) {
            (c->*hook)();
        }
    }
}

void World::runHooks(FrameHook point) {
    // A call may add or remove hooks. Removed ones are only marked while a pass runs, so the
    // indices of the others stay put; hooks added during the pass run from the next one.
    ++mHookPasses;
    const std::size_t count = mHooks.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (mHooks[i].point == point && !mHooks[i].removed) {
            // Copy: the vector may grow during the call.
            std::function<void()> call = mHooks[i].call;
            call();
        }
    }
    if (--mHookPasses == 0) {
        std::erase_if(mHooks, [](const Hook& h) { return h.removed; });
    }
}

World::HookId World::addHook(FrameHook point, std::function<void()> call) {
    HookId id = mNextHookId++;
    mHooks.push_back({id, point, std::move(call)});
    return id;
}

void World::removeHook(HookId id) {
    for (Hook& hook : mHooks) {
        if (hook.id == id) {
            hook.removed = true;
        }
    }
    if (mHookPasses == 0) {
        std::erase_if(mHooks, [](const Hook& h) { return h.removed; });
    }
}

void World::freeDestroyed() {
    if (mDestroyedObjects.empty() && mDestroyedComponents.empty()) {
        return;
    }
    auto gone = [](const Component* c) { return c->mDestroyed; };
    for (auto* list : {&mUpdate, &mLateUpdate, &mFixedUpdate, &mPendingStart}) {
        std::erase_if(*list, gone);
    }
    // Freeing may run destructors that destroy more; loop until quiet.
    while (!mDestroyedObjects.empty() || !mDestroyedComponents.empty()) {
        auto objects = std::move(mDestroyedObjects);
        auto components = std::move(mDestroyedComponents);
        mDestroyedObjects.clear();
        mDestroyedComponents.clear();
    }
}

void World::runFrame(float unscaledSeconds) {
    Time& t = mTime;
    t.frameCount += 1;
    t.unscaledDeltaTime = unscaledSeconds;
    t.unscaledTime += unscaledSeconds;
    float capped = std::min(unscaledSeconds, t.maximumDeltaTime);
    t.deltaTime = capped * t.timeScale;
    double frameStart = t.time;
    t.time += t.deltaTime;

    runPendingStarts();
    runHooks(FrameHook::Input);
    runHooks(FrameHook::AR);

    // Fixed steps catch up with scaled time. The tolerance keeps 0.02 s steps from
    // drifting a step late through rounding.
    mFixedAccumulator += t.deltaTime;
    float frameDelta = t.deltaTime;
    double frameTime = t.time;
    t.inFixedStep = true;
    t.deltaTime = t.fixedDeltaTime;
    while (t.fixedDeltaTime > 0 && mFixedAccumulator + 1e-9 >= t.fixedDeltaTime) {
        mFixedAccumulator -= t.fixedDeltaTime;
        t.fixedTime += t.fixedDeltaTime;
        t.time = std::min(frameTime, std::max(frameStart, t.fixedTime));
        runPhase(mFixedUpdate, &Component::onFixedUpdate);
        runHooks(FrameHook::FixedStep);
    }
    t.inFixedStep = false;
    t.deltaTime = frameDelta;
    t.time = frameTime;

    runHooks(FrameHook::UIEvents);
    runPhase(mUpdate, &Component::onUpdate);
    mRoutines.resumeFrameWaits();
    runHooks(FrameHook::Animation);
    runPhase(mLateUpdate, &Component::onLateUpdate);
    runHooks(FrameHook::Render);
    mRoutines.resumeEndOfFrame();
    runHooks(FrameHook::FrameEnd);
    freeDestroyed();
    applyPendingScene();
}

void World::runFrames(int count) {
    for (int i = 0; i < count; ++i) {
        runFrame(mFrameStep);
    }
}

void World::runSeconds(float seconds) {
    int frames = static_cast<int>(std::ceil(seconds / mFrameStep - 1e-6));
    runFrames(frames);
}

bool World::runUntil(const std::function<bool()>& condition, float maxSeconds) {
    double end = mTime.unscaledTime + maxSeconds;
    while (mTime.unscaledTime < end) {
        runFrame(mFrameStep);
        if (condition()) {
            return true;
        }
    }
    return condition();
}

// ---- scenes ----

void World::loadScene(std::string name) {
    mPendingScene = std::move(name);
}

void World::unloadScene() {
    std::vector<std::shared_ptr<Object>> current = mRoots;
    for (const auto& root : current) {
        if (!root->mKeepAcrossScenes) {
            destroy(*root);
        }
    }
    freeDestroyed();
}

bool World::loadSceneNow(const std::string& name) {
    std::filesystem::path file = mSceneFolder / (name + ".scene.json");
    Result<std::vector<std::shared_ptr<Object>>> loaded = loadObjectFile(*this, file);
    if (!loaded) {
        log::error("Scene \"{}\" could not be loaded: {}", name, loaded.error().message);
        return false;
    }
    unloadScene();
    mSceneName = name;
    for (auto& root : *loaded) {
        adopt(std::move(root));
    }
    log::info("Scene \"{}\" loaded", name);
    return true;
}

void World::applyPendingScene() {
    if (mPendingScene.empty()) {
        return;
    }
    std::string name = std::move(mPendingScene);
    mPendingScene.clear();
    loadSceneNow(name);
}

}  // namespace pel
