#include "app/account/cs_user_account_info.h"

#include <algorithm>
#include <cctype>

#include "app/content/asset_bundle_manager.h"
#include "app/content/csv_text.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"

using pel::Routine;
using pel::World;

namespace pel::app {

namespace {

struct AccountState {
    explicit AccountState(World&) {}

    std::optional<UserInfo> mData;
    std::string mUrl{CsUserAccountInfo::kBuiltInUrl};
    pel::Ref<CsUserAccountInfo> mInstance;
    bool mInitialized = false;
    std::string mEmail;
    std::string mPass;
    std::int32_t mProgress = CsUserAccountInfo::kProgressStand;
    double mTimeoutSeconds = CsUserAccountInfo::kDefaultTimeoutSeconds;
};

AccountState& stateOf(World& world) {
    return world.service<AccountState>();
}

bool isHttpsAddress(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    return address.size() > kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), address.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// The address of the list's second line, when it is one the password may be sent to.
void takeAddressFromList(World& world, AccountState& state) {
    std::optional<LoadedAsset> list = AssetBundleManager::GetAsset(
        world, CsUserAccountInfo::kAddressListBundle, CsUserAccountInfo::kAddressListAsset,
        pel::assets::AssetKind::Text);
    if (!list) {
        pel::log::warning("{} not found; the built-in account address stays",
                          CsUserAccountInfo::kAddressListAsset);
        return;
    }
    std::vector<std::string_view> lines = csv_text::splitLines(list->data.text());
    if (lines.size() < 2) {
        pel::log::warning("{} has no address line; the built-in account address stays",
                          CsUserAccountInfo::kAddressListAsset);
        return;
    }
    std::string_view address =
        csv_text::trim(csv_text::splitFields(lines[1])[CsUserAccountInfo::URL]);
    if (!isHttpsAddress(address)) {
        pel::log::warning(
            "{}: the account address is not an https address; the built-in one "
            "stays",
            CsUserAccountInfo::kAddressListAsset);
        return;
    }
    state.mUrl = address;
}

void logResult(std::int32_t result) {
    if (result == -2) {
        pel::log::info("email、password いずれかが取得できない（ログイン失敗 パラメータエラー）");
    } else if (result == -1) {
        pel::log::info("email  password が上記以外（ログイン失敗 非ユーザー）");
    } else {
        pel::log::info("ユーザ情報取得成功");
    }
}

// The account answer is one small record.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// Neither the credentials nor the answer are logged: only the state, the result code and the
// transport's error text.
Routine checkRoutine(World& world) {
    AccountState& state = stateOf(world);
    if (state.mProgress != CsUserAccountInfo::kProgressStand) {
        co_return;
    }
    state.mProgress = CsUserAccountInfo::kProgressAccess;
    pel::web::WebRequest request = world.service<pel::Platform>().web().postForm(
        state.mUrl, {{"email", state.mEmail}, {"password", state.mPass}},
        pel::web::RequestOptions{.timeoutSeconds = state.mTimeoutSeconds,
                                 .maxBodyBytes = kMaxAnswerBytes});
    co_await pel::WaitUntil([&request] { return request.isDone(); });
    if (!request.succeeded()) {
        state.mProgress = CsUserAccountInfo::kProgressError;
        pel::log::error("mProgress == 0xffff");
        pel::log::error("{}", request.error().empty() ? "request cancelled" : request.error());
        co_return;
    }
    pel::Result<UserInfo> answer = pel::json::parseRecord<UserInfo>(request.body());
    // An answer that cannot be read is no answer: nothing of it is kept or guessed.
    request = {};
    if (!answer) {
        state.mProgress = CsUserAccountInfo::kProgressError;
        pel::log::error("mProgress == 0xffff");
        pel::log::error("the account check answer is unreadable");
        co_return;
    }
    state.mData = std::move(*answer);
    state.mProgress = CsUserAccountInfo::kProgressComplete;
    logResult(state.mData->result);
}

bool completeWithResult(World& world, std::int32_t result) {
    AccountState& state = stateOf(world);
    return state.mProgress == CsUserAccountInfo::kProgressComplete && state.mData &&
           state.mData->result == result;
}

}  // namespace

void CsUserAccountInfo::Initialize(World& world) {
    AccountState& state = stateOf(world);
    if (state.mInitialized) {
        return;
    }
    state.mInstance = world.createKeptComponent<CsUserAccountInfo>("CsUserAccountInfo");
    state.mInitialized = true;
    takeAddressFromList(world, state);
}

bool CsUserAccountInfo::AccessUserAccount(World& world, std::string strEmail, std::string strPass) {
    AccountState& state = stateOf(world);
    if (state.mProgress == kProgressAccess) {
        return false;
    }
    CsUserAccountInfo* instance = state.mInstance.get();
    if (instance == nullptr) {
        pel::log::warning("CsUserAccountInfo has not been initialized");
        return false;
    }
    state.mProgress = kProgressStand;
    state.mEmail = std::move(strEmail);
    state.mPass = std::move(strPass);
    instance->startRoutine(checkRoutine(world));
    return true;
}

bool CsUserAccountInfo::IsProgessStand(World& world) {
    return stateOf(world).mProgress == kProgressStand;
}

bool CsUserAccountInfo::IsProgessAccess(World& world) {
    return stateOf(world).mProgress == kProgressAccess;
}

bool CsUserAccountInfo::IsProgessComplete(World& world) {
    return stateOf(world).mProgress == kProgressComplete;
}

bool CsUserAccountInfo::IsProgessError(World& world) {
    return stateOf(world).mProgress == kProgressError;
}

std::int32_t CsUserAccountInfo::Progress(World& world) {
    return stateOf(world).mProgress;
}

bool CsUserAccountInfo::AccessResult_Success(World& world) {
    return completeWithResult(world, 1);
}

bool CsUserAccountInfo::AccessResult_Failed_InputMistake(World& world) {
    return completeWithResult(world, -1);
}

bool CsUserAccountInfo::AccessResult_Failed_InputNothing(World& world) {
    return completeWithResult(world, -2);
}

std::optional<UserInfo> CsUserAccountInfo::GetUserInfo(World& world) {
    AccountState& state = stateOf(world);
    if (state.mProgress != kProgressComplete) {
        return std::nullopt;
    }
    return state.mData;
}

const std::string& CsUserAccountInfo::Url(World& world) {
    return stateOf(world).mUrl;
}

void CsUserAccountInfo::SetTimeoutSeconds(World& world, double seconds) {
    stateOf(world).mTimeoutSeconds = seconds;
}

}  // namespace pel::app
