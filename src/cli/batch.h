#pragma once
// A batch: several case addresses fetched one after another with one
// environment, a summary line per entry, and one exit status for them all.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/environment.h"
#include "workflow/go_command.h"

namespace brindlecast {

inline constexpr int kExitComplete = 0;
inline constexpr int kExitIncomplete = 1;
inline constexpr int kExitUsage = 2;

/// The addresses in a batch file's text, one a line, without the blanks
/// around them; blank lines, lines starting with "#" and a leading UTF-8
/// byte order mark are skipped. Lines may end in LF or CR LF.
std::vector<std::string> batch_addresses(std::string_view text);

/// How messages name a batch file: "batch file PATH", or "standard input"
/// for "-". Not yet made safe for a terminal.
std::string batch_source_name(const std::string& path);

struct BatchFile {
    bool ok = false;
    std::vector<std::string> addresses;
    std::string error;  ///< why it could not be read; empty after a stop
};

/// Reads a batch file ("-": standard input) to its end. Gives up, not ok,
/// once stop is requested, so a stop signal also ends waiting for input.
BatchFile read_batch_file(const std::string& path, const std::stop_token& stop);

struct BatchEntry {
    std::string address;  ///< UTF-8, as given
    bool ran = false;     ///< false: the batch was stopped before its turn
    GoOutcome outcome;
};

/// Runs the Go! command for every address (UTF-8) in order, each with its
/// log as a single run writes it, all with the one environment. Once
/// environment.net.stop is requested, no further entry starts.
std::vector<BatchEntry> run_batch(const std::vector<std::string>& addresses,
                                  const Environment& environment);

/// Whether a run saved the PDF and every video the entry names.
bool entry_complete(const GoOutcome& outcome);

/// One terminal-safe line (with its "\n") for standard error: the identifier
/// (the address when it has none), then what was saved and what failed:
///   "<id>: complete: <file>, <file>"
///   "<id>: incomplete: saved <files or nothing>; failed: <details|PDF|video KEY>, ..."
///   "<id>: stopped: saved <files or nothing>", "<id>: not started",
///   "<address>: no identifier in the address"
std::string summary_line(const BatchEntry& entry);

/// A batch: 0 when every entry ran and is complete, 1 otherwise.
int batch_exit_status(const std::vector<BatchEntry>& entries);

/// A single address: 0 complete, 1 not, 2 when the address has no identifier.
int single_exit_status(const GoOutcome& outcome);

}  // namespace brindlecast
