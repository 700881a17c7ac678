#include "engine/core/component_registry.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace pel {

// ---- loading context ----

void LoadContext::addObject(int id, Object& object) {
    mObjects[id] = &object;
}

void LoadContext::addComponent(int id, Component& component) {
    mComponents[id] = &component;
}

Object* LoadContext::object(int id) const {
    auto it = mObjects.find(id);
    return it != mObjects.end() ? it->second : nullptr;
}

Component* LoadContext::component(int id) const {
    auto it = mComponents.find(id);
    return it != mComponents.end() ? it->second : nullptr;
}

Result<void> LoadContext::resolveAll() {
    for (auto& resolve : mDeferred) {
        if (auto r = resolve(); !r) {
            return r;
        }
    }
    mDeferred.clear();
    return {};
}

// ---- types ----

const FieldInfo* ComponentType::field(std::string_view fieldName) const {
    for (const FieldInfo& f : fields) {
        if (f.name == fieldName) {
            return &f;
        }
    }
    return nullptr;
}

const OperationInfo* ComponentType::operation(std::string_view operationName) const {
    for (const OperationInfo& o : operations) {
        if (o.name == operationName) {
            return &o;
        }
    }
    return nullptr;
}

ComponentRegistry& ComponentRegistry::global() {
    static ComponentRegistry instance;
    return instance;
}

ComponentType& ComponentRegistry::insert(std::string name, std::type_index typeId) {
    auto it = mByName.find(name);
    if (it != mByName.end() && it->second->typeId == typeId) {
        // Registering again (another test or module set-up) starts the description afresh.
        it->second->fields.clear();
        it->second->operations.clear();
        return *it->second;
    }
    if (it != mByName.end()) {
        // A second class under a taken name would make objects of one type described as the
        // other; the first stays, the second is described into a type nobody can find.
        log::error(
            "component type \"{}\" is registered already for another class; the "
            "second registration is refused",
            name);
        mRefused = std::make_unique<ComponentType>();
        mRefused->name = std::move(name);
        mRefused->typeId = typeId;
        return *mRefused;
    }
    auto type = std::make_unique<ComponentType>();
    type->name = name;
    type->typeId = typeId;
    ComponentType& ref = *type;
    mByType[typeId] = type.get();
    mByName.emplace(std::move(name), std::move(type));
    return ref;
}

const ComponentType* ComponentRegistry::find(std::string_view name) const {
    auto it = mByName.find(std::string(name));
    return it != mByName.end() ? it->second.get() : nullptr;
}

const ComponentType* ComponentRegistry::find(std::type_index typeId) const {
    auto it = mByType.find(typeId);
    return it != mByType.end() ? it->second : nullptr;
}

bool ComponentRegistry::invoke(Component& component, std::string_view operationName,
                               const OperationArgument& argument) const {
    const ComponentType* type = component.type();
    const OperationInfo* op = type != nullptr ? type->operation(operationName) : nullptr;
    if (op == nullptr) {
        log::warning("{} has no operation \"{}\"", component.typeName(), operationName);
        return false;
    }
    op->call(component, argument);
    return true;
}

// ---- field readers ----

namespace detail {

void warnArgumentMismatch() {
    log::warning("An operation got an argument of another type; it gets the default value");
}

Result<void> readBool(bool& out, const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return Error{"expected true or false"};
    }
    out = value.get<bool>();
    return {};
}

Result<void> readInt(long long& out, const nlohmann::json& value) {
    if (value.is_number_integer()) {
        out = value.get<long long>();
        return {};
    }
    if (value.is_number_unsigned()) {
        auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            return Error{"integer out of range"};
        }
        out = static_cast<long long>(u);
        return {};
    }
    return Error{"expected a whole number"};
}

Result<void> readFloat(double& out, const nlohmann::json& value) {
    if (!value.is_number()) {
        return Error{"expected a number"};
    }
    out = value.get<double>();
    if (!std::isfinite(out)) {
        return Error{"expected a finite number"};
    }
    return {};
}

Result<void> readFloat(float& out, const nlohmann::json& value) {
    double wide = 0;
    if (auto r = readFloat(wide, value); !r) {
        return r;
    }
    if (std::abs(wide) > std::numeric_limits<float>::max()) {
        return Error{fmt::format("{} is too large for a float", wide)};
    }
    out = static_cast<float>(wide);
    return {};
}

Result<void> readString(std::string& out, const nlohmann::json& value) {
    if (!value.is_string()) {
        return Error{"expected text"};
    }
    out = value.get<std::string>();
    return {};
}

Result<void> readFloats(float* out, int count, const nlohmann::json& value) {
    if (!value.is_array() || value.size() != static_cast<std::size_t>(count)) {
        return Error{"expected a list of " + std::to_string(count) + " numbers"};
    }
    for (int i = 0; i < count; ++i) {
        if (!value[i].is_number()) {
            return Error{"expected a list of " + std::to_string(count) + " numbers"};
        }
        if (auto r = readFloat(out[i], value[i]); !r) {
            return Error{"item " + std::to_string(i) + ": " + r.error().message};
        }
    }
    return {};
}

Result<int> readRefId(const nlohmann::json& value) {
    if (!value.is_object()) {
        return Error{"expected { \"ref\": ID } or null"};
    }
    auto it = value.find("ref");
    if (it == value.end() || !it->is_number_integer()) {
        return Error{"expected { \"ref\": ID } or null"};
    }
    return it->get<int>();
}

std::size_t arraySize(const nlohmann::json& value) {
    return value.size();
}

const nlohmann::json& arrayElement(const nlohmann::json& value, std::size_t index) {
    return value[index];
}

bool isArray(const nlohmann::json& value) {
    return value.is_array();
}

bool isNull(const nlohmann::json& value) {
    return value.is_null();
}

}  // namespace detail

Result<void> FieldTraits<Quat>::read(Quat& out, const nlohmann::json& v, LoadContext&) {
    if (v.is_array() && v.size() == 4) {
        float q[4];
        if (auto r = detail::readFloats(q, 4, v); !r) {
            return r;
        }
        out = glm::normalize(Quat(q[3], q[0], q[1], q[2]));
        return {};
    }
    Vec3 euler;
    if (auto r = detail::readFloats(&euler[0], 3, v); !r) {
        return Error{"expected Euler degrees [x, y, z] or a quaternion [x, y, z, w]"};
    }
    out = eulerToRotation(euler);
    return {};
}

Result<void> FieldTraits<AssetName>::read(AssetName& out, const nlohmann::json& value,
                                          LoadContext&) {
    if (value.is_null()) {
        out.name.clear();
        return {};
    }
    if (value.is_string()) {
        out.name = value.get<std::string>();
        return {};
    }
    if (value.is_object()) {
        auto asset = value.find("asset");
        if (asset != value.end() && asset->is_string()) {
            out.name = asset->get<std::string>();
            return {};
        }
    }
    return Error{"expected an asset name or { \"asset\": NAME }"};
}

}  // namespace pel
