// pelmoras-figure-sheet: pictures of the generated content for people, drawn headless with the
// project's renderer: every figure variant side by side, and the other items.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/gltf.h"
#include "engine/render/image.h"
#include "engine/render/register.h"
#include "engine/render/render_system.h"
#include "engine/render/renderers.h"
#include "tools/figures/content.h"

namespace {

using namespace pel;

// The generated bundles' assets, as the renderer's asset lookup.
struct Library {
    std::map<std::string, std::pair<assets::AssetKind, std::shared_ptr<const assets::Bytes>>>
        assets;
    std::map<std::string, std::vector<std::string>> bundleAssets;

    Result<void> add(const std::string& bundle) {
        auto files = figures::buildBundle(bundle);
        if (!files) {
            return files.error();
        }
        for (const figures::BundleFile& f : files.value()) {
            if (auto kind = assets::parseAssetKind(f.kind)) {
                assets[f.asset] = {*kind, std::make_shared<const assets::Bytes>(f.bytes)};
                bundleAssets[bundle].push_back(f.asset);
            }
        }
        return {};
    }
    std::optional<assets::Asset> find(std::string_view name, assets::AssetKind kind) const {
        auto it = assets.find(std::string(name));
        if (it == assets.end() || it->second.first != kind) {
            return std::nullopt;
        }
        const auto& bytes = it->second.second;
        return assets::Asset(bytes, std::span<const std::uint8_t>(*bytes), it->first, kind);
    }
};

// Places the glb MESH under `parent`, its renderers drawn with the material assets of the
// look named LOOK (the glb's own material names with the model name swapped).
Object* place(World& world, const Library& library, const std::string& mesh,
              const std::string& look, Object* parent) {
    auto asset = library.find(mesh, assets::AssetKind::Mesh);
    auto model = render::loadGltf(asset->bytes());
    if (!model) {
        log::error("{}: {}", mesh, model.error().message);
        return nullptr;
    }
    Object* root = render::instantiateGltf(world, model.value(), look, parent);
    auto& system = world.service<render::RenderSystem>();
    for (auto* renderer : root->getComponentsInChildren<render::MeshRenderer>(true)) {
        std::vector<std::shared_ptr<render::Material>> materials;
        for (const auto& m : renderer->sharedMaterials()) {
            std::string name = m ? m->name() : std::string();
            if (name.rfind(mesh + "_", 0) == 0) {
                name = look + name.substr(mesh.size());
            }
            auto found = system.findMaterial(name);
            materials.push_back(found ? found : m);
        }
        renderer->setSharedMaterials(std::move(materials));
    }
    return root;
}

struct Entry {
    std::string mesh;
    std::string look;
};

// Draws the entries in `columns` columns of cells `cell` metres wide, each scaled to fit.
Result<void> drawSheet(const Library& library, const std::vector<Entry>& entries, int columns,
                       float cell, Vec2 pixels, float yaw, const std::string& out) {
    World world;
    render::registerRenderComponents();
    world.service<Device>().setScreenSize(pixels);
    auto& system = world.service<render::RenderSystem>();
    system.setAssetLookup([&library](std::string_view name, assets::AssetKind kind) {
        return library.find(name, kind);
    });
    if (auto started = system.startOffscreen(); !started) {
        return started.error();
    }
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Object* slot = world.createObject("Slot" + std::to_string(i));
        const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        Object* item = place(world, library, entries[i].mesh, entries[i].look, slot);
        if (item == nullptr) {
            return Error{"cannot draw " + entries[i].mesh};
        }
        render::Bounds bounds{Vec3(1e9f), Vec3(-1e9f)};
        for (auto* r : item->getComponentsInChildren<render::MeshRenderer>(true)) {
            if (r->mesh()) {
                const render::Bounds b = r->mesh()->bounds();
                const Vec3 offset = r->object().transform().position();
                bounds.min = glm::min(bounds.min, b.min + offset);
                bounds.max = glm::max(bounds.max, b.max + offset);
            }
        }
        const Vec3 size = bounds.size();
        const float scale =
            std::min({cell * 0.9f / std::max(size.y, 1e-3f),
                      cell * 0.85f / std::max(std::max(size.x, size.z), 1e-3f), 3.0f});
        slot->transform().setLocalScale(Vec3(scale));
        slot->transform().setLocalEulerAngles({0, yaw, 0});
        const Vec3 centre = bounds.center() * scale;
        slot->transform().setPosition(
            {(static_cast<float>(column) - (columns - 1) * 0.5f) * cell - centre.x,
             (static_cast<float>(rows - 1 - row)) * cell - bounds.min.y * scale + cell * 0.05f, 0});
    }
    // Looking a little down, so that flat items show their tops.
    Object* cameraObject = world.createObject("Camera");
    const float pitch = 10;
    const float distance = 10;
    const Vec3 centre{0, static_cast<float>(rows) * cell * 0.5f, 0};
    cameraObject->transform().setEulerAngles({pitch, 0, 0});
    cameraObject->transform().setPosition(centre - cameraObject->transform().forward() * distance);
    auto* camera = cameraObject->addComponent<render::Camera>();
    camera->setOrthographic(true);
    camera->setOrthographicSize(
        std::max(static_cast<float>(rows) * cell * 0.5f,
                 static_cast<float>(columns) * cell * 0.5f * pixels.y / pixels.x));
    camera->setBackgroundColor({0.93f, 0.92f, 0.95f, 1});
    camera->setClearFlags(render::CameraClearFlags::SolidColor);
    camera->setFarClipPlane(40);
    Object* lightObject = world.createObject("Light");
    lightObject->transform().setEulerAngles({30, 50, 0});
    lightObject->addComponent<render::Light>()->setType(render::LightType::Directional);
    std::optional<Result<render::Image>> got;
    for (int frame = 0; frame < 2; ++frame) {
        system.readNextFrame([&](Result<render::Image> image) { got = std::move(image); });
        world.runFrame(world.frameStep());
    }
    if (!got || !*got) {
        return Error{"no picture came back"};
    }
    return render::writePng(out, **got, render::PngFormat::Rgb);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws the generated figures and items"};
    std::string figuresOut, itemsOut;
    app.add_option("--figures", figuresOut, "picture of every figure variant")->required();
    app.add_option("--items", itemsOut, "picture of the other items")->required();
    CLI11_PARSE(app, argc, argv);
    Library library;
    for (const std::string& bundle : figures::knownBundles()) {
        if (auto added = library.add(bundle); !added) {
            log::error("pelmoras-figure-sheet: {}", added.error().message);
            return 1;
        }
    }
    // Figure variants: a template's materials are its look; the glb its first mesh names.
    std::vector<Entry> figureEntries;
    std::vector<Entry> itemEntries;
    for (const auto& [bundle, names] : library.bundleAssets) {
        for (const std::string& name : names) {
            const auto kind = library.assets.at(name).first;
            if (kind == assets::AssetKind::Template && name.size() > 9 &&
                name.compare(name.size() - 9, 9, "_Template") == 0) {
                const std::string look = name.substr(0, name.size() - 9);
                const std::string text(library.assets.at(name).second->begin(),
                                       library.assets.at(name).second->end());
                const auto at = text.find("#Body");
                const auto start = text.rfind('"', at) + 1;
                figureEntries.push_back({text.substr(start, at - start), look});
            } else if (kind == assets::AssetKind::Mesh && name.rfind("Figure", 0) != 0) {
                itemEntries.push_back({name, name});
            } else if (kind == assets::AssetKind::Mesh && name.rfind("FigureBox", 0) == 0) {
                itemEntries.push_back({name, name});
            }
        }
    }
    if (auto drawn = drawSheet(library, figureEntries, 4, 1.0f, {1600, 900}, -18, figuresOut);
        !drawn) {
        log::error("pelmoras-figure-sheet: {}", drawn.error().message);
        return 1;
    }
    if (auto drawn = drawSheet(library, itemEntries, 7, 0.6f, {1400, 600}, -25, itemsOut); !drawn) {
        log::error("pelmoras-figure-sheet: {}", drawn.error().message);
        return 1;
    }
    return 0;
}
