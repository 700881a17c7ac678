#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pel::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path);

// Runs a program found on PATH (or by path) without a shell, capturing its output in files
// under `scratch`. `unset` names environment variables the program does not get.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch,
                      const std::vector<std::string>& unset = {});

}  // namespace pel::testing
