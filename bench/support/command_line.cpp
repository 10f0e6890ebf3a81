/*
 * Reads a benchmark's arguments as name-value pairs handed to a callback, and checks that the CLI
 * to time exists on disk.
 */
#include "command_line.h"

#include <cstdio>
#include <filesystem>

namespace brindlecast::bench {

bool read_option_pairs(int argc, char** argv,
                       const std::function<bool(const std::string& name, const std::string& value)>& take) {
    // argc must be odd, the program name plus whole pairs: argc 5 gives pairs at 1 and 3, while
    // argc 4 leaves a name without a value.
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!take(argv[i], argv[i + 1])) return false;
    }
    return true;
}

bool have_cli(const char* program, const std::string& cli) {
    if (std::filesystem::exists(cli)) return true;
    std::fprintf(stderr, "%s: no %s; build brindlecast-cli first or pass --cli\n", program, cli.c_str());
    return false;
}

}  // namespace brindlecast::bench
