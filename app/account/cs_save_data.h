#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/component.h"

namespace pel {
class World;
}

namespace pel::app {

// The saved sign-in: whether the user is signed in and with which address and password, so
// that the next start signs in again. The flag and the address are settings; the password
// lives only in the credential store. Its state is one per world, on the kept object
// "CsSaveData".
class CsSaveData : public pel::Component {
public:
    static constexpr std::string_view kLoginFlgKey = "mLoginFlg";
    static constexpr std::string_view kLoginIDKey = "mLoginID";
    static constexpr std::string_view kLoginPassName = "mLoginPass";

    // Once per world: makes the kept object and loads the saved values.
    static void Initialize(pel::World& world);
    static void Load(pel::World& world);
    // Writes the three values; false (with a warning) when one of them could not be written.
    static bool Save(pel::World& world);
    static bool SaveLoginInfo(pel::World& world, std::int32_t loginFlg, std::string strLoginID,
                              std::string strLoginPass);
    static bool IsLogin(pel::World& world);

    static std::int32_t GetLoginFlg(pel::World& world);
    static const std::string& GetLoginID(pel::World& world);
    static const std::string& GetLoginPass(pel::World& world);
};

}  // namespace pel::app
