#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/routine_state.h"
#include "engine/core/time.h"
#include "engine/core/type_slot.h"

namespace pel {

// Points in the frame where engine services (input, AR, physics, UI, rendering, audio) run.
enum class FrameHook {
    Input,      // input snapshot
    AR,         // camera pose, planes, light
    FixedStep,  // after each fixed step's components (trigger events)
    UIEvents,   // before the per-frame steps
    Animation,  // after the per-frame steps and their routines: animation, then pose solving
    Render,     // after the late steps
    FrameEnd,   // after end-of-frame routines, before destroyed objects are freed
};

// The scene graph and the frame loop. One frame, in order:
//   pending starts → Input → AR → fixed steps (0..n) → UIEvents → per-frame steps →
//   frame/seconds/condition routines → Animation → late steps → Render → end-of-frame routines →
//   FrameEnd → destroyed objects freed → a requested scene load takes effect.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- objects ----
    // A new active object at the origin, a root of the current scene unless a parent is given.
    Object* createObject(std::string name, Object* parent = nullptr);
    // Deep copy of `original` (a scene object or a template), named NAME + " (Clone)".
    // References inside the copied tree point into the copy; others stay shared.
    Object* instantiate(const Object& original, Object* parent = nullptr);
    // Copies `original` onto an existing object: its children (names kept) go under `target`,
    // and each component of its root whose type `target` lacks is added to `target`, its fields
    // copied first. References to `original` itself now name `target`. What `target` carries
    // already is kept, so the object's own record wins over the template's.
    void instantiateInto(const Object& original, Object& target);
    // Puts a dormant tree (from the object loader) into the scene and activates it.
    Object* adopt(std::shared_ptr<Object> root, Object* parent = nullptr);
    // A root object kept across scene loads, carrying a new T: the home of a class-wide service.
    template <class T>
    T* createKeptComponent(std::string objectName) {
        Object* object = createObject(std::move(objectName));
        object->keepAcrossScenes();
        return object->addComponent<T>();
    }
    void destroy(Object& object);
    void destroy(Component& component);

    std::vector<Object*> roots() const;
    // Active objects only, as a name search over the whole scene would see them.
    Object* findObject(std::string_view name) const;
    Object* findObjectWithTag(std::string_view tag) const;
    std::vector<Object*> findObjectsWithTag(std::string_view tag) const;
    template <class T>
    T* findComponent() const {
        for (Object* root : roots()) {
            if (T* found = root->getComponentInChildren<T>()) {
                return found;
            }
        }
        return nullptr;
    }

    // ---- frames ----
    const Time& time() const { return mTime; }
    void setTimeScale(float scale) { mTime.timeScale = scale < 0 ? 0 : scale; }
    void setFixedDeltaTime(float seconds) { mTime.fixedDeltaTime = seconds; }
    std::chrono::system_clock::time_point now() const { return mClock(); }
    void setWallClock(WallClock clock) { mClock = std::move(clock); }

    // Runs one frame that took `unscaledSeconds`.
    void runFrame(float unscaledSeconds);
    // Headless running on the simulated clock (frameStep seconds per frame).
    float frameStep() const { return mFrameStep; }
    void setFrameStep(float seconds) { mFrameStep = seconds; }
    void runFrames(int count);
    void runSeconds(float seconds);
    // Runs frames until the condition holds (checked after each frame) or the time is up.
    bool runUntil(const std::function<bool()>& condition, float maxSeconds);

    using HookId = std::uint64_t;
    HookId addHook(FrameHook point, std::function<void()> call);
    void removeHook(HookId id);

    // ---- scenes ----
    void setSceneFolder(std::filesystem::path folder) { mSceneFolder = std::move(folder); }
    const std::filesystem::path& sceneFolder() const { return mSceneFolder; }
    // Replaces the current scene with data/scenes/NAME.scene.json after the current frame.
    void loadScene(std::string name);
    // The same, at once; for start-up and tests. False when the scene cannot be read.
    bool loadSceneNow(const std::string& name);
    const std::string& sceneName() const { return mSceneName; }
    bool isSceneLoadPending() const { return !mPendingScene.empty(); }

    RoutineScheduler& routines() { return mRoutines; }

    // ---- services ----
    // One instance of T per world, made on first use as T(World&) and destroyed with the
    // world (after its objects). Engine services (physics, AR, input, UI, audio) live here.
    template <class T>
    T& service() {
        if (T* found = findService<T>()) {
            return *found;
        }
        // Made before its place is taken: its constructor may make the services it uses.
        auto made = std::make_shared<T>(*this);
        const std::size_t slot = detail::typeSlot<World, T>();
        if (slot >= mServices.size()) {
            mServices.resize(slot + 1);
        }
        mServices[slot] = made;
        mServiceOrder.push_back(slot);
        return *made;
    }
    template <class T>
    T* findService() const {
        const std::size_t slot = detail::typeSlot<World, T>();
        return slot < mServices.size() ? static_cast<T*>(mServices[slot].get()) : nullptr;
    }

    // ---- transform changes ----
    // Services that follow world poses (physics) hear here which transforms changed.
    TransformWatchers& transformWatchers() { return mTransformWatchers; }

private:
    friend class Object;
    friend class Component;

    void registerComponent(Component& component);
    void queueStart(Component& component);
    void runPendingStarts();
    void runPhase(std::vector<Component*>& list, void (Component::*hook)());
    void runHooks(FrameHook point);
    void freeDestroyed();
    void applyPendingScene();
    void unloadScene();
    void addRoot(std::shared_ptr<Object> root);
    std::shared_ptr<Object> detachRoot(Object& object);

    Time mTime;
    float mFrameStep = 1.0f / 64.0f;
    double mFixedAccumulator = 0;
    WallClock mClock;
    std::vector<std::shared_ptr<Object>> mRoots;
    std::vector<Component*> mPendingStart;
    std::vector<Component*> mUpdate;
    std::vector<Component*> mLateUpdate;
    std::vector<Component*> mFixedUpdate;
    bool mListsNeedSort = false;
    std::uint64_t mNextSequence = 1;
    std::vector<std::shared_ptr<Object>> mDestroyedObjects;
    std::vector<std::shared_ptr<Component>> mDestroyedComponents;
    struct Hook {
        HookId id;
        FrameHook point;
        std::function<void()> call;
        bool removed = false;
    };
    std::vector<Hook> mHooks;
    HookId mNextHookId = 1;
    int mHookPasses = 0;  // hook passes running (a hook may run frames of its own)
    RoutineScheduler mRoutines{*this};
    std::filesystem::path mSceneFolder;
    std::string mSceneName;
    std::string mPendingScene;
    // Services by their type's slot, and their slots in the order they were made.
    std::vector<std::shared_ptr<void>> mServices;
    std::vector<std::size_t> mServiceOrder;
    TransformWatchers mTransformWatchers;
};

}  // namespace pel
