#include "engine/render/asset_types.h"

#include <string>

#include "engine/anim/animation_clip.h"
#include "engine/assets/bundle_assets.h"
#include "engine/render/gltf.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace pel::render {
namespace {

using assets::Asset;
using assets::AssetKind;
using assets::Bundle;
using assets::BundleAssets;
using Made = Result<std::shared_ptr<const void>>;

// A part of a glTF model that keeps the whole model alive, so the parts of one file share one
// parse.
template <class Part, class Pick>
Made partOfModel(BundleAssets& assets, const Bundle& from, const Asset& asset,
                 std::string_view part, const char* what, Pick pick) {
    auto model = assets.make<const GltfModel>(from, asset);
    if (!model) {
        return model.error();
    }
    std::shared_ptr<const Part> found = pick(**model, part);
    if (found == nullptr) {
        return Error{"it holds no " + std::string(what) +
                     (part.empty() ? std::string() : " \"" + std::string(part) + "\"")};
    }
    return std::shared_ptr<const void>(*model, found.get());
}

}  // namespace

void registerRenderAssetTypes() {
    BundleAssets::addType<GltfModel>(AssetKind::Mesh,
                                     [](BundleAssets&, const Bundle&, const Asset& asset,
                                        std::string_view, MemoryBudget& budget) -> Made {
                                         auto model = loadGltf(asset.bytes(), budget);
                                         if (!model) {
                                             return model.error();
                                         }
                                         return std::shared_ptr<const void>(
                                             std::make_shared<const GltfModel>(std::move(*model)));
                                     });
    BundleAssets::addType<Mesh>(
        AssetKind::Mesh,
        [](BundleAssets& assets, const Bundle& from, const Asset& asset, std::string_view part,
           MemoryBudget&) {
            return partOfModel<Mesh>(
                assets, from, asset, part, "mesh",
                [](const GltfModel& m, std::string_view name) { return m.mesh(name); });
        },
        true);
    BundleAssets::addType<anim::AnimationClip>(
        AssetKind::Mesh,
        [](BundleAssets& assets, const Bundle& from, const Asset& asset, std::string_view part,
           MemoryBudget&) {
            return partOfModel<anim::AnimationClip>(
                assets, from, asset, part, "animation",
                [](const GltfModel& m, std::string_view name) {
                    return name.empty() ? (m.animations.empty() ? nullptr : m.animations.front())
                                        : m.animation(name);
                });
        },
        true);
    BundleAssets::addType<Texture>(AssetKind::Image,
                                   [](BundleAssets&, const Bundle&, const Asset& asset,
                                      std::string_view, MemoryBudget& budget) -> Made {
                                       auto texture = Texture::fromEncoded(asset.bytes(),
                                                                           asset.name(), &budget);
                                       if (!texture) {
                                           return texture.error();
                                       }
                                       return std::shared_ptr<const void>(*texture);
                                   });
    BundleAssets::addType<Material>(
        AssetKind::Material,
        [](BundleAssets& assets, const Bundle& from, const Asset& asset, std::string_view,
           MemoryBudget&) -> Made {
            std::string missing;
            auto material = parseMaterial(asset.text(), asset.name(), [&](std::string_view image) {
                auto texture = assets.find<Texture>(&from, image);
                if (!texture) {
                    missing = texture.error().message;
                    return std::shared_ptr<Texture>();
                }
                return *texture;
            });
            if (!material) {
                return material.error();
            }
            if (!missing.empty()) {
                return Error{missing};
            }
            return std::shared_ptr<const void>(*material);
        });
}

}  // namespace pel::render
