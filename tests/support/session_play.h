#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/content_site.h"
#include "tests/support/program_run.h"

namespace pel::testing {

// Plays the scripted `session` with the program, headless and drawn offscreen, against the
// content and shop server of `site`: frames (the session's captures) in run/frames, settings
// and cache in run/data, photos in run/gallery, the log in run/app.log.
inline ProgramRun playSession(const std::string& program, const std::string& session,
                              const ContentSite& site, const std::filesystem::path& run) {
    return runProgram(
        program,
        {"--headless", "--script", session, "--capture-dir", (run / "frames").string(),
         "--capture-every", "100000", "--content-url", site.baseUrl(), "--ca-file",
         TestCertificates::primary().caFile.string(), "--data-dir", (run / "data").string(),
         "--gallery-dir", (run / "gallery").string(), "--log", (run / "app.log").string()},
        run);
}

}  // namespace pel::testing
