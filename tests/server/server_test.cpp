#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "engine/storage/file_io.h"
#include "tests/server/server_fixture.h"
#include "tests/server/tls_peer.h"
#include "tests/support/temp_dir.h"
#include "tools/server/accounts.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kSystemDir = "/apps/pelmoras/assetbundles_ver1.2.0/android/system/";
constexpr const char* kEmail = "collector@pelmoras.test";
constexpr const char* kPassword = "p@ss w&rd=+%ü";
constexpr const char* kSecret = "outside the content root";

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// One accounts database for the whole suite: hashing passwords is slow on purpose.
class Accounts {
public:
    static const fs::path& database() {
        static Accounts accounts;
        return accounts.mDatabase;
    }

private:
    Accounts() : mDatabase(mDir / "accounts.db") {
        const json seed = {
            {"accounts",
             {{{"email", kEmail},
               {"password", kPassword},
               {"user", {{"sex", 1}, {"nickname", "テスト"}, {"birthday", "1999-12-31"}}},
               {"item",
                {{{"id", 101}, {"lot_number", "L-1"}},
                 {{"id", 101}, {"lot_number", "L-2"}},
                 {{"id", 401}, {"lot_number", "L-3"}}}},
               {"voice", {{{"id", 3}}}}}}}};
        writeFile(mDir / "seed.json", seed.dump());
        auto seeded = server::seedAccounts(mDatabase, mDir / "seed.json");
        EXPECT_TRUE(seeded.ok()) << (seeded ? "" : seeded.error().message);
    }
    TempDir mDir;
    fs::path mDatabase;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = mDir / "root";
        writeFile(mRoot / (std::string(kSystemDir + 1) + "_sys_test"), mBundle);
        writeFile(mRoot / (std::string(kSystemDir + 1) + "_sys_test.manifest"), "CRC: 42\n");
        writeFile(mDir / "secret.txt", kSecret);
        fs::create_directories(mDir / "outside");
        writeFile(mDir / "outside" / "secret.txt", kSecret);
        fs::create_directory_symlink(mDir / "outside", mRoot / "link");

        server::ServerOptions options = serverOptions(mRoot);
        options.accountsDatabase = Accounts::database();
        options.accessLog = mDir / "access.log";
        auto started = server::LocalServer::start(options);
        ASSERT_TRUE(started.ok()) << started.error().message;
        mServer = std::move(started.value());
        mClient = trustingClient(mServer->port());
    }

    void TearDown() override {
        mClient.reset();
        mServer.reset();
    }

    httplib::Result postForm(const std::string& body, const char* path = server::kAccountCheckPath,
                             const char* type = "application/x-www-form-urlencoded") {
        return mClient->Post(path, body, type);
    }

    json accountAnswer(const httplib::Result& result) {
        EXPECT_TRUE(result);
        if (!result) {
            return json();
        }
        EXPECT_EQ(result->status, 200);
        return json::parse(result->body, nullptr, false);
    }

    TempDir mDir;
    fs::path mRoot;
    const std::string mBundle = std::string("PELBNDL\0\x01\x02\xff bundle bytes", 24);
    std::unique_ptr<server::LocalServer> mServer;
    std::unique_ptr<httplib::SSLClient> mClient;
};

TEST_F(ServerTest, ServesBundleAndManifestOverVerifiedHttps) {
    auto bundle = mClient->Get(std::string(kSystemDir) + "_sys_test?t=20240101120000");
    ASSERT_TRUE(bundle) << httplib::to_string(bundle.error());
    EXPECT_EQ(bundle->status, 200);
    EXPECT_EQ(bundle->body, mBundle);
    EXPECT_EQ(bundle->get_header_value("Content-Type"), "application/octet-stream");

    auto manifest = mClient->Get(std::string(kSystemDir) + "_sys_test.manifest");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
    EXPECT_EQ(manifest->body, "CRC: 42\n");
}

TEST_F(ServerTest, ClientsCheckTheServerAgainstTheirAuthority) {
    httplib::SSLClient stranger("127.0.0.1", mServer->port());
    stranger.set_ca_cert_path(TestCertificates::unrelated().caFile.c_str());
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get(std::string(kSystemDir) + "_sys_test"));
}

TEST_F(ServerTest, PathsLeavingTheRootAreRefused) {
    const std::vector<std::string> attacks = {
        "/../secret.txt",
        "/apps/../../secret.txt",
        "/apps/%2e%2e/%2e%2e/secret.txt",
        "/apps/%2E%2E/%2E%2E/secret.txt",
        "/apps%2f..%2f..%2fsecret.txt",
        "/..%5c..%5csecret.txt",
        "/apps\\..\\..\\secret.txt",
        "/secret.txt%00.manifest",
        "/link/secret.txt",
        "/./apps/pelmoras",
    };
    for (const std::string& path : attacks) {
        SCOPED_TRACE(path);
        auto result = mClient->Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
        EXPECT_EQ(result->body.find(kSecret), std::string::npos);
    }
}

TEST_F(ServerTest, PercentEncodingIsDecodedExactlyOnce) {
    // An encoded slash is an ordinary separator once decoded, inside the root.
    auto encoded =
        mClient->Get("/apps%2fpelmoras%2fassetbundles_ver1.2.0/android/system/_sys_test");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->status, 200);
    EXPECT_EQ(encoded->body, mBundle);
    // "%252e%252e" decodes to the literal name "%2e%2e", not to a parent step.
    auto twice = mClient->Get("/apps/%252e%252e/secret.txt");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 404);
}

TEST_F(ServerTest, MissingFilesAndFoldersAre404WithoutListing) {
    for (const std::string& path :
         {std::string(kSystemDir) + "_sys_missing", std::string("/apps/pelmoras/"),
          std::string("/apps/pelmoras"), std::string(kSystemDir), std::string("/")}) {
        SCOPED_TRACE(path);
        auto result = mClient->Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(result->body.find("_sys_test"), std::string::npos);
        EXPECT_EQ(result->body.find("assetbundles"), std::string::npos);
    }
}

TEST_F(ServerTest, AccountCheckAnswersAnOwnerWithProfileItemsAndVoices) {
    const json expected = {
        {"result", 1},
        {"user", {{"sex", 1}, {"nickname", "テスト"}, {"birthday", "1999-12-31"}}},
        {"item",
         {{{"id", 101}, {"lot_number", "L-1"}},
          {{"id", 101}, {"lot_number", "L-2"}},
          {{"id", 401}, {"lot_number", "L-3"}}}},
        {"voice", {{{"id", 3}}}},
    };
    const std::string body = "email=" + httplib::detail::encode_query_param(kEmail) +
                             "&password=" + httplib::detail::encode_query_param(kPassword);
    for (const char* type : {"application/x-www-form-urlencoded",
                             "Application/X-WWW-Form-URLEncoded; charset=UTF-8"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(accountAnswer(postForm(body, server::kAccountCheckPath, type)), expected);
    }
}

TEST_F(ServerTest, AccountCheckRefusals) {
    struct Case {
        const char* name;
        std::string body;
        const char* contentType;
        int result;
    };
    const std::string email = httplib::detail::encode_query_param(kEmail);
    const std::string password = httplib::detail::encode_query_param(kPassword);
    const std::vector<Case> cases = {
        {"wrong password", "email=" + email + "&password=wrong", nullptr, -1},
        {"password in other letter case",
         "email=" + email + "&password=P%40SS+W%26RD%3D%2B%25%C3%BC", nullptr, -1},
        {"unknown address", "email=nobody%40pelmoras.test&password=" + password, nullptr, -1},
        {"address without password", "email=" + email, nullptr, -2},
        {"password without address", "password=" + password, nullptr, -2},
        {"empty password", "email=" + email + "&password=", nullptr, -2},
        {"empty body", "", nullptr, -2},
        {"not a form", json{{"email", kEmail}, {"password", kPassword}}.dump(), "application/json",
         -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = accountAnswer(
            postForm(c.body, server::kAccountCheckPath,
                     c.contentType ? c.contentType : "application/x-www-form-urlencoded"));
        EXPECT_EQ(answer, (json{{"result", c.result}}));
    }
}

TEST_F(ServerTest, CredentialsInTheQueryAreNotAccepted) {
    const std::string path = std::string(server::kAccountCheckPath) +
                             "?email=" + httplib::detail::encode_query_param(kEmail) +
                             "&password=" + httplib::detail::encode_query_param(kPassword);
    EXPECT_EQ(accountAnswer(postForm("", path.c_str())), (json{{"result", -2}}));
}

TEST_F(ServerTest, OversizedBodyIsRefusedAndTheServerGoesOn) {
    const std::string body = "email=" + std::string(20 * 1024, 'a') + "&password=x";
    auto refused = postForm(body);
    // The server may close the connection before the client has sent everything.
    if (refused) {
        EXPECT_EQ(refused->status, 413);
    }
    mClient = trustingClient(mServer->port());
    const json answer = accountAnswer(mClient->Post(
        server::kAccountCheckPath, httplib::Params{{"email", kEmail}, {"password", kPassword}}));
    EXPECT_EQ(answer.value("result", 0), 1);
}

TEST_F(ServerTest, AccessLogHoldsMethodPathAndStatusButNoQueryOrBody) {
    ASSERT_TRUE(mClient->Get(std::string(kSystemDir) + "_sys_test?t=20240101120000"));
    ASSERT_TRUE(mClient->Get("/missing?secret-query-value"));
    ASSERT_TRUE(mClient->Post(server::kAccountCheckPath,
                              httplib::Params{{"email", kEmail}, {"password", kPassword}}));
    mClient.reset();
    mServer->stop();

    const std::string log = readBytes(mDir / "access.log");
    EXPECT_EQ(log, "GET " + std::string(kSystemDir) + "_sys_test 200\n" +
                       "GET /missing 404\n"
                       "POST /pelmoras/app/chkUser.php 200\n");
}

TEST_F(ServerTest, AccountsDatabaseHoldsOnlyPasswordHashes) {
    const std::string bytes = readBytes(Accounts::database());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
    EXPECT_EQ(bytes.find("p@ss"), std::string::npos);
    EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
    EXPECT_NE(bytes.find(kEmail), std::string::npos);
    EXPECT_EQ(fs::status(Accounts::database()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ServerTest, WithoutAccountsTheCheckAddressIsNotServed) {
    mClient.reset();
    mServer.reset();
    auto started = server::LocalServer::start(serverOptions(mRoot));
    ASSERT_TRUE(started.ok()) << started.error().message;
    auto client = trustingClient((*started)->port());
    auto result = client->Post(server::kAccountCheckPath, "email=a&password=b",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

TEST_F(ServerTest, SecondServerCannotTakeABusyPort) {
    server::ServerOptions options = serverOptions(mRoot);
    options.port = mServer->port();
    auto second = server::LocalServer::start(options);
    EXPECT_FALSE(second.ok());
}

TEST_F(ServerTest, StartRefusesBadSettings) {
    struct Case {
        const char* name;
        void (*change)(server::ServerOptions&, const fs::path& dir);
    };
    const std::vector<Case> cases = {
        {"root missing", [](auto& o, const fs::path& dir) { o.contentRoot = dir / "nothing"; }},
        {"root is a file",
         [](auto& o, const fs::path& dir) { o.contentRoot = dir / "secret.txt"; }},
        {"certificate missing",
         [](auto& o, const fs::path& dir) { o.certificateFile = dir / "none.pem"; }},
        {"key of another certificate",
         [](auto& o, const fs::path&) {
             o.privateKeyFile = TestCertificates::unrelated().serverKey;
         }},
        {"accounts database missing",
         [](auto& o, const fs::path& dir) { o.accountsDatabase = dir / "none.db"; }},
        {"accounts database is no database",
         [](auto& o, const fs::path& dir) { o.accountsDatabase = dir / "secret.txt"; }},
        {"access log folder missing",
         [](auto& o, const fs::path& dir) { o.accessLog = dir / "none" / "access.log"; }},
        {"no request body allowed", [](auto& o, const fs::path&) { o.maxBodyBytes = 0; }},
        {"request bodies past the cap",
         [](auto& o, const fs::path&) { o.maxBodyBytes = server::kMaxBodyLimit + 1; }},
        {"no threads", [](auto& o, const fs::path&) { o.threads = 0; }},
        {"too many threads", [](auto& o, const fs::path&) { o.threads = server::kMaxThreads + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server::ServerOptions options = serverOptions(mRoot);
        c.change(options, mDir.path());
        auto started = server::LocalServer::start(options);
        EXPECT_FALSE(started.ok());
        if (!started) {
            EXPECT_FALSE(started.error().message.empty());
        }
    }
}

TEST_F(ServerTest, LinksAreFollowedOnlyWhileTheyStayBelowTheRoot) {
    writeFile(mRoot / "inner" / "file.txt", "inside");
    fs::create_symlink("inner/file.txt", mRoot / "relative.txt");
    fs::create_symlink("../secret.txt", mRoot / "up.txt");
    fs::create_symlink("../../outside", mRoot / "inner" / "out");
    // Even into the root: an absolute link names a place the root does not govern.
    fs::create_symlink(mRoot / "inner" / "file.txt", mRoot / "absolute.txt");
    fs::create_symlink("loop.txt", mRoot / "loop.txt");
    // Opening a pipe must not wait for a writer.
    ASSERT_EQ(::mkfifo((mRoot / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* path;
        int status;
    };
    const std::vector<Case> cases = {
        {"/relative.txt", 200}, {"/up.txt", 403},         {"/inner/out/secret.txt", 403},
        {"/absolute.txt", 403}, {"/loop.txt", 403},       {"/pipe", 404},
        {"/inner", 404},        {"/inner/file.txt", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = mClient->Get(c.path);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body.find(kSecret), std::string::npos);
        if (c.status == 200) {
            EXPECT_EQ(result->body, "inside");
        }
    }
}

TEST_F(ServerTest, StoppingFinishesAnAccountCheckInProgress) {
    Peer peer(mServer->port());
    ASSERT_TRUE(peer.startTls());
    const std::string body = "email=" + httplib::detail::encode_query_param(kEmail) +
                             "&password=" + httplib::detail::encode_query_param(kPassword);
    ASSERT_TRUE(peer.send(std::string("POST ") + server::kAccountCheckPath +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    // Checking a password takes longer than this on purpose; the request is in by then.
    std::this_thread::sleep_for(20ms);
    mServer->stop();
    const std::string answer = peer.readAnswer();
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    const json result = json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(result.value("result", 0), 1);
}

}  // namespace
}  // namespace pel::testing
