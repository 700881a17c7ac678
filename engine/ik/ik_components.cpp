#include "engine/ik/ik_components.h"

#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/ik/biped_solver.h"
#include "engine/ik/chain_solver.h"
#include "engine/ik/limb_solver.h"
#include "engine/ik/look_at_solver.h"
#include "engine/ik/rotation_limit.h"

namespace pel {
namespace {

// A record field is written as an object of named values; missing names keep their defaults.
template <class R, class... M>
struct RecordTraits {
    static Result<void> read(R& out, const nlohmann::json& value, LoadContext& context,
                             const char* recordName,
                             const std::tuple<std::pair<const char*, M R::*>...>& members) {
        if (!value.is_object()) {
            return Error{"expected an object of named values"};
        }
        for (const auto& item : value.items()) {
            const std::string& key = item.key();
            bool known = false;
            std::apply([&](const auto&... m) { ((known = known || key == m.first), ...); },
                       members);
            if (!known) {
                log::warning("{} has no value \"{}\"; ignored", recordName, key);
            }
        }
        Result<void> result;
        auto readOne = [&](const auto& m) {
            auto it = value.find(m.first);
            if (!result || it == value.end()) {
                return;
            }
            using F = std::remove_reference_t<decltype(out.*(m.second))>;
            if (auto r = FieldTraits<F>::read(out.*(m.second), *it, context); !r) {
                result = Error{std::string(m.first) + ": " + r.error().message};
            }
        };
        std::apply([&](const auto&... m) { (readOne(m), ...); }, members);
        return result;
    }

    static void copy(const R& from, R& to, const CloneMap& map,
                     const std::tuple<std::pair<const char*, M R::*>...>& members) {
        std::apply(
            [&](const auto&... m) {
                ((FieldTraits<std::remove_reference_t<decltype(to.*(m.second))>>::copy(
                     from.*(m.second), to.*(m.second), map)),
                 ...);
            },
            members);
    }
};

const auto kEffectorMembers = std::make_tuple(
    std::pair{"target", &ik::Effector::target}, std::pair{"bone", &ik::Effector::bone},
    std::pair{"positionWeight", &ik::Effector::positionWeight},
    std::pair{"rotationWeight", &ik::Effector::rotationWeight});

const auto kBendConstraintMembers = std::make_tuple(
    std::pair{"bendGoal", &ik::BendConstraint::bendGoal},
    std::pair{"bone", &ik::BendConstraint::bone}, std::pair{"weight", &ik::BendConstraint::weight});

}  // namespace

template <>
struct FieldTraits<ik::Effector> {
    using Traits = RecordTraits<ik::Effector, Ref<Object>, Ref<Object>, float, float>;
    static Result<void> read(ik::Effector& out, const nlohmann::json& v, LoadContext& context) {
        return Traits::read(out, v, context, "an effector", kEffectorMembers);
    }
    static void copy(const ik::Effector& from, ik::Effector& to, const CloneMap& map) {
        Traits::copy(from, to, map, kEffectorMembers);
    }
};

template <>
struct FieldTraits<ik::BendConstraint> {
    using Traits = RecordTraits<ik::BendConstraint, Ref<Object>, Ref<Object>, float>;
    static Result<void> read(ik::BendConstraint& out, const nlohmann::json& v,
                             LoadContext& context) {
        return Traits::read(out, v, context, "a bend constraint", kBendConstraintMembers);
    }
    static void copy(const ik::BendConstraint& from, ik::BendConstraint& to, const CloneMap& map) {
        Traits::copy(from, to, map, kBendConstraintMembers);
    }
};

namespace ik {

void registerIkComponents() {
    auto& registry = ComponentRegistry::global();
    registry.add<LimbSolver>("LimbSolver")
        .field("upperBone", &LimbSolver::upperBone)
        .field("middleBone", &LimbSolver::middleBone)
        .field("endBone", &LimbSolver::endBone)
        .field("target", &LimbSolver::target)
        .field("bendGoal", &LimbSolver::bendGoal)
        .field("positionWeight", &LimbSolver::positionWeight)
        .field("rotationWeight", &LimbSolver::rotationWeight)
        .field("bendGoalWeight", &LimbSolver::bendGoalWeight);
    registry.add<ChainSolver>("ChainSolver")
        .field("bones", &ChainSolver::bones)
        .field("target", &ChainSolver::target)
        .field("iterations", &ChainSolver::iterations)
        .field("weight", &ChainSolver::weight)
        .field("tolerance", &ChainSolver::tolerance);
    registry.add<LookAtSolver>("LookAtSolver")
        .field("target", &LookAtSolver::target)
        .field("head", &LookAtSolver::head)
        .field("eyes", &LookAtSolver::eyes)
        .field("headWeight", &LookAtSolver::headWeight)
        .field("eyesWeight", &LookAtSolver::eyesWeight)
        .field("clampAngle", &LookAtSolver::clampAngle)
        .field("axis", &LookAtSolver::axis)
        .field("up", &LookAtSolver::up);
    registry.add<BipedSolver>("BipedSolver")
        .field("effectors", &BipedSolver::effectors)
        .field("bendConstraints", &BipedSolver::bendConstraints)
        .field("iterations", &BipedSolver::iterations);
    registry.add<HingeLimit>("HingeLimit")
        .field<Vec3>("axis", &HingeLimit::axis)
        .field("minAngle", &HingeLimit::minAngle)
        .field("maxAngle", &HingeLimit::maxAngle);
    registry.add<SwingTwistLimit>("SwingTwistLimit")
        .field<Vec3>("axis", &SwingTwistLimit::axis)
        .field("swingLimit", &SwingTwistLimit::swingLimit)
        .field("twistLimit", &SwingTwistLimit::twistLimit);
}

}  // namespace ik
}  // namespace pel
