#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pel::testing {

// A file's whole content; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pel::testing
