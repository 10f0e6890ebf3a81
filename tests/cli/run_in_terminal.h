#pragma once
// Runs a program on a pseudo-terminal, as a user at a terminal runs it.

#include <string>
#include <vector>

namespace brindlecast::testing {

struct TerminalResult {
    int exit_code = -1;  ///< -1 when it did not exit normally
    std::string screen;  ///< every byte it wrote to the terminal, standard error included
};

/// Runs program with arguments, all three standard streams on the slave side
/// of a new pseudo-terminal of 200 columns, and reads the master side until it closes.
TerminalResult run_in_terminal(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace brindlecast::testing
