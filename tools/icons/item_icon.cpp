#include "tools/icons/item_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/object_format.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "tools/bundle/plain_bundle.h"
#include "tools/icons/display.h"

namespace pel::render {

Result<Object*> placeItem(World& world, const assets::Bundle& bundle, std::string_view templateName,
                          Object* parent) {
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
    return world.adopt(*tree, parent);
}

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

Result<Image> takePicture(World& world, const Bounds& bounds, const PictureView& view) {
    Object* stage = world.createObject("IconStage");
    Object* lamp = world.createObject("IconLight", stage);
    lamp->transform().setRotation(lookRotation(glm::normalize(Vec3(-0.4f, -0.6f, -1))));
    lamp->addComponent<Light>()->setIntensity(0.85f);
    Object* eye = world.createObject("IconCamera", stage);
    auto* camera = eye->addComponent<Camera>();
    camera->setEnabled(false);  // drawn only when asked
    camera->setClearFlags(CameraClearFlags::SolidColor);
    camera->setBackgroundColor(view.background);
    camera->setFieldOfView(view.fieldOfView);
    auto target = Texture::renderTarget(view.width, view.height, "Item picture");
    camera->setTargetTexture(target);

    // Near enough that every corner of the bounds, seen from `from`, fits the view with a small
    // margin.
    const Vec3 from = glm::normalize(view.from);
    const Quat rotation = lookRotation(-from);
    const Vec3 right = rotation * Vec3(1, 0, 0), up = rotation * Vec3(0, 1, 0);
    const float tanV = std::tan(glm::radians(view.fieldOfView * 0.5f));
    const float tanH = tanV * static_cast<float>(view.width) / static_cast<float>(view.height);
    const Vec3 centre = bounds.center();
    constexpr float kMargin = 1.08f;
    float distance = 1e-3f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = Vec3((corner & 1) ? bounds.max.x : bounds.min.x,
                            (corner & 2) ? bounds.max.y : bounds.min.y,
                            (corner & 4) ? bounds.max.z : bounds.min.z) -
                       centre;
        const float towards = glm::dot(p, from);
        distance = std::max({distance, kMargin * std::abs(glm::dot(p, right)) / tanH + towards,
                             kMargin * std::abs(glm::dot(p, up)) / tanV + towards});
    }
    const float radius = std::max(glm::length(bounds.max - bounds.min) * 0.5f, 1e-3f);
    eye->transform().setPositionAndRotation(centre + from * distance, rotation);
    camera->setNearClipPlane(std::max(distance - radius * 1.5f, 1e-3f));
    camera->setFarClipPlane(distance + radius * 1.5f);

    Result<Image> image = Error{"the picture's camera could not render"};
    if (camera->render()) {
        image = world.service<RenderSystem>().readPixels(target);
    }
    world.destroy(*stage);
    return image;
}

Result<Image> renderItemIcon(World& world, const assets::Bundle& bundle,
                             std::string_view templateName, int size,
                             const std::vector<std::string>& hidden) {
    auto model = placeItem(world, bundle, templateName);
    if (!model) {
        return model.error();
    }
    const auto hide = [&hidden](auto& self, Object& object) -> void {
        if (std::find(hidden.begin(), hidden.end(), object.name()) != hidden.end()) {
            object.setActive(false);
            return;
        }
        for (const auto& child : object.children()) {
            self(self, *child);
        }
    };
    hide(hide, **model);
    // One frame: the animator writes its first pose, components settle.
    world.runFrames(1);
    Bounds bounds;
    Result<Image> image = Error{"bundle " + bundle.name() + ": template \"" +
                                std::string(templateName) + "\" draws nothing"};
    if (drawnBounds(**model, bounds)) {
        PictureView view;
        view.width = view.height = size;
        image = takePicture(world, bounds, view);
    }
    world.destroy(**model);
    world.runFrames(1);
    return image;
}

Result<std::unique_ptr<ItemStudio>> ItemStudio::start(int width, int height) {
    if (auto display = tools::ensureDisplay(); !display) {
        return display.error();
    }
    registerRenderComponents();
    anim::registerAnimComponents();
    std::unique_ptr<ItemStudio> studio(new ItemStudio());
    World& world = studio->mWorld;
    world.service<Device>().setScreenSize({static_cast<float>(width), static_cast<float>(height)});
    if (auto started = world.service<RenderSystem>().startOffscreen(); !started) {
        return started.error();
    }
    connectRenderer(world, studio->mRegistry);
    return studio;
}

Result<assets::Bundle> ItemStudio::open(const std::filesystem::path& file) {
    auto bundle = tools::readPlainBundle(file);
    if (!bundle) {
        return bundle.error();
    }
    return mRegistry.add(*bundle);
}

void ItemStudio::close(const assets::Bundle& bundle) {
    mRegistry.unload(bundle.name(), false);
}

}  // namespace pel::render
