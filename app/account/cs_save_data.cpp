#include "app/account/cs_save_data.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"

using pel::World;

namespace pel::app {

namespace {

bool reportWrite(const pel::Result<void>& written, std::string_view name) {
    if (!written) {
        // The name only: the values are personal.
        pel::log::warning("saved sign-in: {} not written: {}", name, written.error().message);
        return false;
    }
    return true;
}

}  // namespace

CsSaveData::CsSaveData(World& world) : mWorld(world), mPlatform(world.service<pel::Platform>()) {}

void CsSaveData::Initialize() {
    if (mInstance.make(mWorld, "CsSaveData")) {
        Load();
    }
}

void CsSaveData::Load() {
    mLoginFlg = mPlatform.settings().getInt(kLoginFlgKey, 0);
    mLoginID = mPlatform.settings().getString(kLoginIDKey, "");
    mLoginPass = mPlatform.credentials().get(kLoginPassName).value_or(pel::Secret());
}

bool CsSaveData::Save() {
    pel::SettingsStore& settings = mPlatform.settings();
    pel::CredentialStore& credentials = mPlatform.credentials();
    bool saved = true;
    // Signing out clears the flag first and signing in sets it last (only once the address and
    // password are written), so the stored flag is never set beside credentials that are not.
    if (mLoginFlg != 1) {
        saved = reportWrite(settings.setInt(kLoginFlgKey, mLoginFlg), kLoginFlgKey) && saved;
    }
    saved = reportWrite(settings.setString(kLoginIDKey, mLoginID), kLoginIDKey) && saved;
    // No password is kept as an empty secret: there is none to keep.
    saved = reportWrite(mLoginPass.empty() ? credentials.remove(kLoginPassName)
                                           : credentials.put(kLoginPassName, mLoginPass.view()),
                        kLoginPassName) &&
            saved;
    if (mLoginFlg == 1 && saved) {
        saved = reportWrite(settings.setInt(kLoginFlgKey, mLoginFlg), kLoginFlgKey);
    }
    return saved;
}

bool CsSaveData::SaveLoginInfo(std::int32_t loginFlg, std::string strLoginID,
                               pel::Secret strLoginPass) {
    mLoginFlg = loginFlg;
    mLoginID = std::move(strLoginID);
    mLoginPass = std::move(strLoginPass);
    return Save();
}

}  // namespace pel::app
