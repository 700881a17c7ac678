/*
 * Starts small programs through ChildProcess and checks their exit code, their redirected output
 * and their environment. start() gives either a process or an error, so each test asserts which
 * one it got before using it. Output files are read only after wait(), when the child has finished
 * writing.
 */
#include "engine/process/child_process.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace pel {
namespace {

using testing::slurp;
using testing::TempDir;

TEST(ChildProcess, ExitCodesSignalsAndOutputFiles) {
    TempDir dir;
    struct Case {
        std::string script;
        int code;
        std::string out;
        std::string err;
        bool errorToOutput;
    };
    // The second case sends both streams to the output file and leaves the error text empty. The
    // third has the shell kill itself: an end by signal is reported as 128 plus the signal's
    // number, so 143 for SIGTERM, which is 15.
    const Case cases[] = {
        {"echo out; echo err >&2", 0, "out\n", "err\n", false},
        {"echo both; echo err >&2; exit 3", 3, "both\nerr\n", "", true},
        {"kill -TERM $$", 128 + SIGTERM, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildOptions options;
        options.streams.output = dir / "out.txt";
        options.streams.error = dir / "err.txt";
        options.streams.errorToOutput = c.errorToOutput;
        // The first case leaves "err\n" in this file, which must not be there to be read in the
        // second.
        std::filesystem::remove(options.streams.error);
        // The arguments stay arguments: no shell reads "$$" or ";" but the one asked to.
        auto child = ChildProcess::start({"sh", "-c", c.script}, options);
        ASSERT_TRUE(child) << child.error().message;
        EXPECT_EQ(child->wait(), c.code);
        EXPECT_FALSE(child->running());
        EXPECT_EQ(slurp(dir / "out.txt"), c.out);
        EXPECT_EQ(slurp(dir / "err.txt"), c.err);
    }
}

TEST(ChildProcess, AMissingProgramIsAnErrorAndUnsetVariablesStayBehind) {
    auto missing = ChildProcess::start({"/nonexistent/program"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("/nonexistent/program"), std::string::npos);

    TempDir dir;
    ::setenv("PELMORAS_CHILD_KEPT", "kept", 1);
    ::setenv("PELMORAS_CHILD_GONE", "gone", 1);
    ChildOptions options;
    options.streams.output = dir / "env.txt";
    // The second name is only the beginning of the other variables' names. PELMORAS_CHILD_KEPT has
    // to survive it, so names must match as a whole.
    options.unsetEnvironment = {"PELMORAS_CHILD_GONE", "PELMORAS_CHILD"};
    auto child = ChildProcess::start(
        {"sh", "-c", "echo ${PELMORAS_CHILD_KEPT:-none} ${PELMORAS_CHILD_GONE:-none}"}, options);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(slurp(dir / "env.txt"), "kept none\n");
    ::unsetenv("PELMORAS_CHILD_KEPT");
    ::unsetenv("PELMORAS_CHILD_GONE");
}

TEST(ChildProcess, ARunningChildIsStoppedWhenItsOwnerGoes) {
    // Kept outside the block because the owner is gone when it is needed. Signal 0 only asks
    // whether the process exists, and a zombie would still count as existing.
    pid_t pid = -1;
    {
        auto child = ChildProcess::start({"sleep", "30"});
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_TRUE(child->running());
        ChildProcess moved = std::move(*child);
        EXPECT_FALSE(child->running()) << "a moved-from process owns nothing";
        EXPECT_EQ(moved.pid(), pid);
    }
    // Reaped by its owner: the process is gone, not a zombie left to us.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace pel
