#include "app/account/cs_save_data.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"

using pel::World;

namespace pel::app {

namespace {

struct SaveDataState {
    explicit SaveDataState(World&) {}

    std::int32_t mLoginFlg = 0;
    std::string mLoginID;
    std::string mLoginPass;
    pel::Ref<CsSaveData> mInstance;
    bool mInitialized = false;
};

SaveDataState& stateOf(World& world) {
    return world.service<SaveDataState>();
}

bool reportWrite(const pel::Result<void>& written, std::string_view name) {
    if (!written) {
        // The name only: the values are personal.
        pel::log::warning("saved sign-in: {} not written: {}", name, written.error().message);
        return false;
    }
    return true;
}

}  // namespace

void CsSaveData::Initialize(World& world) {
    SaveDataState& state = stateOf(world);
    if (state.mInitialized) {
        return;
    }
    state.mInstance = world.createKeptComponent<CsSaveData>("CsSaveData");
    state.mInitialized = true;
    Load(world);
}

void CsSaveData::Load(World& world) {
    SaveDataState& state = stateOf(world);
    pel::Platform& platform = world.service<pel::Platform>();
    state.mLoginFlg = platform.settings().getInt(kLoginFlgKey, 0);
    state.mLoginID = platform.settings().getString(kLoginIDKey, "");
    state.mLoginPass = platform.credentials().get(kLoginPassName).value_or("");
}

bool CsSaveData::Save(World& world) {
    SaveDataState& state = stateOf(world);
    pel::Platform& platform = world.service<pel::Platform>();
    pel::SettingsStore& settings = platform.settings();
    pel::CredentialStore& credentials = platform.credentials();
    bool saved = true;
    // Signing out clears the flag first and signing in sets it last (only once the address and
    // password are written), so the stored flag is never set beside credentials that are not.
    if (state.mLoginFlg != 1) {
        saved = reportWrite(settings.setInt(kLoginFlgKey, state.mLoginFlg), kLoginFlgKey) && saved;
    }
    saved = reportWrite(settings.setString(kLoginIDKey, state.mLoginID), kLoginIDKey) && saved;
    // No password is kept as an empty secret: there is none to keep.
    saved =
        reportWrite(state.mLoginPass.empty() ? credentials.remove(kLoginPassName)
                                             : credentials.put(kLoginPassName, state.mLoginPass),
                    kLoginPassName) &&
        saved;
    if (state.mLoginFlg == 1 && saved) {
        saved = reportWrite(settings.setInt(kLoginFlgKey, state.mLoginFlg), kLoginFlgKey);
    }
    return saved;
}

bool CsSaveData::SaveLoginInfo(World& world, std::int32_t loginFlg, std::string strLoginID,
                               std::string strLoginPass) {
    SaveDataState& state = stateOf(world);
    state.mLoginFlg = loginFlg;
    state.mLoginID = std::move(strLoginID);
    state.mLoginPass = std::move(strLoginPass);
    return Save(world);
}

bool CsSaveData::IsLogin(World& world) {
    return stateOf(world).mLoginFlg == 1;
}

std::int32_t CsSaveData::GetLoginFlg(World& world) {
    return stateOf(world).mLoginFlg;
}

const std::string& CsSaveData::GetLoginID(World& world) {
    return stateOf(world).mLoginID;
}

const std::string& CsSaveData::GetLoginPass(World& world) {
    return stateOf(world).mLoginPass;
}

}  // namespace pel::app
