#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/storage/file_io.h"

namespace pel::testing {

// The shipped session data/scripts/NAME with its repository-relative build paths (" build/")
// pointed at the build folder `buildDir`, written into `scratch`.
inline std::filesystem::path shippedSession(const std::filesystem::path& sourceDir,
                                            const std::string& name,
                                            const std::filesystem::path& buildDir,
                                            const std::filesystem::path& scratch) {
    auto text = readTextFile(sourceDir / "data/scripts" / name);
    EXPECT_TRUE(text) << name;
    std::string script = text ? *text : std::string();
    const std::string from = " build/";
    const std::string to = " " + buildDir.string() + "/";
    for (std::size_t at = script.find(from); at != std::string::npos;
         at = script.find(from, at + to.size())) {
        script.replace(at, from.size(), to);
    }
    const std::filesystem::path file = scratch / name;
    EXPECT_TRUE(writeFileAtomic(file, std::string_view(script)));
    return file;
}

}  // namespace pel::testing
