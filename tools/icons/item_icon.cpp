#include "tools/icons/item_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/assets/bundle_assets.h"
#include "engine/assets/bundle_registry.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"

namespace pel::render {
namespace {

constexpr float kFieldOfView = 30;

// World-space corners of every drawn mesh's bounds below `root`.
bool drawnBounds(Object& root, Bounds& out) {
    bool any = false;
    auto visit = [&](auto& self, Object& object) -> void {
        if (!object.activeSelf()) {
            return;
        }
        auto* renderer = object.getComponent<MeshRenderer>();
        if (renderer != nullptr && renderer->enabled() && renderer->mesh() != nullptr) {
            const Bounds local = renderer->mesh()->bounds();
            const Mat4& toWorld = object.transform().localToWorld();
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 p((corner & 1) ? local.max.x : local.min.x,
                             (corner & 2) ? local.max.y : local.min.y,
                             (corner & 4) ? local.max.z : local.min.z);
                const Vec3 w = Vec3(toWorld * Vec4(p, 1));
                out.min = any ? glm::min(out.min, w) : w;
                out.max = any ? glm::max(out.max, w) : w;
                any = true;
            }
        }
        for (const auto& child : object.children()) {
            self(self, *child);
        }
    };
    visit(visit, root);
    return any;
}

}  // namespace

Result<Image> renderItemIcon(World& world, const assets::Bundle& bundle,
                             std::string_view templateName, int size) {
    auto source = bundle.asset(templateName, assets::AssetKind::Template);
    if (!source) {
        return Error{"bundle " + bundle.name() + " has no template \"" + std::string(templateName) +
                     "\""};
    }
    auto scope = world.service<assets::BundleAssets>().scope(bundle);
    auto tree = loadTemplate(world, source->text(), &scope);
    if (!tree) {
        return Error{"bundle " + bundle.name() + ", template \"" + std::string(templateName) +
                     "\": " + tree.error().message};
    }
    Object* model = world.adopt(*tree);
    // One frame: the animator writes its first pose, components settle.
    world.runFrames(1);
    Bounds bounds;
    if (!drawnBounds(*model, bounds)) {
        world.destroy(*model);
        return Error{"bundle " + bundle.name() + ": template \"" + std::string(templateName) +
                     "\" draws nothing"};
    }

    Object* stage = world.createObject("IconStage");
    Object* lamp = world.createObject("IconLight", stage);
    lamp->transform().setRotation(lookRotation(glm::normalize(Vec3(0.4f, -0.6f, 1))));
    lamp->addComponent<Light>()->setIntensity(1.1f);
    Object* eye = world.createObject("IconCamera", stage);
    auto* camera = eye->addComponent<Camera>();
    camera->setEnabled(false);  // drawn only when asked
    camera->setClearFlags(CameraClearFlags::SolidColor);
    camera->setBackgroundColor(Color{0, 0, 0, 0});
    camera->setFieldOfView(kFieldOfView);
    auto target = Texture::renderTarget(size, size, "Item icon");
    camera->setTargetTexture(target);
    // Far enough for the bounding sphere to fill the view with a small margin.
    const Vec3 centre = bounds.center();
    const float radius = std::max(glm::length(bounds.size()) * 0.5f, 1e-3f);
    const float distance = radius * 1.08f / std::sin(glm::radians(kFieldOfView * 0.5f));
    const Vec3 from = glm::normalize(Vec3(-0.45f, 0.35f, -1));
    eye->transform().setPositionAndRotation(centre + from * distance, lookRotation(-from));
    camera->setNearClipPlane(std::max(distance - radius * 1.5f, 1e-3f));
    camera->setFarClipPlane(distance + radius * 1.5f);

    Result<Image> image = Error{"the icon camera could not render"};
    if (camera->render()) {
        image = world.service<RenderSystem>().readPixels(target);
    }
    world.destroy(*stage);
    world.destroy(*model);
    world.runFrames(1);
    return image;
}

}  // namespace pel::render
