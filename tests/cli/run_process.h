#pragma once
// Runs a program to its end and keeps what it printed.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace brindlecast::testing {

struct ProcessResult {
    int exit_code = -1;  ///< -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Told each time standard output grows: all of it so far, and the child.
using OutputWatcher = std::function<void(const std::string& out, pid_t child)>;

/// execv's argument vector: program, the arguments, a null. It points into
/// the given strings. Build it before forking: the test's server threads may
/// hold the allocator's lock at that moment, and the child must not wait for it.
std::vector<char*> exec_arguments(const std::string& program, const std::vector<std::string>& arguments);

/// Runs program with arguments in working_dir when not empty; standard input
/// holds input and then ends. watch, when given, sees the output as it comes.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir = {}, const std::string& input = {},
                          const OutputWatcher& watch = {});

}  // namespace brindlecast::testing
