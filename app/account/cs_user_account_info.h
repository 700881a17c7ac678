#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/user_info.h"
#include "engine/core/component.h"

namespace pel {
class World;
}

namespace pel::app {

// The account check: sends the user's address and password to the shop server and keeps its
// answer for the rest of the run. Its state is one per world; the check runs on the kept
// object "CsUserAccountInfo".
class CsUserAccountInfo : public pel::Component {
public:
    // Columns of the account-address list "Pelmoras - UserDataURL".
    enum eCSV : int {
        URL = 0,
        COMMENT,
        _KIND,
    };
    static constexpr std::int32_t kProgressStand = 0;
    static constexpr std::int32_t kProgressAccess = 1;
    static constexpr std::int32_t kProgressComplete = 2;
    static constexpr std::int32_t kProgressError = 0xffff;

    static constexpr std::string_view kAddressListBundle = "_sys_common";
    static constexpr std::string_view kAddressListAsset = "Pelmoras - UserDataURL";
    // The local shop stand-in (pelmoras-server) on the port the build gives it; content
    // replaces it with its address list.
    static constexpr std::string_view kBuiltInUrl = PELMORAS_LOCAL_SHOP "/pelmoras/app/chkUser.php";
    static constexpr double kDefaultTimeoutSeconds = 10.0;

    // Once per world: makes the kept object and takes the account address from the address
    // list of the loaded common bundle (second line, first field; https only).
    static void Initialize(pel::World& world);
    // False while a check runs; otherwise starts a check with these credentials.
    static bool AccessUserAccount(pel::World& world, std::string strEmail, std::string strPass);

    static bool IsProgessStand(pel::World& world);
    static bool IsProgessAccess(pel::World& world);
    static bool IsProgessComplete(pel::World& world);
    static bool IsProgessError(pel::World& world);
    static std::int32_t Progress(pel::World& world);

    static bool AccessResult_Success(pel::World& world);
    static bool AccessResult_Failed_InputMistake(pel::World& world);
    static bool AccessResult_Failed_InputNothing(pel::World& world);

    // The last answer, while the check is complete.
    static std::optional<UserInfo> GetUserInfo(pel::World& world);

    static const std::string& Url(pel::World& world);
    // The whole request, connection included, may take this long before it counts as a
    // network failure.
    static void SetTimeoutSeconds(pel::World& world, double seconds);
};

}  // namespace pel::app
