#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/kept_instance.h"
#include "engine/core/world.h"
#include "engine/secret/secret.h"

namespace pel {
class Platform;
}

namespace pel::app {

// The saved sign-in of a world: whether the user is signed in and with which address and
// password, so that the next start signs in again. The flag and the address are settings; the
// password lives only in the credential store, and in memory only as a guarded secret. Its kept
// object is "CsSaveData".
class CsSaveData {
public:
    static constexpr std::string_view kLoginFlgKey = "mLoginFlg";
    static constexpr std::string_view kLoginIDKey = "mLoginID";
    static constexpr std::string_view kLoginPassName = "mLoginPass";
    using Instance = pel::KeptComponent<CsSaveData>;

    explicit CsSaveData(pel::World& world);
    static CsSaveData& of(pel::World& world) { return world.service<CsSaveData>(); }

    // Once per world: makes the kept object and loads the saved values.
    void Initialize();
    void Load();
    // Writes the three values; false (with a warning) when one of them could not be written.
    bool Save();
    bool SaveLoginInfo(std::int32_t loginFlg, std::string strLoginID, pel::Secret strLoginPass);
    bool IsLogin() const { return mLoginFlg == 1; }

    std::int32_t GetLoginFlg() const { return mLoginFlg; }
    const std::string& GetLoginID() const { return mLoginID; }
    const pel::Secret& GetLoginPass() const { return mLoginPass; }

private:
    pel::World& mWorld;
    pel::Platform& mPlatform;
    std::int32_t mLoginFlg = 0;
    std::string mLoginID;
    pel::Secret mLoginPass;
    pel::KeptInstance<CsSaveData> mInstance;
};

}  // namespace pel::app
