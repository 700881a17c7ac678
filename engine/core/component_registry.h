#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/result.h"
#include "engine/math/math.h"

namespace pel {

class Object;

// Maps originals to their copies while a tree is copied.
struct CloneMap {
    std::unordered_map<const Object*, Object*> objects;
    std::unordered_map<const Component*, Component*> components;
};

// Finds the assets that fields name while a file is read (meshes, textures, materials, clips):
// the bundle the file came from first. `type` is the field's value type.
class AssetResolver {
public:
    virtual ~AssetResolver() = default;
    virtual Result<std::shared_ptr<const void>> resolve(std::type_index type,
                                                        std::string_view name) = 0;
};

// Resolves references by file id while a tree is read; references are filled in once the
// whole tree exists.
class LoadContext {
public:
    LoadContext() = default;
    explicit LoadContext(AssetResolver* assets) : mAssets(assets) {}
    // Without a resolver (a scene, code) assets stay unresolved names; their users look them
    // up when they are created.
    AssetResolver* assets() const { return mAssets; }
    void addObject(int id, Object& object);
    void addComponent(int id, Component& component);
    Object* object(int id) const;
    Component* component(int id) const;
    void defer(std::function<Result<void>()> resolve) { mDeferred.push_back(std::move(resolve)); }
    Result<void> resolveAll();

private:
    std::unordered_map<int, Object*> mObjects;
    std::unordered_map<int, Component*> mComponents;
    std::vector<std::function<Result<void>()>> mDeferred;
    AssetResolver* mAssets = nullptr;
};

namespace detail {
// Content writes numbers without caring for int or float: convert between the two; any other
// mismatch passes the type's default, with a warning.
void warnArgumentMismatch();
template <class Plain>
Plain argumentAs(const std::variant<std::monostate, bool, int, float, std::string>& argument) {
    if (const Plain* value = std::get_if<Plain>(&argument)) {
        return *value;
    }
    if constexpr (std::is_same_v<Plain, float>) {
        if (const int* number = std::get_if<int>(&argument)) {
            return static_cast<float>(*number);
        }
    }
    if constexpr (std::is_same_v<Plain, int>) {
        if (const float* number = std::get_if<float>(&argument)) {
            return static_cast<int>(*number);
        }
    }
    if (!std::holds_alternative<std::monostate>(argument)) {
        warnArgumentMismatch();
    }
    return Plain{};
}
}  // namespace detail

// How one field type is read from the object file format and copied between instances.
// Specialise for new field types.
template <class F, class Enable = void>
struct FieldTraits;

struct FieldInfo {
    std::string name;
    std::function<Result<void>(Component&, const nlohmann::json&, LoadContext&)> read;
    std::function<void(const Component& from, Component& to, const CloneMap&)> copy;
};

// Arguments a UI control can pass to an operation bound by name.
using OperationArgument = std::variant<std::monostate, bool, int, float, std::string>;

struct OperationInfo {
    std::string name;
    std::function<void(Component&, const OperationArgument&)> call;
};

struct ComponentType {
    std::string name;
    std::type_index typeId{typeid(void)};
    detail::ComponentMaker maker{};
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;

    const FieldInfo* field(std::string_view fieldName) const;
    const OperationInfo* operation(std::string_view operationName) const;
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& type) : mType(type) {}

    template <class F>
    TypeBuilder& field(std::string name, F T::*member) {
        FieldInfo info;
        info.name = std::move(name);
        info.read = [member](Component& c, const nlohmann::json& value, LoadContext& context) {
            return FieldTraits<F>::read(static_cast<T&>(c).*member, value, context);
        };
        info.copy = [member](const Component& from, Component& to, const CloneMap& map) {
            FieldTraits<F>::copy(static_cast<const T&>(from).*member, static_cast<T&>(to).*member,
                                 map);
        };
        mType.fields.push_back(std::move(info));
        return *this;
    }

    TypeBuilder& operation(std::string name, void (T::*method)()) {
        mType.operations.push_back(
            {std::move(name),
             [method](Component& c, const OperationArgument&) { (static_cast<T&>(c).*method)(); }});
        return *this;
    }

    template <class A>
    TypeBuilder& operation(std::string name, void (T::*method)(A)) {
        using Plain = std::decay_t<A>;
        mType.operations.push_back(
            {std::move(name), [method](Component& c, const OperationArgument& argument) {
                 (static_cast<T&>(c).*method)(detail::argumentAs<Plain>(argument));
             }});
        return *this;
    }

private:
    ComponentType& mType;
};

// Component types by name, with their fields and bindable operations.
class ComponentRegistry {
public:
    static ComponentRegistry& global();

    template <class T>
    TypeBuilder<T> add(std::string name) {
        ComponentType& type = insert(std::move(name), typeid(T));
        type.maker = detail::makerOf<T>();
        return TypeBuilder<T>(type);
    }

    const ComponentType* find(std::string_view name) const;
    const ComponentType* find(std::type_index typeId) const;
    // Calls the named operation of the component's type; false when there is none.
    bool invoke(Component& component, std::string_view operation,
                const OperationArgument& argument = {}) const;

private:
    ComponentType& insert(std::string name, std::type_index typeId);

    std::unordered_map<std::string, std::unique_ptr<ComponentType>> mByName;
    std::unordered_map<std::type_index, ComponentType*> mByType;
    std::unique_ptr<ComponentType> mRefused;  // the last refused registration's description
};

// ---- field traits for the common types ----

namespace detail {
Result<void> readBool(bool& out, const nlohmann::json& value);
Result<void> readInt(long long& out, const nlohmann::json& value);
// Finite numbers only; a float must also hold the value (1e39 is refused, not made infinite).
Result<void> readFloat(double& out, const nlohmann::json& value);
Result<void> readFloat(float& out, const nlohmann::json& value);
Result<void> readString(std::string& out, const nlohmann::json& value);
Result<void> readFloats(float* out, int count, const nlohmann::json& value);
Result<int> readRefId(const nlohmann::json& value);
std::size_t arraySize(const nlohmann::json& value);
const nlohmann::json& arrayElement(const nlohmann::json& value, std::size_t index);
bool isArray(const nlohmann::json& value);
bool isNull(const nlohmann::json& value);
}  // namespace detail

template <class F>
struct PlainCopy {
    static void copy(const F& from, F& to, const CloneMap&) { to = from; }
};

template <>
struct FieldTraits<bool> : PlainCopy<bool> {
    static Result<void> read(bool& out, const nlohmann::json& v, LoadContext&) {
        return detail::readBool(out, v);
    }
};

template <class F>
struct FieldTraits<F, std::enable_if_t<std::is_integral_v<F> && !std::is_same_v<F, bool>>>
    : PlainCopy<F> {
    static Result<void> read(F& out, const nlohmann::json& v, LoadContext&) {
        long long wide = 0;
        if (auto r = detail::readInt(wide, v); !r) {
            return r;
        }
        if (wide < static_cast<long long>(std::numeric_limits<F>::min()) ||
            wide > static_cast<long long>(std::numeric_limits<F>::max())) {
            return Error{"integer out of range"};
        }
        out = static_cast<F>(wide);
        return {};
    }
};

template <class F>
struct FieldTraits<F, std::enable_if_t<std::is_enum_v<F>>> : PlainCopy<F> {
    static Result<void> read(F& out, const nlohmann::json& v, LoadContext& context) {
        std::underlying_type_t<F> raw{};
        if (auto r = FieldTraits<std::underlying_type_t<F>>::read(raw, v, context); !r) {
            return r;
        }
        out = static_cast<F>(raw);
        return {};
    }
};

template <class F>
struct FieldTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> : PlainCopy<F> {
    static Result<void> read(F& out, const nlohmann::json& v, LoadContext&) {
        std::conditional_t<std::is_same_v<F, float>, float, double> value = 0;
        if (auto r = detail::readFloat(value, v); !r) {
            return r;
        }
        out = static_cast<F>(value);
        return {};
    }
};

template <>
struct FieldTraits<std::string> : PlainCopy<std::string> {
    static Result<void> read(std::string& out, const nlohmann::json& v, LoadContext&) {
        return detail::readString(out, v);
    }
};

template <glm::length_t N>
struct FieldTraits<glm::vec<N, float, glm::defaultp>>
    : PlainCopy<glm::vec<N, float, glm::defaultp>> {
    static Result<void> read(glm::vec<N, float, glm::defaultp>& out, const nlohmann::json& v,
                             LoadContext&) {
        return detail::readFloats(&out[0], N, v);
    }
};

// Rotations are written as Euler degrees [x, y, z] or as a quaternion [x, y, z, w].
template <>
struct FieldTraits<Quat> : PlainCopy<Quat> {
    static Result<void> read(Quat& out, const nlohmann::json& v, LoadContext&);
};

template <class E>
struct FieldTraits<std::vector<E>> {
    static Result<void> read(std::vector<E>& out, const nlohmann::json& v, LoadContext& context) {
        if (!detail::isArray(v)) {
            return Error{"expected a list"};
        }
        std::size_t n = detail::arraySize(v);
        out.clear();
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (auto r = FieldTraits<E>::read(out[i], detail::arrayElement(v, i), context); !r) {
                return Error{"item " + std::to_string(i) + ": " + r.error().message};
            }
        }
        return {};
    }
    static void copy(const std::vector<E>& from, std::vector<E>& to, const CloneMap& map) {
        to.clear();
        to.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            FieldTraits<E>::copy(from[i], to[i], map);
        }
    }
};

// The name of an asset that a loaded bundle provides (a sprite, texture, font, mesh, clip),
// looked up by whoever uses it. In the object file format: "name" or { "asset": "name" }.
struct AssetName {
    std::string name;
    friend bool operator==(const AssetName&, const AssetName&) = default;
};

template <>
struct FieldTraits<AssetName> : PlainCopy<AssetName> {
    static Result<void> read(AssetName& out, const nlohmann::json& value, LoadContext&);
};

// A field naming an asset, and what the name resolved to (or what code set). Read with a
// resolver, a name that resolves to nothing fails the load; without one the value stays empty
// for the user to look up.
template <class T>
struct AssetRef {
    AssetName name;
    std::shared_ptr<T> value;
};

template <class T>
struct FieldTraits<AssetRef<T>> : PlainCopy<AssetRef<T>> {
    static Result<void> read(AssetRef<T>& out, const nlohmann::json& value, LoadContext& context) {
        out.value = nullptr;
        if (auto r = FieldTraits<AssetName>::read(out.name, value, context);
            !r || context.assets() == nullptr || out.name.name.empty()) {
            return r;
        }
        auto found = context.assets()->resolve(typeid(T), out.name.name);
        if (!found) {
            return found.error();
        }
        out.value = std::static_pointer_cast<T>(std::const_pointer_cast<void>(*found));
        return {};
    }
};

// References to objects and components: { "ref": ID }, or null for none. A component field
// may also refer to an object: it then takes that object's component of the field's type.
template <class T>
struct FieldTraits<Ref<T>> {
    static Result<void> read(Ref<T>& out, const nlohmann::json& v, LoadContext& context) {
        out = nullptr;
        if (detail::isNull(v)) {
            return {};
        }
        Result<int> id = detail::readRefId(v);
        if (!id) {
            return id.error();
        }
        Ref<T>* target = &out;
        int refId = *id;
        context.defer([target, refId, &context]() -> Result<void> {
            if constexpr (std::is_same_v<T, Object>) {
                Object* object = context.object(refId);
                if (object == nullptr) {
                    return Error{"no object with id " + std::to_string(refId)};
                }
                *target = Ref<Object>(object);
            } else {
                T* found = nullptr;
                if (Component* c = context.component(refId)) {
                    found = componentCast<T>(*c);
                } else if (Object* object = context.object(refId)) {
                    found = object->template getComponent<T>();
                }
                if (found == nullptr) {
                    return Error{"id " + std::to_string(refId) +
                                 " is not a component of the field's type"};
                }
                *target = Ref<T>(found);
            }
            return {};
        });
        return {};
    }

    static void copy(const Ref<T>& from, Ref<T>& to, const CloneMap& map) {
        T* target = from.get();
        if (target == nullptr) {
            to = nullptr;
            return;
        }
        if constexpr (std::is_same_v<T, Object>) {
            auto it = map.objects.find(target);
            to = it != map.objects.end() ? Ref<Object>(it->second) : from;
        } else {
            auto it = map.components.find(target);
            to = it != map.components.end() ? Ref<T>(static_cast<T*>(it->second)) : from;
        }
    }
};

}  // namespace pel
