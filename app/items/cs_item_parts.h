#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/math/math.h"

namespace pel {

// A fixed number of flags, written in content as a list of booleans (a shorter list leaves
// the rest false).
template <std::size_t N>
struct FieldTraits<std::array<bool, N>> : PlainCopy<std::array<bool, N>> {
    static Result<void> read(std::array<bool, N>& out, const nlohmann::json& v,
                             LoadContext& context) {
        if (!detail::isArray(v) || detail::arraySize(v) > N) {
            return Error{"expected a list of at most " + std::to_string(N) + " flags"};
        }
        out.fill(false);
        for (std::size_t i = 0; i < detail::arraySize(v); ++i) {
            if (auto r = FieldTraits<bool>::read(out[i], detail::arrayElement(v, i), context); !r) {
                return r;
            }
        }
        return {};
    }
};

}  // namespace pel

namespace pel::app {

// The body parts an item can be fitted to; the index is the equipment category of a figure's
// equipment guides.
class CsItemEquipPartsFlg : public pel::Component {
public:
    static constexpr std::size_t cPartsCount = 17;
    static constexpr std::array<std::string_view, cPartsCount> mStrParts = {
        "Head",  "Face",  "Ear",     "Neck",  "Shoulder", "UpperArm", "Forearm", "Hand", "Breast",
        "Belly", "Waist", "Fingers", "Thigh", "Leg",      "Foot",     "Toe",     "Other"};

    // False (with a warning) for a part number outside the table.
    bool isEquipEnable(int parts) const;

    std::array<bool, cPartsCount> mFlg{};
    bool mMoto = false;
    bool mEnable = false;
};

// One entry of the 3D menu.
class CsUI3DModelInfo : public pel::Component {
public:
    bool Marvek() const { return m_marvek; }
    void SetMarvek(bool marvek) { m_marvek = marvek; }
    pel::Object* ModelObject() const { return m_modelObject.get(); }
    void SetModelObject(pel::Object* object) { m_modelObject = pel::Ref<pel::Object>(object); }
    pel::Object* BoxObject() const { return m_boxObject.get(); }
    void SetBoxObject(pel::Object* object) { m_boxObject = pel::Ref<pel::Object>(object); }
    // 0.2 in front of the box object, remembered; without a box the remembered point.
    pel::Vec3 AppearPos();
    void SetAppearPos(pel::Vec3 position) { m_appearPos = position; }

    std::string ModelName = "Dummy";
    std::string ModelPath = "Dummy";
    pel::Vec3 PlayerHoldPos{0};

private:
    bool m_marvek = false;
    pel::Ref<pel::Object> m_modelObject;
    pel::Ref<pel::Object> m_boxObject;
    pel::Vec3 m_appearPos{0};
};

}  // namespace pel::app
