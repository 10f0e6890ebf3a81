// brindlecast-cli: the Go! command from a terminal, for one address or a batch.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "brindlecast_version.h"
#include "built_in_trust.h"
#include "cli/batch.h"
#include "cli/cli_options.h"
#include "cli/stderr_notifier.h"
#include "cli/stop_signals.h"
#include "cli/terminal_log_sink.h"
#include "net/connection_cache.h"
#include "text/cp936.h"
#include "text/shown_text.h"
#include "workflow/go_command.h"

namespace {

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
    TerminalLogSink log(stdout, display);
    // The one message of the log that spans two lines, by design.
    log.keep_line_breaks_in(invalid_address_message(utf8_to_cp936(options.resource_host)));
    StderrNotifier notifier(&log);
    // One environment for the whole batch, so whatever it carries (trust,
    // the stop token, limits, the open connections) is set up once and
    // shared by every entry.
    ConnectionCache connections;
    Environment environment;
    environment.resource_host = utf8_to_cp936(options.resource_host);
    environment.preview_host = utf8_to_cp936(options.preview_host);
    environment.run_directory = utf8_to_cp936(run_directory_for(options.output_dir));
    environment.net.ca_file = options.ca_file;
    environment.net.loopback_ca_pem = std::string(kBuiltInLoopbackCaPem);
    environment.net.stop = signals.token();
    environment.net.limits.retries = options.retries;
    environment.net.connections = &connections;
    environment.continue_partial = !options.no_continue;
    environment.log = &log;
    environment.notifier = &notifier;
    if (display == ProgressDisplay::status_line) {
        environment.on_progress = [&log](std::int64_t total, std::int64_t received,
                                         std::int64_t elapsed_ms, std::int64_t this_run) {
            log.take_progress({total, received, elapsed_ms, this_run});
        };
    }

    const std::vector<BatchEntry> entries = run_batch(addresses, environment);
    log.finish_progress();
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
