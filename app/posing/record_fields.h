#pragma once

#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"

namespace pel::app {

// A plain record as content writes it, {"member": value, ...}, every member optional. The
// record's members are listed once, as (name, pointer to member) pairs:
//   template <> struct FieldTraits<Foo> : RecordFieldTraits<Foo> {
//       static constexpr auto members = std::tuple{std::pair{"a", &Foo::a}};
//   };
template <class Record, class Derived>
struct RecordFieldTraits {
    static Result<void> read(Record& out, const nlohmann::json& v, LoadContext& context) {
        if (!v.is_object()) {
            return Error{"expected a record {\"member\": value, ...}"};
        }
        Result<void> result;
        std::apply(
            [&](const auto&... member) {
                ((result =
                      result ? readMember(out.*member.second, v, member.first, context) : result),
                 ...);
            },
            Derived::members);
        return result;
    }
    static void copy(const Record& from, Record& to, const CloneMap& map) {
        std::apply(
            [&](const auto&... member) {
                (FieldTraits<std::decay_t<decltype(from.*member.second)>>::copy(
                     from.*member.second, to.*member.second, map),
                 ...);
            },
            Derived::members);
    }

private:
    template <class M>
    static Result<void> readMember(M& member, const nlohmann::json& v, const char* name,
                                   LoadContext& context) {
        const auto it = v.find(name);
        if (it == v.end()) {
            return {};
        }
        if (auto r = FieldTraits<M>::read(member, *it, context); !r) {
            return Error{std::string(name) + ": " + r.error().message};
        }
        return {};
    }
};

}  // namespace pel::app
