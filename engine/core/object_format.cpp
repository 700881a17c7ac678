#include "engine/core/object_format.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/content_limits.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"

namespace pel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFormat = "pelmoras-objects";
constexpr int kVersion = 1;
// Deeper trees than this are refused rather than risking the stack.
constexpr int kMaxDepth = 256;

Error at(const std::string& where, const std::string& what) {
    return Error{where + ": " + what};
}

// `limit` bounds each coordinate: a position or scale beyond reach is broken content.
Result<Vec3> readVec3(const Json& node, const char* key, Vec3 fallback, double limit) {
    auto it = node.find(key);
    if (it == node.end()) {
        return fallback;
    }
    Vec3 v;
    if (auto r = detail::readFloats(&v[0], 3, *it); !r) {
        return Error{std::string(key) + ": " + r.error().message};
    }
    for (int c = 0; c < 3; ++c) {
        if (std::abs(v[c]) > limit) {
            return Error{fmt::format("{}: {} lies beyond {}", key, v[c], limit)};
        }
    }
    return v;
}

Result<void> readComponent(Object& object, const Json& node, LoadContext& context,
                           const std::string& where) {
    if (!node.is_object()) {
        return at(where, "a component must be an object");
    }
    auto typeIt = node.find("type");
    if (typeIt == node.end() || !typeIt->is_string()) {
        return at(where, "a component needs a \"type\" name");
    }
    std::string typeName = typeIt->get<std::string>();
    const ComponentType* type = ComponentRegistry::global().find(typeName);
    if (type == nullptr) {
        log::warning("{}: component type \"{}\" is not known; skipped", where, typeName);
        return {};
    }
    std::shared_ptr<Component> made = type->maker.make();
    if (auto enabled = node.find("enabled"); enabled != node.end()) {
        if (!enabled->is_boolean()) {
            return at(where, "\"enabled\" must be true or false");
        }
        made->setEnabled(enabled->get<bool>());
    }
    Component* component = object.addComponent(std::move(made), type);
    if (auto id = node.find("id"); id != node.end()) {
        if (!id->is_number_integer()) {
            return at(where, "\"id\" must be a whole number");
        }
        context.addComponent(id->get<int>(), *component);
    }
    if (auto fields = node.find("fields"); fields != node.end()) {
        if (!fields->is_object()) {
            return at(where, "\"fields\" must be an object");
        }
        for (const auto& [key, value] : fields->items()) {
            const FieldInfo* field = type->field(key);
            if (field == nullptr) {
                log::warning("{}: {} has no field \"{}\"; ignored", where, typeName, key);
                continue;
            }
            if (auto r = field->read(*component, value, context); !r) {
                return at(where, typeName + "." + key + ": " + r.error().message);
            }
        }
    }
    return {};
}

Result<std::shared_ptr<Object>> readObject(World& world, const Json& node, LoadContext& context,
                                           const std::string& parentPath, int depth) {
    if (depth > kMaxDepth) {
        return at(parentPath, "the tree is too deep");
    }
    if (!node.is_object()) {
        return at(parentPath, "an object entry must be a JSON object");
    }
    auto nameIt = node.find("name");
    if (nameIt == node.end() || !nameIt->is_string()) {
        return at(parentPath, "an object needs a \"name\"");
    }
    std::string name = nameIt->get<std::string>();
    std::string where = parentPath.empty() ? name : parentPath + "/" + name;
    auto object = std::make_shared<Object>(world, name);

    if (auto tag = node.find("tag"); tag != node.end()) {
        if (!tag->is_string()) {
            return at(where, "\"tag\" must be text");
        }
        object->setTag(tag->get<std::string>());
    }
    if (auto layer = node.find("layer"); layer != node.end()) {
        if (layer->is_string()) {
            auto number = layers::fromName(layer->get<std::string>());
            if (!number) {
                return at(where, "unknown layer \"" + layer->get<std::string>() + "\"");
            }
            object->setLayer(*number);
        } else if (layer->is_number_integer() && layer->get<int>() >= 0 &&
                   layer->get<int>() < layers::kCount) {
            object->setLayer(layer->get<int>());
        } else {
            return at(where, "\"layer\" must be a layer name or 0..31");
        }
    }
    if (auto active = node.find("active"); active != node.end()) {
        if (!active->is_boolean()) {
            return at(where, "\"active\" must be true or false");
        }
        object->setActive(active->get<bool>());
    }
    if (auto id = node.find("id"); id != node.end()) {
        if (!id->is_number_integer()) {
            return at(where, "\"id\" must be a whole number");
        }
        context.addObject(id->get<int>(), *object);
    }
    Result<Vec3> position = readVec3(node, "position", Vec3(0), kMaxCoordinate);
    Result<Vec3> euler = readVec3(node, "rotation", Vec3(0), std::numeric_limits<float>::max());
    Result<Vec3> scale = readVec3(node, "scale", Vec3(1), kMaxCoordinate);
    for (const Result<Vec3>* r : {&position, &euler, &scale}) {
        if (!*r) {
            return at(where, r->error().message);
        }
    }
    object->transform().setLocalPose(*position, eulerToRotation(*euler), *scale);

    if (auto components = node.find("components"); components != node.end()) {
        if (!components->is_array()) {
            return at(where, "\"components\" must be a list");
        }
        for (const Json& c : *components) {
            if (auto r = readComponent(*object, c, context, where); !r) {
                return r.error();
            }
        }
    }
    if (auto children = node.find("children"); children != node.end()) {
        if (!children->is_array()) {
            return at(where, "\"children\" must be a list");
        }
        for (const Json& c : *children) {
            Result<std::shared_ptr<Object>> child = readObject(world, c, context, where, depth + 1);
            if (!child) {
                return child.error();
            }
            (*child)->setParent(object.get(), false);
        }
    }
    return object;
}

Result<std::vector<std::shared_ptr<Object>>> readDocument(World& world, std::string_view text,
                                                          AssetResolver* assets) {
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return Error{"not a JSON object"};
    }
    auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        return Error{"not an object file (\"format\" must be \"pelmoras-objects\")"};
    }
    auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() ||
        version->get<int>() != kVersion) {
        return Error{"unsupported object file version"};
    }
    auto objects = document.find("objects");
    if (objects == document.end() || !objects->is_array()) {
        return Error{"\"objects\" must be a list"};
    }
    LoadContext context(assets);
    std::vector<std::shared_ptr<Object>> roots;
    for (const Json& node : *objects) {
        Result<std::shared_ptr<Object>> root = readObject(world, node, context, "", 0);
        if (!root) {
            return root.error();
        }
        roots.push_back(std::move(*root));
    }
    if (auto r = context.resolveAll(); !r) {
        return r.error();
    }
    return roots;
}

}  // namespace

Result<std::vector<std::shared_ptr<Object>>> loadObjects(World& world, std::string_view text,
                                                         AssetResolver* assets) {
    // Content sizes what is made: running out of memory is that content's failure, which the
    // caller reports with its name.
    try {
        return readDocument(world, text, assets);
    } catch (const std::bad_alloc&) {
        return Error{"out of memory while reading it (std::bad_alloc)"};
    }
}

Result<std::vector<std::shared_ptr<Object>>> loadObjectFile(World& world,
                                                            const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Error{"cannot read " + file.string()};
    }
    std::ostringstream text;
    text << in.rdbuf();
    Result<std::vector<std::shared_ptr<Object>>> roots = loadObjects(world, text.str());
    if (!roots) {
        return Error{file.filename().string() + ": " + roots.error().message};
    }
    return roots;
}

Result<std::shared_ptr<Object>> loadTemplate(World& world, std::string_view text,
                                             AssetResolver* assets) {
    Result<std::vector<std::shared_ptr<Object>>> roots = loadObjects(world, text, assets);
    if (!roots) {
        return roots.error();
    }
    if (roots->size() != 1) {
        return Error{"a template must have exactly one root object"};
    }
    return std::move(roots->front());
}

}  // namespace pel
