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

/// Runs program with arguments in working_dir when not empty; standard input
/// holds input and then ends. watch, when given, sees the output as it comes.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir = {}, const std::string& input = {},
                          const OutputWatcher& watch = {});

}  // namespace brindlecast::testing
