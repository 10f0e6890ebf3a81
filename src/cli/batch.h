#pragma once
// A batch: several case addresses read from a file or the command line, a
// summary line per entry, and one exit status for them all.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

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
    bool ran = false;     ///< false: the batch was stopped before its turn, or a duplicate
    /// The earlier entry (0-based) with the same identifier, fetched in its
    /// place; this one is not fetched again.
    std::optional<std::size_t> duplicate_of;
    GoOutcome outcome;
};

/// Whether a run saved the PDF and every video the entry names.
bool entry_complete(const GoOutcome& outcome);

/// One terminal-safe line (with its "\n") for standard error: the identifier
/// (the address when it has none), then what was saved and what failed:
///   "<id>: complete: <file>, <file>"
///   "<id>: incomplete: saved <files or nothing>; failed: <details|PDF|video KEY>, ..."
///   "<id>: stopped: saved <files or nothing>", "<id>: not started",
///   "<id>: duplicate of entry <n>, fetched once" (n counts from 1),
///   "<address>: no identifier in the address"
std::string summary_line(const BatchEntry& entry);

/// A batch: 0 when every entry ran and is complete (a duplicate counts as
/// the entry it repeats), 1 otherwise.
int batch_exit_status(const std::vector<BatchEntry>& entries);

/// A single address: 0 complete, 1 not, 2 when the address has no identifier.
int single_exit_status(const GoOutcome& outcome);

}  // namespace brindlecast
