// How close brindlecast-cli comes to one connection per host. The demo library
// serves one entry (a 2 MiB PDF and two 20 MiB videos) on loopback, a link
// relay in front of each of its two servers emulates a long link, and in the
// same run this times brindlecast-cli on the entry and a shell baseline that
// sends the same requests with one curl process each. For both it prints the
// wall time, the TCP connections and TLS handshakes the relays counted, and
// the keep-alive floor: what a client needs at the least when it opens one
// connection per host,
//   (requests + one connection per host + one TLS round trip) x RTT + bytes / bandwidth.
// Then a batch: brindlecast-cli given ten such entries at once, if it takes them.
//
// usage: keepalive_bench [--cli PATH] [--rtt-ms 40,150] [--mbit 100] [--rounds 2] [--batch-rtt-ms 40]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "command_line.h"
#include "relay_self_check.h"
#include "relayed_library.h"
#include "saved_files.h"
#include "work_folder.h"

using namespace brindlecast;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPdfBytes = 2 * kMiB;
constexpr std::uint64_t kVideoBytes = 20 * kMiB;
constexpr int kBatchEntries = 10;
constexpr int kHosts = 2;
constexpr int kTlsRoundTrips = 1;  // TLS 1.3: the handshake costs one round trip before the first request
constexpr double kTimeGoal = 1.10;
constexpr const char* kEntryId = "ff808081769a6f150176a809d8d4ca00";

struct Options {
    std::string cli = BRINDLECAST_CLI_PATH;
    std::vector<double> rtts_ms = {40, 150};
    double mbit = 100;
    int rounds = 2;
    double batch_rtt_ms = 40;
};

// A file an entry makes the client save, under the name it is saved as.
struct ExpectedFile {
    std::string name;
    std::string served_path;  // where the server has it
    demo::Payload payload;
};

struct Entry {
    std::string id;
    std::vector<ExpectedFile> files;
};

std::string entry_id(int batch_index) {
    char id[40];
    std::snprintf(id, sizeof id, "%.30s%02x", kEntryId, batch_index);
    return id;
}

// Entries of the same shape: a 2 MiB PDF and two 20 MiB videos, each under
// names of its own so that a batch can save them side by side.
Entry add_entry(demo::Catalogue& catalogue, const std::string& id, const std::string& tag, std::uint32_t seed) {
    Entry entry{id, {}};
    const std::string document = "keepalive-" + tag;
    catalogue.add_document(document, demo::Payload::generated(kPdfBytes, seed, "application/pdf"));
    demo::CaseEntry case_entry;
    case_entry.title = document;
    case_entry.author = "Bench";
    case_entry.preview = demo::preview_address(document);
    const std::string pdf_path = "/files/" + document + ".pdf";
    entry.files.push_back({document + ".pdf", pdf_path, catalogue.preview_files.at(pdf_path)});
    for (int v = 1; v <= 2; ++v) {
        const std::string key = tag + "-" + std::to_string(v);
        demo::VideoEntry video;
        video.filename = key + ".mp4";
        video.video = demo::Payload::generated(kVideoBytes, seed + static_cast<std::uint32_t>(v), "video/mp4");
        entry.files.push_back({video.filename, demo::video_directory(key, video) + video.filename, video.video});
        catalogue.videos[key] = video;
        (v == 1 ? case_entry.video_key1 : case_entry.video_key2) = key;
    }
    catalogue.cases[id] = case_entry;
    return entry;
}

std::uint64_t payload_bytes(const std::vector<Entry>& entries) {
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries)
        for (const ExpectedFile& file : entry.files) bytes += file.payload.size();
    return bytes;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The demo library and a relay in front of each of its servers.
using Setup = bench::RelayedLibrary;

// What one client's run cost, as the relays and the library saw it.
struct Run {
    bench::ChildRun finished;
    bench::LinkCounts links;
    std::vector<demo::ReceivedRequest> requests;
    std::string problem;  // empty when the run did its job
};

template <typename Client>
Run measure(Setup& setup, Client&& client) {
    setup.library().requests().clear();
    const bench::LinkCounts before = setup.counts();
    Run run;
    run.finished = client();
    run.links = setup.counts() - before;
    run.requests = setup.library().requests().all();
    return run;
}

std::vector<std::string> cli_command(const Options& options, const Setup& setup, const fs::path& output_dir,
                                     const std::vector<Entry>& entries) {
    std::vector<std::string> command = setup.cli_command(options.cli, output_dir);
    // One connection a file: the 20 MiB videos would otherwise split over
    // several, and this measures how well the one connection is kept. The
    // relay's link is shared, so more connections would not be faster here.
    command.insert(command.begin() + 1, {"--connections", "1"});
    for (const Entry& entry : entries) command.push_back(setup.case_url(entry.id));
    return command;
}

std::string check_saved(const fs::path& dir, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        for (const ExpectedFile& file : entry.files)
            if (std::string problem = bench::check_saved_file(dir / file.name, file.payload); !problem.empty())
                return problem;
    return {};
}

Run run_cli(const Options& options, Setup& setup, const fs::path& work, const Entry& entry) {
    const fs::path out = work / "cli";
    fs::remove_all(out);
    const fs::path log = work / "cli.log";
    Run run = measure(setup, [&] { return bench::run_child(cli_command(options, setup, out, {entry}), log); });
    if (run.finished.shell_status() != 0) {
        run.problem = "exit status " + std::to_string(run.finished.shell_status()) + ": " +
                      bench::first_line(bench::read_text(log));
    } else {
        run.problem = check_saved(out, {entry});
    }
    return run;
}

// One curl process per request the CLI sent, in its order: queries into
// /dev/null, files into the baseline's folder.
Run run_baseline(Setup& setup, const fs::path& work, const Entry& entry, const std::vector<demo::ReceivedRequest>& replay) {
    const fs::path out = work / "baseline";
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream script(work / "baseline.sh");
    script << "set -e\n";
    for (const demo::ReceivedRequest& request : replay) {
        std::string target = "/dev/null";
        for (const ExpectedFile& file : entry.files)
            if (file.served_path == request.path) target = (out / file.name).string();
        script << "curl -sS --fail --noproxy '*'";
        if (request.server == demo::ServerRole::preview) script << " --cacert " << shell_quote(demo::demo_certificate_path());
        script << " -o " << shell_quote(target) << " " << shell_quote(setup.url_of(request)) << "\n";
    }
    script.close();
    const fs::path log = work / "baseline.log";
    Run run = measure(setup, [&] { return bench::run_child({"bash", (work / "baseline.sh").string()}, log); });
    if (run.finished.shell_status() != 0) {
        run.problem = "exit status " + std::to_string(run.finished.shell_status()) + ": " +
                      bench::first_line(bench::read_text(log));
    } else if (run.requests.size() != replay.size()) {
        run.problem = std::to_string(run.requests.size()) + " requests arrived, not " + std::to_string(replay.size());
    } else {
        run.problem = check_saved(out, {entry});
    }
    return run;
}

struct Floor {
    std::size_t requests = 0;
    double rtt_seconds = 0;
    std::uint64_t bytes = 0;
    double bits_per_second = 0;

    double round_trips() const { return static_cast<double>(requests + kHosts + kTlsRoundTrips); }
    double seconds() const { return round_trips() * rtt_seconds + static_cast<double>(bytes) * 8 / bits_per_second; }

    void print() const {
        std::printf("keep-alive floor: (%zu requests + %d connections, one per host + %d TLS round trip) x %.0f ms"
                    " + %llu bytes / %.0f Mbit/s = %.3f s + %.3f s = %.3f s\n",
                    requests, kHosts, kTlsRoundTrips, rtt_seconds * 1000, static_cast<unsigned long long>(bytes),
                    bits_per_second / 1e6, round_trips() * rtt_seconds,
                    static_cast<double>(bytes) * 8 / bits_per_second, seconds());
    }
};

void print_header() {
    std::printf("  %-18s %9s %9s %7s   %-26s %-14s\n", "client", "time", "floor", "ratio",
                "connections res + pre", "TLS res + pre");
}

void print_row(const char* name, const Run& run, const Floor& floor) {
    char connections[64];
    std::snprintf(connections, sizeof connections, "%llu + %llu = %llu",
                  static_cast<unsigned long long>(run.links.resource.connections),
                  static_cast<unsigned long long>(run.links.preview.connections),
                  static_cast<unsigned long long>(run.links.connections()));
    char handshakes[32];
    std::snprintf(handshakes, sizeof handshakes, "%llu + %llu",
                  static_cast<unsigned long long>(run.links.resource.tls_handshakes),
                  static_cast<unsigned long long>(run.links.preview.tls_handshakes));
    const double ratio = run.finished.seconds / floor.seconds();
    const bool time_met = ratio <= kTimeGoal;
    const bool connections_met = run.links.resource.connections <= 1 && run.links.preview.connections <= 1;
    std::printf("  %-18s %7.3f s %7.3f s %7.2f   %-26s %-14s %s, %s\n", name, run.finished.seconds, floor.seconds(),
                ratio, connections, handshakes, time_met ? "time goal met" : "time above goal",
                connections_met ? "connection goal met" : "connections above goal");
}

void print_goal_row() {
    std::printf("  %-18s %9s %9s %7s   %-26s %-14s\n", "goal", "", "", "<= 1.10", "1 + 1 = 2 in all", "0 + 1");
}

Run best_of(const std::vector<Run>& runs) {
    return *std::min_element(runs.begin(), runs.end(),
                             [](const Run& a, const Run& b) { return a.finished.seconds < b.finished.seconds; });
}

bool bench_entry(const Options& options, Setup& setup, const fs::path& work, const Entry& entry,
                 const relay::LinkSettings& link) {
    std::vector<Run> cli_runs;
    std::vector<Run> baseline_runs;
    for (int round = 1; round <= options.rounds; ++round) {
        const Run cli = run_cli(options, setup, work, entry);
        if (!cli.problem.empty()) {
            std::printf("round %d: brindlecast-cli FAILED: %s\n", round, cli.problem.c_str());
            return false;
        }
        const Run baseline = run_baseline(setup, work, entry, cli.requests);
        if (!baseline.problem.empty()) {
            std::printf("round %d: curl per request FAILED: %s\n", round, baseline.problem.c_str());
            return false;
        }
        std::printf("round %d: brindlecast-cli %.3f s (%zu requests, %llu connections), curl per request %.3f s"
                    " (%zu requests, %llu connections)\n",
                    round, cli.finished.seconds, cli.requests.size(),
                    static_cast<unsigned long long>(cli.links.connections()), baseline.finished.seconds,
                    baseline.requests.size(), static_cast<unsigned long long>(baseline.links.connections()));
        std::fflush(stdout);
        cli_runs.push_back(cli);
        baseline_runs.push_back(baseline);
    }
    const Run cli = best_of(cli_runs);
    const Run baseline = best_of(baseline_runs);
    Floor floor{cli.requests.size(), std::chrono::duration<double>(link.rtt).count(), payload_bytes({entry}),
                link.bits_per_second};
    floor.print();
    std::printf("best of %d rounds:\n", options.rounds);
    print_header();
    print_row("brindlecast-cli", cli, floor);
    print_row("curl per request", baseline, floor);
    print_goal_row();
    std::printf("brindlecast-cli / curl per request: %.2f\n", cli.finished.seconds / baseline.finished.seconds);
    return true;
}

bool bench_batch(const Options& options, Setup& setup, const fs::path& work, const std::vector<Entry>& entries,
                 const relay::LinkSettings& link) {
    const fs::path out = work / "batch";
    fs::remove_all(out);
    const fs::path log = work / "batch.log";
    // One job: the goal here is one connection per host for the whole
    // batch; jobs_bench measures several jobs at once.
    std::vector<std::string> command = cli_command(options, setup, out, entries);
    command.insert(command.begin() + 1, {"-j", "1"});
    const Run run = measure(setup, [&] { return bench::run_child(command, log); });
    const std::string said = bench::read_text(log);
    if (run.finished.shell_status() == 2 && said.find("Usage") != std::string::npos) {
        std::printf("batch of %d entries: not supported by this build (%s)\n", kBatchEntries,
                    bench::first_line(said).c_str());
        return true;
    }
    if (run.finished.shell_status() != 0) {
        std::printf("batch of %d entries FAILED: exit status %d: %s\n", kBatchEntries, run.finished.shell_status(),
                    bench::first_line(said).c_str());
        return false;
    }
    if (const std::string problem = check_saved(out, entries); !problem.empty()) {
        std::printf("batch of %d entries FAILED: %s\n", kBatchEntries, problem.c_str());
        return false;
    }
    Floor floor{run.requests.size(), std::chrono::duration<double>(link.rtt).count(), payload_bytes(entries),
                link.bits_per_second};
    std::printf("batch of %d entries in one brindlecast-cli run:\n", kBatchEntries);
    floor.print();
    print_header();
    print_row("brindlecast-cli", run, floor);
    print_goal_row();
    return true;
}

std::vector<double> parse_list(const std::string& text) {
    std::vector<double> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::atof(item.c_str()));
    return values;
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    const bool read = bench::read_option_pairs(argc, argv, [&](const std::string& arg, const std::string& value) {
        if (arg == "--cli") options.cli = value;
        else if (arg == "--rtt-ms") options.rtts_ms = parse_list(value);
        else if (arg == "--mbit") options.mbit = std::atof(value.c_str());
        else if (arg == "--rounds") options.rounds = std::atoi(value.c_str());
        else if (arg == "--batch-rtt-ms") options.batch_rtt_ms = std::atof(value.c_str());
        else return false;
        return true;
    });
    if (!read || options.rtts_ms.empty() || options.mbit <= 0 || options.rounds < 1) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: keepalive_bench [--cli PATH] [--rtt-ms 40,150] [--mbit 100] [--rounds 2]"
                             " [--batch-rtt-ms 40]\n");
        return 2;
    }
    const Options& options = *parsed;
    if (!bench::have_cli("keepalive_bench", options.cli)) return 2;
    // Both clients talk to the relays directly, never through a proxy from the environment.
    bench::clear_proxy_settings();

    demo::Catalogue catalogue;
    const Entry entry = add_entry(catalogue, kEntryId, "entry", 1);
    std::vector<Entry> batch;
    for (int i = 1; i <= kBatchEntries; ++i) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "batch-%02d", i);
        batch.push_back(add_entry(catalogue, entry_id(i), tag, static_cast<std::uint32_t>(10 * i)));
    }

    const std::optional<bench::WorkFolder> work_folder = bench::WorkFolder::make("/tmp/keepalive_bench.XXXXXX");
    if (!work_folder) {
        std::perror("keepalive_bench: mkdtemp");
        return 1;
    }
    const fs::path& work = work_folder->path();

    bool ok = true;
    for (const double rtt_ms : options.rtts_ms) {
        relay::LinkSettings link;
        link.rtt = std::chrono::microseconds(static_cast<long long>(rtt_ms * 1000));
        link.bits_per_second = options.mbit * 1e6;
        std::printf("=== RTT %.0f ms, %.0f Mbit/s each way: one entry of a 2 MiB PDF and two 20 MiB videos\n", rtt_ms,
                    options.mbit);
        std::fflush(stdout);
        if (!relay::run_self_check(link, stdout)) return 1;
        Setup setup(catalogue, link);
        if (const std::string error = setup.start(); !error.empty()) {
            std::fprintf(stderr, "keepalive_bench: %s\n", error.c_str());
            return 1;
        }
        ok = bench_entry(options, setup, work, entry, link) && ok;
        if (rtt_ms == options.batch_rtt_ms) ok = bench_batch(options, setup, work, batch, link) && ok;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
