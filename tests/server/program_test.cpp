// The pelmoras-server program: the flags it takes, and a stop by signal that keeps its log.
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mDir / "root");
        std::ofstream(mDir / "root" / "a.manifest") << "CRC: 1\n";
    }

    // Everything the program needs, then `extra`.
    std::vector<std::string> arguments(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--root", (mDir / "root").string(),
                                         "--cert", TestCertificates::primary().serverCert,
                                         "--key",  TestCertificates::primary().serverKey};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TempDir mDir;
};

TEST_F(ServerProgramTest, NumbersOutOfRangeOrNoNumbersAreRefused) {
    struct Case {
        const char* flag;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"--max-body", "-5"},         {"--max-body", "0"},        {"--max-body", "nan"},
        {"--max-body", "1e3"},        {"--max-body", "67108865"}, {"--port", "-1"},
        {"--port", "65536"},          {"--port", "inf"},          {"--answer-delay-ms", "-1"},
        {"--answer-delay-ms", "nan"}, {"--threads", "0"},         {"--threads", "65"},
        {"--threads", "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + " " + c.value);
        const ProgramRun run =
            runProgram(PELMORAS_SERVER_PROGRAM, arguments({c.flag, c.value}), mDir.path());
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.flag), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("listening"), std::string::npos) << run.out;
    }
}

TEST_F(ServerProgramTest, AStopBySignalKeepsEveryAccessLogLine) {
    const fs::path portFile = mDir / "port";
    const fs::path log = mDir / "access.log";
    std::vector<std::string> args = {PELMORAS_SERVER_PROGRAM};
    for (const std::string& arg :
         arguments({"--port-file", portFile.string(), "--access-log", log.string(), "--max-body",
                    "1024", "--threads", "1"})) {
        args.push_back(arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (mDir / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    int port = 0;
    for (int wait = 0; wait < 200 && port == 0; ++wait) {
        std::ifstream(portFile) >> port;
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_GT(port, 0) << slurp(mDir / "out.txt");
    for (int i = 0; i < 3; ++i) {
        auto result = trustingClient(port)->Get("/a.manifest?t=" + std::to_string(i));
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->body, "CRC: 1\n");
    }
    // At once, before the log would have been written out on its own.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(mDir / "out.txt");
    EXPECT_EQ(slurp(log), "GET /a.manifest 200\nGET /a.manifest 200\nGET /a.manifest 200\n");
}

}  // namespace
}  // namespace pel::testing
