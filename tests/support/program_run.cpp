#include "tests/support/program_run.h"

#include <fstream>
#include <sstream>

#include "engine/process/child_process.h"

namespace pel::testing {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch, const std::vector<std::string>& unset) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.streams.output = scratch / "stdout.txt";
    options.streams.error = scratch / "stderr.txt";
    options.unsetEnvironment = unset;
    ProgramRun run;
    if (auto child = ChildProcess::start(argv, options)) {
        run.exitCode = child->wait();
    }
    run.out = slurp(options.streams.output);
    run.err = slurp(options.streams.error);
    return run;
}

}  // namespace pel::testing
