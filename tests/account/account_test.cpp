#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/account/cs_save_data.h"
#include "app/account/cs_user_account_info.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"

namespace pel::testing {

using namespace pel::app;
namespace {

namespace fs = std::filesystem;

constexpr const char* kInputMistake = "email  password が上記以外（ログイン失敗 非ユーザー）";
constexpr const char* kInputNothing =
    "email、password いずれかが取得できない（ログイン失敗 パラメータエラー）";
constexpr const char* kSuccess = "ユーザ情報取得成功";

class AccountTest : public ContentTest {
protected:
    // The world's connections go first, so the servers need not wait for them to close.
    void TearDown() override { world.reset(); }

    // The common bundle with an account-address list naming `url`, then both singletons.
    void startAccount(const std::string& url) {
        initialize();
        replaceLoadedBundle(
            *world, makeBundle("_sys_common", {{"Pelmoras - UserDataURL", addressList(url)}}));
        CsSaveData::of(*world).Initialize();
        CsUserAccountInfo::of(*world).Initialize();
    }

    // Every file under the test folder holds none of these bytes.
    void expectNoFileHolds(const std::string& secret) {
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
        }
    }

    void expectLogHoldsNone(const LogCapture& log, const std::vector<std::string>& secrets) {
        for (const auto& line : log.lines()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
            }
        }
    }

    ShopServer shop;
    // A shop that misbehaves on request and records what it was sent.
    TestHttpsServer stub;
};

TEST_F(AccountTest, DemoSignInKeepsTheAnswerAndTheSavedSignInSurvivesARestart) {
    const Credentials demo = demoAccount();
    startAccount(shop.accountUrl());
    EXPECT_EQ(CsUserAccountInfo::of(*world).Url(), shop.accountUrl()) << "carriage return trimmed";
    EXPECT_FALSE(CsSaveData::of(*world).IsLogin());
    LogCapture log;

    EXPECT_EQ(signIn(*world, demo), CsUserAccountInfo::kProgressComplete);
    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success());
    std::optional<UserInfo> info = CsUserAccountInfo::of(*world).GetUserInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->result, 1);
    EXPECT_EQ(info->user.nickname, "デモ ユーザー");
    EXPECT_EQ(info->user.birthday, "2000-04-01");
    // Every owned copy comes back in the seed's order, a second copy with its own lot number.
    const std::vector<OwnedItem> owned = demoItems();
    ASSERT_GE(owned.size(), 2u);
    ASSERT_EQ(info->item.size(), owned.size());
    for (std::size_t i = 0; i < owned.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info->item[i].id, owned[i].id);
        EXPECT_EQ(info->item[i].lot_number, owned[i].lotNumber);
    }
    const std::vector<std::int32_t> voices = seededVoices(0);
    ASSERT_GE(voices.size(), 2u);
    ASSERT_EQ(info->voice.size(), voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i) {
        EXPECT_EQ(info->voice[i].id, voices[i]);
    }
    EXPECT_TRUE(log.contains(kSuccess));

    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, demo.email, demo.password));
    EXPECT_EQ(platform().settings().getInt("mLoginFlg"), 1);
    EXPECT_EQ(platform().settings().getString("mLoginID"), demo.email);
    EXPECT_EQ(platform().credentials().get("mLoginPass"), demo.password);
    expectLogHoldsNone(log, {demo.email, demo.password, "デモ", "PLM-", "2000-04-01"});

    world.reset();
    expectNoFileHolds(demo.password);
    startWorld();
    CsSaveData::of(*world).Initialize();
    EXPECT_TRUE(CsSaveData::of(*world).IsLogin());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginID(), demo.email);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), demo.password);
}

// The sample figures' owned voice sets belong to the groups 1 to 3: the demo account owns
// them, the guest owns the same figures and none of those groups.
TEST_F(AccountTest, TheDemoAccountOwnsTheSampleVoiceGroupsAndTheGuestNone) {
    startAccount(shop.accountUrl());
    const auto ownedGroups = [&](const Credentials& who) {
        std::vector<std::int32_t> groups;
        EXPECT_EQ(signIn(*world, who), CsUserAccountInfo::kProgressComplete);
        EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success()) << who.email;
        if (auto info = CsUserAccountInfo::of(*world).GetUserInfo()) {
            for (const UserVoiceData& voice : info->voice) {
                groups.push_back(voice.id);
            }
        }
        return groups;
    };
    EXPECT_EQ(ownedGroups(seededCredentials(0)), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(ownedGroups(seededCredentials(1)), (std::vector<std::int32_t>{5}));
}

TEST_F(AccountTest, TheStandInGetsTheFieldsDecodedAndRejectsWithTheKnownTexts) {
    startAccount(shop.accountUrl());
    LogCapture log;

    // The collector's address and password only match when they arrive exactly.
    EXPECT_EQ(signIn(*world, kCollector), CsUserAccountInfo::kProgressComplete);
    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success());
    EXPECT_EQ(CsUserAccountInfo::of(*world).GetUserInfo()->user.nickname, "コレクター");

    EXPECT_EQ(signIn(*world, {kCollector.email, kCollector.password + "x"}),
              CsUserAccountInfo::kProgressComplete);
    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Failed_InputMistake());
    EXPECT_FALSE(CsUserAccountInfo::of(*world).AccessResult_Success());
    EXPECT_EQ(CsUserAccountInfo::of(*world).GetUserInfo()->result, -1);
    EXPECT_TRUE(log.contains(kInputMistake));

    EXPECT_EQ(signIn(*world, {kCollector.email, ""}), CsUserAccountInfo::kProgressComplete);
    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Failed_InputNothing());
    EXPECT_TRUE(log.contains(kInputNothing));
    expectLogHoldsNone(log, {kCollector.email, kCollector.password, "コレクター", "LOT-"});
}

// Answers of a shop that misbehaves, served by a test server that records what it was sent.
struct AnswerCase {
    const char* what;
    int status;
    std::string body;
    bool stall;
    std::int32_t progress;
    std::int32_t result;
    const char* logged;
};

TEST_F(AccountTest, AnswersEndInTheirStateAndNeverTouchTheSavedData) {
    const AnswerCase cases[] = {
        {"success without item or voice", 200, R"({"result": 1, "user": {"nickname": "n"}})", false,
         CsUserAccountInfo::kProgressComplete, 1, kSuccess},
        {"result -1", 200, R"({"result": -1})", false, CsUserAccountInfo::kProgressComplete, -1,
         kInputMistake},
        {"result -2", 200, R"({"result": -2})", false, CsUserAccountInfo::kProgressComplete, -2,
         kInputNothing},
        {"an HTML page", 200, "<html><body>maintenance</body></html>", false,
         CsUserAccountInfo::kProgressError, 0, "unreadable"},
        {"a JSON array", 200, "[1, 2]", false, CsUserAccountInfo::kProgressError, 0, "unreadable"},
        {"result as text", 200, R"({"result": "1"})", false, CsUserAccountInfo::kProgressError, 0,
         "unreadable"},
        {"item number out of range", 200, R"({"result": 1, "item": [{"id": 4294967297}]})", false,
         CsUserAccountInfo::kProgressError, 0, "unreadable"},
        {"server error", 500, R"({"result": 1})", false, CsUserAccountInfo::kProgressError, 0,
         "500"},
        {"no answer within the time-out", 200, R"({"result": 1})", true,
         CsUserAccountInfo::kProgressError, 0, "mProgress == 0xffff"},
    };
    const AnswerCase* current = nullptr;
    stub.post(server::kAccountCheckPath,
              [this, &current](const httplib::Request&, httplib::Response& response) {
                  // Far longer than the time-out; the server's stop ends the wait, after the
                  // cases are gone.
                  if (current->stall && !stub.delay(std::chrono::seconds(12))) {
                      return;
                  }
                  response.status = current->status;
                  response.set_content(current->body, "application/json");
              });
    ASSERT_TRUE(stub.start());
    startAccount(stub.url(server::kAccountCheckPath));
    // The real time-out is 10 seconds; the stalled answer must not hold the test that long.
    CsUserAccountInfo::of(*world).SetTimeoutSeconds(0.5);
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, "saved@pelmoras.test", "saved-secret"));

    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        LogCapture log;
        EXPECT_EQ(signIn(*world, kCollector), c.progress);
        EXPECT_TRUE(log.contains(c.logged));
        std::optional<UserInfo> info = CsUserAccountInfo::of(*world).GetUserInfo();
        EXPECT_EQ(info.has_value(), c.progress == CsUserAccountInfo::kProgressComplete);
        if (info) {
            EXPECT_EQ(info->result, c.result);
            EXPECT_TRUE(info->item.empty());
            EXPECT_TRUE(info->voice.empty());
        }
        EXPECT_EQ(CsUserAccountInfo::of(*world).AccessResult_Success(), c.result == 1);
        expectLogHoldsNone(log, {kCollector.email, kCollector.password, c.body});

        CsSaveData::of(*world).Load();
        EXPECT_TRUE(CsSaveData::of(*world).IsLogin());
        EXPECT_EQ(CsSaveData::of(*world).GetLoginID(), "saved@pelmoras.test");
        EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), "saved-secret");
    }

    const auto received = stub.received();
    ASSERT_EQ(received.size(), std::size(cases));
    for (const auto& request : received) {
        EXPECT_EQ(request.params.size(), 2u);
        EXPECT_EQ(request.params.find("email")->second, kCollector.email);
        EXPECT_EQ(request.params.find("password")->second, kCollector.password);
        EXPECT_EQ(request.headers.find("Content-Type")->second,
                  "application/x-www-form-urlencoded");
    }
}

TEST_F(AccountTest, ASecondCheckIsRefusedWhileOneRuns) {
    stub.post(server::kAccountCheckPath, [this](const httplib::Request&, httplib::Response& r) {
        stub.hold();
        r.set_content(R"({"result": 1})", "application/json");
    });
    ASSERT_TRUE(stub.start());
    startAccount(stub.url(server::kAccountCheckPath));
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessStand());

    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessUserAccount("a@pelmoras.test", "one"));
    EXPECT_TRUE(CsUserAccountInfo::of(*world).IsProgessAccess());
    world->runFrames(3);
    EXPECT_FALSE(CsUserAccountInfo::of(*world).AccessUserAccount("b@pelmoras.test", "two"));
    EXPECT_FALSE(CsUserAccountInfo::of(*world).GetUserInfo());
    stub.releaseHeld();
    world->runUntil([this] { return !CsUserAccountInfo::of(*world).IsProgessAccess(); }, 20.0f);
    EXPECT_TRUE(CsUserAccountInfo::of(*world).AccessResult_Success());
    ASSERT_EQ(stub.received().size(), 1u);
    EXPECT_EQ(stub.received()[0].params.find("email")->second, "a@pelmoras.test");
}

struct AddressCase {
    const char* what;
    std::optional<std::string> list;  // none: the common bundle has no address list
    std::string expected;             // empty: the built-in address
    const char* warning;
};

TEST_F(AccountTest, OnlyAnHttpsAddressOnTheSecondLineReplacesTheBuiltInOne) {
    const std::string kBuiltIn(CsUserAccountInfo::kBuiltInUrl);
    const AddressCase cases[] = {
        {"CRLF lines", "URL,COMMENT\r\nhttps://shop.test/pelmoras/app/chkUser.php,c\r\n",
         "https://shop.test/pelmoras/app/chkUser.php", nullptr},
        {"LF lines, one column", "URL\nhttps://shop.test/a.php\nhttps://other.test/b.php\n",
         "https://shop.test/a.php", nullptr},
        {"plain http", "URL,COMMENT\nhttp://shop.test/pelmoras/app/chkUser.php,c\n", kBuiltIn,
         "not an https address"},
        {"another scheme", "URL,COMMENT\nfile:///etc/passwd,c\n", kBuiltIn, "not an https address"},
        {"empty address", "URL,COMMENT\n,c\n", kBuiltIn, "not an https address"},
        {"header only", "URL,COMMENT\r\n", kBuiltIn, "no address line"},
        {"empty text", "", kBuiltIn, "no address line"},
        {"no list", std::nullopt, kBuiltIn, "not found"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.what);
        startWorld();
        initialize();
        std::map<std::string, std::string> texts = {{"Other", "x"}};
        if (c.list) {
            texts["Pelmoras - UserDataURL"] = *c.list;
        }
        replaceLoadedBundle(*world, makeBundle("_sys_common", texts));
        LogCapture log;
        CsUserAccountInfo::of(*world).Initialize();
        EXPECT_EQ(CsUserAccountInfo::of(*world).Url(), c.expected);
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
        // Only the first initialisation reads the list.
        replaceLoadedBundle(*world,
                            makeBundle("_sys_common", {{"Pelmoras - UserDataURL",
                                                        "URL\nhttps://later.test/chkUser.php\n"}}));
        CsUserAccountInfo::of(*world).Initialize();
        EXPECT_EQ(CsUserAccountInfo::of(*world).Url(), c.expected);
        EXPECT_EQ(world->roots().size(), 2u) << "AssetBundleManager and CsUserAccountInfo";
    }
}

TEST_F(AccountTest, SigningOutKeepsTheAddressAndDeletesTheSecret) {
    initialize();
    CsSaveData::of(*world).Initialize();
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(1, "a@pelmoras.test", "secret"));
    ASSERT_TRUE(CsSaveData::of(*world).SaveLoginInfo(0, "a@pelmoras.test", ""));
    EXPECT_FALSE(CsSaveData::of(*world).IsLogin());
    EXPECT_EQ(platform().credentials().get("mLoginPass"), std::nullopt);
    EXPECT_EQ(platform().settings().getInt("mLoginFlg", 7), 0);

    startWorld();
    CsSaveData::of(*world).Initialize();
    EXPECT_FALSE(CsSaveData::of(*world).IsLogin());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginFlg(), 0);
    EXPECT_EQ(CsSaveData::of(*world).GetLoginID(), "a@pelmoras.test");
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), "");
    ASSERT_NE(world->findObject("CsSaveData"), nullptr);
    EXPECT_NE(world->findObject("CsSaveData")->getComponent<CsSaveData::Instance>(), nullptr);
}

TEST_F(AccountTest, NothingSavedReadsAsSignedOut) {
    CsSaveData::of(*world).Initialize();
    EXPECT_FALSE(CsSaveData::of(*world).IsLogin());
    EXPECT_EQ(CsSaveData::of(*world).GetLoginID(), "");
    EXPECT_EQ(CsSaveData::of(*world).GetLoginPass(), "");
    EXPECT_FALSE(CsUserAccountInfo::of(*world).GetUserInfo());
    EXPECT_FALSE(CsUserAccountInfo::of(*world).AccessResult_Success());
    EXPECT_FALSE(CsUserAccountInfo::of(*world).AccessUserAccount("a@pelmoras.test", "p"))
        << "no check before Initialize";
}

}  // namespace
}  // namespace pel::testing
