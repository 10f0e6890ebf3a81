#pragma once
// The jobs of a batch: a fixed pool of threads, each with connections of its
// own that it keeps from one entry to the next, each taking the next entry
// of the batch the moment it is free. What they share: the output (through
// EntryOutput), the batch's file names and the count of transfers per host.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/status_line.h"
#include "log/log_sink.h"
#include "log/notifier.h"
#include "workflow/environment.h"

namespace brindlecast {

/// Where each entry's log goes, and what a front hears of the entries. Called
/// from the job threads, any number at once.
class EntryOutput {
public:
    virtual ~EntryOutput() = default;
    /// The log and the notices of one entry.
    virtual LogSink& log(std::size_t entry) = 0;
    virtual Notifier& notifier(std::size_t entry) = 0;
    /// The entry begins its retrieval; label is its identifier (UTF-8).
    virtual void started(std::size_t entry, std::string_view label) = 0;
    /// A download of the entry begins into local_path (code page 936).
    virtual void downloading(std::size_t entry, std::string_view local_path) = 0;
    /// The numbers behind the entry's next progress line.
    virtual void progress(std::size_t entry, const TransferProgress& progress) = 0;
    /// Nothing more comes from the entry: it ended, or it never started.
    virtual void finished(std::size_t entry) = 0;
};

struct JobSettings {
    int jobs = 3;  ///< entries fetched at once, each on a thread with connections of its own
    /// Transfers to one host at a time, across all jobs.
    int per_host_connections = 8;
    bool wants_progress = false;  ///< tell EntryOutput::progress the numbers of every block
};

/// Runs the Go! command for every address (UTF-8), up to settings.jobs (at
/// least one) at once, and returns the entries in the batch's order. Each entry runs with
/// environment, except for its own log and notifier from output, the
/// connections of its job, and the batch's name claims and host slots
/// unless environment names its own. An identifier seen before in the batch
/// is not fetched again. Once environment.net.stop is requested, no further
/// entry starts; every entry gets finished() either way.
std::vector<BatchEntry> run_batch(const std::vector<std::string>& addresses,
                                  const Environment& environment, const JobSettings& settings,
                                  EntryOutput& output);

}  // namespace brindlecast
