/*
 * Parses and runs session command lines, then compares the exit code, and for failures the log,
 * with a table. One studio serves both tables: the first runs before parts-switch mode is on, the
 * second after it is on and one spot has been stepped.
 */
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "host/script.h"
#include "tests/posing/facial_studio.h"
#include "tests/support/log_capture.h"

// The session command that checks a switchable spot's alternative, on a sample figure in the
// pose studio.
namespace pel::app {
namespace {

using testing::FacialStudio;

struct LineCase {
    const char* line;
    int exitCode;
    const char* logged;
};

// Each case has its own log capture, so an earlier message cannot satisfy a later case. With exit
// code 0 the expected text is ignored.
void expectEachLine(FacialStudio& s, std::span<const LineCase> cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        pel::testing::LogCapture log;
        auto steps = host::parseScript(c.line);
        ASSERT_TRUE(steps) << steps.error().message;
        EXPECT_EQ(host::runScript(s.world, *steps), c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST(FacialScriptTest, SpotsAreCheckedByTheirMarkers) {
    FacialStudio s;
    const LineCase hidden[] = {
        {"expect-group PartsSwitchGuideHandR 0", 1,
         "no active switchable spot \"PartsSwitchGuideHandR\""},
    };
    expectEachLine(s, hidden);
    s.mode(CsPelmoraMode::PARTS_SWITCH);
    // One step of one spot: the right hand then passes with 1 while the left still passes with 0.
    s.parts()->Data(1)->NextGroupChange();
    const LineCase cases[] = {
        {"expect-group PartsSwitchGuideHandR 1", 0, ""},
        {"expect-group PartsSwitchGuideHandR 2", 1,
         "\"PartsSwitchGuideHandR\" shows alternative 1"},
        {"expect-group PartsSwitchGuideHandL 0", 0, ""},
        {"expect-group Face 0", 1, "no active switchable spot \"Face\""},
        {"expect-group PartsSwitchGuideHandL first", 1, "\"first\" is not a whole number"},
    };
    expectEachLine(s, cases);
}

}  // namespace
}  // namespace pel::app
