#include "engine/render/material.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace pel::render {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

constexpr std::string_view kCommonProperties[] = {"_MainTex",   "_BaseMap",   "_Color",
                                                  "_BaseColor", "_TintColor", "_Cutoff"};
constexpr std::string_view kToonProperties[] = {"_ShadeColor",
                                                "_1st_ShadeColor",
                                                "_BaseColor_Step",
                                                "_BaseShade_Feather",
                                                "_FaceLightVec",
                                                "_WorldColor",
                                                "_Is_LightColor_Base",
                                                "_Is_LightColor_1st_Shade",
                                                "_Is_LightColor_2nd_Shade"};

std::optional<ShaderProgram> parseProgram(std::string_view name) {
    if (name == "toon") {
        return ShaderProgram::Toon;
    }
    if (name == "unlit") {
        return ShaderProgram::Unlit;
    }
    if (name == "transparent") {
        return ShaderProgram::Transparent;
    }
    return std::nullopt;
}

Result<Vec4> readVector(const nlohmann::json& value, int minSize) {
    if (!value.is_array() || value.size() < static_cast<std::size_t>(minSize) || value.size() > 4) {
        return Error{"expected " + std::to_string(minSize) + " to 4 numbers"};
    }
    Vec4 out{0, 0, 0, minSize == 4 ? 0.0f : 1.0f};
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) {
            return Error{"expected numbers"};
        }
        out[static_cast<int>(i)] = value[i].get<float>();
    }
    return out;
}

}  // namespace

ShaderProgram programForShader(std::string_view shaderName) {
    if (contains(shaderName, "Transparent") || contains(shaderName, "Particle") ||
        contains(shaderName, "Fade")) {
        return ShaderProgram::Transparent;
    }
    if (contains(shaderName, "Unlit") || shaderName.starts_with("UI/") ||
        contains(shaderName, "Sprite")) {
        return ShaderProgram::Unlit;
    }
    return ShaderProgram::Toon;
}

std::vector<std::string_view> programProperties(ShaderProgram program) {
    std::vector<std::string_view> names(std::begin(kCommonProperties), std::end(kCommonProperties));
    if (program == ShaderProgram::Toon) {
        names.insert(names.end(), std::begin(kToonProperties), std::end(kToonProperties));
    }
    return names;
}

Material::Material(std::string shaderName, std::string name)
    : mShaderName(std::move(shaderName)),
      mName(std::move(name)),
      mProgram(programForShader(mShaderName)) {}

std::shared_ptr<Material> Material::create(std::string shaderName, std::string name) {
    return std::make_shared<Material>(std::move(shaderName), std::move(name));
}

std::shared_ptr<Material> Material::clone() const {
    auto copy = std::make_shared<Material>(*this);
    copy->mName = mName + " (Instance)";
    copy->mVersion = 1;
    return copy;
}

void Material::setProgram(ShaderProgram program) {
    mProgram = program;
    ++mVersion;
}

bool Material::hasProperty(std::string_view property) const {
    const auto names = programProperties(mProgram);
    return std::find(names.begin(), names.end(), property) != names.end();
}

template <class Map>
auto* Material::find(Map& map, std::string_view property) {
    auto it = map.find(property);
    return it == map.end() ? nullptr : &it->second;
}

void Material::setFloat(std::string_view property, float value) {
    mFloats.insert_or_assign(std::string(property), value);
    ++mVersion;
}

float Material::getFloat(std::string_view property) const {
    const float* value = find(mFloats, property);
    return value != nullptr ? *value : 0.0f;
}

void Material::setColor(std::string_view property, Color value) {
    setVector(property, value);
}

Color Material::getColor(std::string_view property) const {
    return getVector(property);
}

void Material::setVector(std::string_view property, Vec4 value) {
    mVectors.insert_or_assign(std::string(property), value);
    ++mVersion;
}

Vec4 Material::getVector(std::string_view property) const {
    const Vec4* value = find(mVectors, property);
    return value != nullptr ? *value : Vec4{0};
}

void Material::setTexture(std::string_view property, std::shared_ptr<Texture> texture) {
    mTextures[std::string(property)].texture = std::move(texture);
    ++mVersion;
}

std::shared_ptr<Texture> Material::getTexture(std::string_view property) const {
    const TextureSlot* slot = find(mTextures, property);
    return slot != nullptr ? slot->texture : nullptr;
}

void Material::setTextureOffset(std::string_view property, Vec2 offset) {
    mTextures[std::string(property)].offset = offset;
    ++mVersion;
}

Vec2 Material::getTextureOffset(std::string_view property) const {
    const TextureSlot* slot = find(mTextures, property);
    return slot != nullptr ? slot->offset : Vec2{0};
}

void Material::setTextureScale(std::string_view property, Vec2 scale) {
    mTextures[std::string(property)].scale = scale;
    ++mVersion;
}

Vec2 Material::getTextureScale(std::string_view property) const {
    const TextureSlot* slot = find(mTextures, property);
    return slot != nullptr ? slot->scale : Vec2{1};
}

bool Material::isSet(std::string_view property) const {
    return find(mFloats, property) != nullptr || find(mVectors, property) != nullptr ||
           find(mTextures, property) != nullptr;
}

Result<std::shared_ptr<Material>> parseMaterial(std::string_view text, std::string name,
                                                const TextureResolver& textures) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return Error{"material " + name + ": not a JSON object"};
    }
    auto fail = [&](const std::string& what) -> Result<std::shared_ptr<Material>> {
        return Error{"material " + name + ": " + what};
    };
    const auto shader = doc.find("shader");
    if (shader == doc.end() || !shader->is_string()) {
        return fail("\"shader\" must name the shader");
    }
    auto material = Material::create(shader->get<std::string>(), name);
    if (auto program = doc.find("program"); program != doc.end()) {
        auto parsed =
            program->is_string() ? parseProgram(program->get<std::string>()) : std::nullopt;
        if (!parsed) {
            return fail("\"program\" must be toon, unlit or transparent");
        }
        material->setProgram(*parsed);
    }
    auto section = [&](const char* key) -> const nlohmann::json* {
        auto it = doc.find(key);
        return it != doc.end() && it->is_object() ? &*it : nullptr;
    };
    if (const auto* floats = section("floats")) {
        for (const auto& [key, value] : floats->items()) {
            if (!value.is_number()) {
                return fail("float " + key + " is not a number");
            }
            material->setFloat(key, value.get<float>());
        }
    }
    for (const char* kind : {"colors", "vectors"}) {
        if (const auto* vectors = section(kind)) {
            for (const auto& [key, value] : vectors->items()) {
                auto v = readVector(value, std::string_view(kind) == "colors" ? 3 : 4);
                if (!v) {
                    return fail(std::string(kind) + " " + key + ": " + v.error().message);
                }
                material->setVector(key, *v);
            }
        }
    }
    if (const auto* slots = section("textures")) {
        for (const auto& [key, value] : slots->items()) {
            const nlohmann::json* asset = &value;
            if (value.is_object()) {
                auto it = value.find("asset");
                asset = it != value.end() ? &*it : nullptr;
                for (const char* field : {"offset", "scale"}) {
                    if (auto f = value.find(field); f != value.end()) {
                        auto v = readVector(*f, 2);
                        if (!v || f->size() != 2) {
                            return fail("texture " + key + ": " + field + " must be [u, v]");
                        }
                        if (std::string_view(field) == "offset") {
                            material->setTextureOffset(key, Vec2(*v));
                        } else {
                            material->setTextureScale(key, Vec2(*v));
                        }
                    }
                }
            }
            if (asset == nullptr || !asset->is_string()) {
                return fail("texture " + key + " must name an image");
            }
            const std::string image = asset->get<std::string>();
            std::shared_ptr<Texture> texture = textures ? textures(image) : nullptr;
            if (texture == nullptr) {
                log::warning("Material {}: image \"{}\" for {} not found", name, image, key);
            }
            material->setTexture(key, std::move(texture));
        }
    }
    return material;
}

}  // namespace pel::render
