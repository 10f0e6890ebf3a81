// brindlecast-cli: the Go! command from a terminal, for one address or a batch.

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "brindlecast_version.h"
#include "built_in_trust.h"
#include "cli/batch.h"
#include "cli/cli_options.h"
#include "cli/job_runner.h"
#include "cli/ordered_output.h"
#include "cli/status_board.h"
#include "cli/stop_signals.h"
#include "cli/stream_screen.h"
#include "text/cp936.h"
#include "text/shown_text.h"
#include "workflow/go_command.h"

namespace {

// Transfers to one host at a time across the jobs of a batch.
constexpr int kConnectionsPerHost = 8;

std::string run_directory_for(const std::string& output_dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path =
        fs::absolute(output_dir.empty() ? fs::path(".") : fs::path(output_dir), error)
            .lexically_normal();
    fs::create_directories(path, error);
    std::string run_directory = path.string();
    while (run_directory.size() > 1 && run_directory.back() == '/') run_directory.pop_back();
    return run_directory;
}

int run(const brindlecast::CliOptions& options, const brindlecast::StopSignals& signals) {
    using namespace brindlecast;
    std::vector<std::string> addresses = options.addresses;
    // A batch file makes a batch even with one address in it: its summary
    // and exit status are those of a batch.
    const bool batch = !options.batch_file.empty() || addresses.size() > 1;
    if (!options.batch_file.empty()) {
        const BatchFile file = read_batch_file(options.batch_file, signals.token());
        if (signals.received() != 0) return 128 + signals.received();
        if (!file.ok) {
            std::fprintf(stderr, "brindlecast-cli: %s\n", file.error.c_str());
            return kExitUsage;
        }
        // A batch with nothing to fetch is a mistake, most likely the wrong
        // file: saying success would hide it, even beside other addresses.
        if (file.addresses.empty()) {
            std::fprintf(stderr, "brindlecast-cli: no address in %s\n",
                         shown_text(batch_source_name(options.batch_file)).c_str());
            return kExitUsage;
        }
        addresses.insert(addresses.end(), file.addresses.begin(), file.addresses.end());
    }

    const ProgressDisplay display = options.quiet                  ? ProgressDisplay::hidden
                                    : isatty(fileno(stdout)) == 1 ? ProgressDisplay::status_line
                                                                   : ProgressDisplay::every_line;
    JobSettings jobs;
    jobs.jobs = std::min<int>(options.jobs, static_cast<int>(addresses.size()));
    // A single download may ask for more than the batch's usual share.
    jobs.per_host_connections = std::max(kConnectionsPerHost, options.connections);
    jobs.wants_progress = display == ProgressDisplay::status_line;
    // The one message of the log that spans two lines, by design.
    const std::string own_two_lines = invalid_address_message(utf8_to_cp936(options.resource_host));
    std::unique_ptr<BatchScreen> screen;
    if (display == ProgressDisplay::status_line && jobs.jobs > 1) {
        auto board = std::make_unique<StatusBoard>(stdout, stderr);
        board->keep_line_breaks_in(own_two_lines);
        screen = std::move(board);
    } else {
        auto stream = std::make_unique<StreamScreen>(stdout, display);
        stream->keep_line_breaks_in(own_two_lines);
        screen = std::move(stream);
    }
    OrderedOutput output(*screen, addresses.size(), display == ProgressDisplay::every_line);

    // One environment for the whole batch, so whatever it carries (trust,
    // the stop token, limits) is set up once; each job adds connections of
    // its own, each entry its own place in the output.
    Environment environment;
    environment.resource_host = utf8_to_cp936(options.resource_host);
    environment.preview_host = utf8_to_cp936(options.preview_host);
    environment.run_directory = utf8_to_cp936(run_directory_for(options.output_dir));
    environment.net.ca_file = options.ca_file;
    environment.net.loopback_ca_pem = std::string(kBuiltInLoopbackCaPem);
    environment.net.stop = signals.token();
    environment.net.limits.retries = options.retries;
    environment.net.limits.connections = options.connections;
    environment.continue_partial = !options.no_continue;

    const std::vector<BatchEntry> entries = run_batch(addresses, environment, jobs, output);
    screen->finish();
    std::fflush(stdout);
    if (batch) {
        for (const BatchEntry& entry : entries) std::fputs(summary_line(entry).c_str(), stderr);
        std::fflush(stderr);
    }
    if (signals.received() != 0) return 128 + signals.received();
    return batch ? batch_exit_status(entries) : single_exit_status(entries.front().outcome);
}

}  // namespace

int main(int argc, char** argv) {
    // First, before any thread exists, so that every thread leaves the stop
    // signals to it.
    const brindlecast::StopSignals signals;
    brindlecast::CliOptions defaults;
    defaults.resource_host = BRINDLECAST_RESOURCE_HOST;
    defaults.preview_host = BRINDLECAST_PREVIEW_HOST;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const brindlecast::CliParse parse = brindlecast::parse_cli_arguments(arguments, defaults);
    if (!parse.ok) {
        std::fprintf(stderr, "brindlecast-cli: %s\n\n%s", parse.error.c_str(),
                     brindlecast::cli_usage().c_str());
        return brindlecast::kExitUsage;
    }
    if (parse.options.help) {
        std::fputs(brindlecast::cli_usage().c_str(), stdout);
        return brindlecast::kExitComplete;
    }
    if (parse.options.version) {
        std::fputs(brindlecast::cli_version_text(brindlecast::kVersion, brindlecast::kRevision).c_str(),
                   stdout);
        return brindlecast::kExitComplete;
    }
    return run(parse.options, signals);
}
