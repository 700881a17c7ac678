#pragma once

#include <filesystem>
#include <string>

#include "host/options.h"
#include "tests/server/server_fixture.h"

namespace pel::testing {

// The program's options for a headless world in a test, against the content and shop server at
// `contentUrl`: settings and cache in run/data, photos in run/gallery. Needs PELMORAS_SHARE_DIR.
inline host::Options headlessOptions(const std::string& contentUrl,
                                     const std::filesystem::path& run) {
    host::Options options;
    options.headless = true;
    options.resourcesDir = PELMORAS_SHARE_DIR;
    options.contentUrl = contentUrl;
    options.caFile = TestCertificates::primary().caFile;
    options.dataDir = run / "data";
    options.galleryDir = run / "gallery";
    return options;
}

}  // namespace pel::testing
