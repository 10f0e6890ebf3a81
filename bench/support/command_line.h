#pragma once
// What the benchmarks take from their command line.

#include <functional>
#include <string>

namespace brindlecast::bench {

/// Hands each "--name value" pair after the program's name to take, in order;
/// false when the last name has no value or take refuses a pair.
bool read_option_pairs(int argc, char** argv,
                       const std::function<bool(const std::string& name, const std::string& value)>& take);

/// Whether the brindlecast-cli to time is there; when it is not, says so on
/// standard error under the benchmark's name.
bool have_cli(const char* program, const std::string& cli);

}  // namespace brindlecast::bench
