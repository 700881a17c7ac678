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

bool isHttpsAddress(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    return address.size() > kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), address.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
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

}  // namespace

CsUserAccountInfo::CsUserAccountInfo(World& world)
    : mWorld(world), mBundles(AssetBundleManager::of(world)) {}

// The address of the list's second line, when it is one the password may be sent to.
void CsUserAccountInfo::takeAddressFromList() {
    std::optional<LoadedAsset> list =
        mBundles.GetAsset(kAddressListBundle, kAddressListAsset, pel::assets::AssetKind::Text);
    if (!list) {
        pel::log::warning("{} not found; the built-in account address stays", kAddressListAsset);
        return;
    }
    std::vector<std::string_view> lines = csv_text::splitLines(list->data.text());
    if (lines.size() < 2) {
        pel::log::warning("{} has no address line; the built-in account address stays",
                          kAddressListAsset);
        return;
    }
    std::string_view address = csv_text::trim(csv_text::splitFields(lines[1])[URL]);
    if (!isHttpsAddress(address)) {
        pel::log::warning("{}: the account address is not an https address; the built-in one stays",
                          kAddressListAsset);
        return;
    }
    mUrl = address;
}

// Neither the credentials nor the answer are logged: only the state, the result code and the
// transport's error text.
Routine CsUserAccountInfo::checkRoutine() {
    if (mProgress != kProgressStand) {
        co_return;
    }
    mProgress = kProgressAccess;
    pel::web::WebRequest request = mWorld.service<pel::Platform>().web().postForm(
        mUrl, {{"email", mEmail}, {"password", mPass.view()}},
        pel::web::RequestOptions{.timeoutSeconds = mTimeoutSeconds,
                                 .maxBodyBytes = kMaxAnswerBytes});
    // The request holds its own guarded body: this copy is no longer needed.
    mPass = {};
    co_await pel::WaitUntil([&request] { return request.isDone(); });
    if (!request.succeeded()) {
        mProgress = kProgressError;
        pel::log::error("mProgress == 0xffff");
        pel::log::error("{}", request.error().empty() ? "request cancelled" : request.error());
        co_return;
    }
    pel::Result<UserInfo> answer = pel::json::parseRecord<UserInfo>(request.body());
    // An answer that cannot be read is no answer: nothing of it is kept or guessed.
    request = {};
    if (!answer) {
        mProgress = kProgressError;
        pel::log::error("mProgress == 0xffff");
        pel::log::error("the account check answer is unreadable");
        co_return;
    }
    mData = std::move(*answer);
    mProgress = kProgressComplete;
    logResult(mData->result);
}

bool CsUserAccountInfo::completeWithResult(std::int32_t result) const {
    return mProgress == kProgressComplete && mData && mData->result == result;
}

void CsUserAccountInfo::Initialize() {
    if (mInstance.make(mWorld, "CsUserAccountInfo")) {
        takeAddressFromList();
    }
}

bool CsUserAccountInfo::AccessUserAccount(std::string strEmail, pel::Secret strPass) {
    if (mProgress == kProgressAccess) {
        return false;
    }
    if (mInstance.get() == nullptr) {
        pel::log::warning("CsUserAccountInfo has not been initialized");
        return false;
    }
    mProgress = kProgressStand;
    mEmail = std::move(strEmail);
    mPass = std::move(strPass);
    mInstance.start(checkRoutine());
    return true;
}

std::optional<UserInfo> CsUserAccountInfo::GetUserInfo() const {
    if (mProgress != kProgressComplete) {
        return std::nullopt;
    }
    return mData;
}

}  // namespace pel::app
