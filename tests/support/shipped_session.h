#pragma once

#include <string>
#include <string_view>

namespace pel::testing {

// A shipped session's text with its repository-relative build paths (" build/...") pointed at
// the build folder `binaryDir`.
inline std::string pointedAtBuild(std::string script, std::string_view binaryDir) {
    const std::string from = " build/";
    const std::string to = " " + std::string(binaryDir) + "/";
    for (std::size_t at = script.find(from); at != std::string::npos;
         at = script.find(from, at + to.size())) {
        script.replace(at, from.size(), to);
    }
    return script;
}

}  // namespace pel::testing
