#include "cli/job_runner.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "net/connection_cache.h"
#include "net/host_slots.h"
#include "text/cp936.h"
#include "workflow/go_command.h"
#include "workflow/name_claims.h"

namespace brindlecast {
namespace {

// Marks each entry whose identifier an earlier entry has; those are not fetched.
void mark_duplicates(std::vector<BatchEntry>& entries) {
    std::map<std::string, std::size_t> first_with;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string case_id = extract_case_id(entries[i].address);
        if (case_id.empty()) continue;
        const auto [first, fresh] = first_with.emplace(case_id, i);
        if (!fresh) entries[i].duplicate_of = first->second;
    }
}

}  // namespace

std::vector<BatchEntry> run_batch(const std::vector<std::string>& addresses,
                                  const Environment& environment, const JobSettings& settings,
                                  EntryOutput& output) {
    std::vector<BatchEntry> entries(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) entries[i].address = addresses[i];
    mark_duplicates(entries);

    NameClaims claims;
    HostSlots slots(settings.per_host_connections);
    Environment shared = environment;
    if (shared.name_claims == nullptr) shared.name_claims = &claims;
    if (shared.net.host_slots == nullptr) shared.net.host_slots = &slots;

    // Each job takes the next entry nobody has taken; an entry is touched
    // by the one job that took it, so the entries need no lock.
    std::atomic<std::size_t> next{0};
    const auto job = [&] {
        // libcurl's connections cannot be shared by transfers running at
        // once on several threads: each job keeps its own.
        ConnectionCache connections;
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            BatchEntry& entry = entries[i];
            if (!entry.duplicate_of && !shared.net.stop.stop_requested()) {
                entry.ran = true;
                const std::string case_id = extract_case_id(entry.address);
                output.started(i, case_id.empty() ? entry.address : case_id);
                Environment own = shared;
                own.log = &output.log(i);
                own.notifier = &output.notifier(i);
                own.net.connections = &connections;
                if (settings.wants_progress) {
                    own.on_progress = [&output, i](std::int64_t total, std::int64_t received,
                                                   std::int64_t elapsed_ms, std::int64_t this_run) {
                        output.progress(i, {total, received, elapsed_ms, this_run});
                    };
                }
                own.on_download = [&output, i](std::string_view path) { output.downloading(i, path); };
                entry.outcome = run_go_command(utf8_to_cp936(entry.address), own);
            }
            output.finished(i);
        }
    };
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(std::max(settings.jobs, 1), entries.size()));
    {
        // The calling thread is a job too: a single job runs there alone.
        std::vector<std::jthread> others;
        for (std::size_t k = 1; k < jobs; ++k) others.emplace_back(job);
        job();
    }
    return entries;
}

}  // namespace brindlecast
