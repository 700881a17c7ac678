#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/user_info.h"
#include "app/content/asset_bundle_manager.h"
#include "engine/core/kept_instance.h"
#include "engine/core/world.h"
#include "engine/secret/secret.h"

namespace pel::app {

// The account check of a world: sends the user's address and password to the shop server and
// keeps its answer for the rest of the run. The check runs on the kept object
// "CsUserAccountInfo".
class CsUserAccountInfo {
public:
    // Columns of the account-address list "Pelmoras - UserDataURL".
    enum eCSV : int {
        URL = 0,
        COMMENT,
        _KIND,
    };
    // Values of mProgress, which the title polls through the IsProgess tests.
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
    using Instance = pel::KeptComponent<CsUserAccountInfo>;

    explicit CsUserAccountInfo(pel::World& world);
    static CsUserAccountInfo& of(pel::World& world) { return world.service<CsUserAccountInfo>(); }

    // Once per world: makes the kept object and takes the account address from the address
    // list of the loaded common bundle (second line, first field; https only).
    void Initialize();
    // False while a check runs; otherwise starts a check with these credentials. The password
    // is kept only until the check ends.
    bool AccessUserAccount(std::string strEmail, pel::Secret strPass);

    bool IsProgessStand() const { return mProgress == kProgressStand; }
    bool IsProgessAccess() const { return mProgress == kProgressAccess; }
    bool IsProgessComplete() const { return mProgress == kProgressComplete; }
    bool IsProgessError() const { return mProgress == kProgressError; }
    std::int32_t Progress() const { return mProgress; }

    bool AccessResult_Success() const { return completeWithResult(1); }
    bool AccessResult_Failed_InputMistake() const { return completeWithResult(-1); }
    bool AccessResult_Failed_InputNothing() const { return completeWithResult(-2); }

    // The last answer, while the check is complete.
    std::optional<UserInfo> GetUserInfo() const;

    const std::string& Url() const { return mUrl; }
    // The whole request, connection included, may take this long before it counts as a
    // network failure.
    void SetTimeoutSeconds(double seconds) { mTimeoutSeconds = seconds; }

private:
    pel::Routine checkRoutine();
    void takeAddressFromList();
    bool completeWithResult(std::int32_t result) const;

    pel::World& mWorld;
    AssetBundleManager& mBundles;
    std::optional<UserInfo> mData;
    std::string mUrl{kBuiltInUrl};
    pel::KeptInstance<CsUserAccountInfo> mInstance;
    std::string mEmail;
    pel::Secret mPass;
    std::int32_t mProgress = kProgressStand;
    double mTimeoutSeconds = kDefaultTimeoutSeconds;
};

}  // namespace pel::app
