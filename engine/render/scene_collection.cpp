#include "engine/render/scene_collection.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"

namespace pel::render {
namespace {

// The object's ancestors from its root down, the object last.
std::vector<const Object*> pathFromRoot(const Object& object) {
    std::vector<const Object*> path;
    for (const Object* o = &object; o != nullptr; o = o->parent()) {
        path.push_back(o);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

template <class T>
void addOnce(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

}  // namespace

void SceneCollection::add(Camera& camera) {
    addOnce(mCameras, &camera);
}

void SceneCollection::remove(const Camera& camera) {
    std::erase(mCameras, &camera);
}

void SceneCollection::add(Renderer& renderer) {
    addOnce(mRenderers, &renderer);
}

void SceneCollection::remove(const Renderer& renderer) {
    std::erase(mRenderers, &renderer);
}

void SceneCollection::add(Light& light) {
    addOnce(mLights, &light);
}

void SceneCollection::remove(const Light& light) {
    std::erase(mLights, &light);
}

bool precedesInScene(const Object& a, const Object& b) {
    if (&a == &b) {
        return false;
    }
    const std::vector<const Object*> pa = pathFromRoot(a);
    const std::vector<const Object*> pb = pathFromRoot(b);
    const auto [ia, ib] = std::mismatch(pa.begin(), pa.end(), pb.begin(), pb.end());
    if (ia == pa.end() || ib == pb.end()) {
        return ia == pa.end();  // an ancestor comes before its descendants
    }
    // Siblings under the same parent (or both roots).
    return (*ia)->siblingIndex() < (*ib)->siblingIndex();
}

bool drawsBefore(const Camera& a, const Camera& b) {
    if (a.depth() != b.depth()) {
        return a.depth() < b.depth();
    }
    return precedesInScene(a.object(), b.object());
}

std::vector<Camera*> SceneCollection::camerasInDepthOrder() const {
    std::vector<Camera*> order = mCameras;
    std::stable_sort(order.begin(), order.end(),
                     [](const Camera* a, const Camera* b) { return drawsBefore(*a, *b); });
    return order;
}

Camera* SceneCollection::mainCamera() const {
    Camera* main = nullptr;
    for (Camera* camera : mCameras) {
        if (camera->object().compareTag("MainCamera") &&
            (main == nullptr || drawsBefore(*camera, *main))) {
            main = camera;
        }
    }
    return main;
}

Camera* SceneCollection::firstCamera() const {
    Camera* first = nullptr;
    for (Camera* camera : mCameras) {
        if (first == nullptr || precedesInScene(camera->object(), first->object())) {
            first = camera;
        }
    }
    return first;
}

const Light* SceneCollection::mainLight() const {
    const Light* main = nullptr;
    for (const Light* light : mLights) {
        if (light->type() != LightType::Directional) {
            continue;
        }
        if (main == nullptr || light->intensity() > main->intensity() ||
            (light->intensity() == main->intensity() &&
             precedesInScene(light->object(), main->object()))) {
            main = light;
        }
    }
    return main;
}

}  // namespace pel::render
