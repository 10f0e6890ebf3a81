// A video from a server that caps every connection's speed, fetched in the
// same run by brindlecast-cli with --connections 8 and with its default, by
// aria2c -x8 -s8 -k1M and by curl; then a larger one unthrottled over one
// connection by brindlecast-cli and by curl, with the processor time each
// took; then brindlecast-cli's peak memory at 16 connections. Runs are
// paired: every round runs each client once, in turn, and the figures are
// medians of the rounds' ratios. Every file is checked byte for byte.
//
// brindlecast-cli fetches the whole entry through the demo library (a few
// small queries before the video); the entry has no PDF, so its exit status
// is 1 even when the video arrived.
//
// usage: segments_bench [--cli PATH] [--rounds 3] [--capped-mib 64] [--cap-mib 4] [--free-mib 512]
//                       [--sections capped,free,wide] [--serve 1]
//
// Each round starts with another client, so that none always runs first.
// --serve 1 only serves the two entries, prints their addresses and the
// options that reach them, and ends when standard input does: for a
// profiler run by hand.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_run.h"
#include "command_line.h"
#include "demo_server.h"
#include "range_file_server.h"
#include "saved_files.h"
#include "work_folder.h"

namespace {

namespace bench = brindlecast::bench;
namespace fs = std::filesystem;
namespace demo = brindlecast::demo;
using brindlecast::testing::holds_file_bytes;
using brindlecast::testing::RangeFileServer;

// Bytes in a mebibyte; the --*-mib options are multiplied by it, so --capped-mib 64 gives
// 67,108,864 bytes.
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr const char* kCappedCase = "ff808081769a6f150176a809d8d45e01";
constexpr const char* kFreeCase = "ff808081769a6f150176a809d8d45e02";
constexpr const char* kVideoName = "big.mp4";
// Passed to run_child as its limit: a client still running after five minutes is killed, and its
// run shows as stopped.
constexpr auto kRunLimit = std::chrono::seconds(300);

struct Options {
    // The default comes from the BRINDLECAST_CLI_PATH macro, which the build must define.
    std::string cli = BRINDLECAST_CLI_PATH;
    int rounds = 3;
    std::int64_t capped_mib = 64;
    std::int64_t cap_mib = 4;
    std::int64_t free_mib = 512;
    bool serve_only = false;
    std::string sections = "capped,free,wide";
    // A plain substring search, so a section runs whenever its name appears anywhere in the text;
    // the list is never split on commas.
    bool runs(const char* section) const { return sections.find(section) != std::string::npos; }
};

// A client's run as the child went (exit_code -1: killed at the limit, or not
// started) and what the server saw of it.
struct Run : bench::ChildRun {
    // Copied from the server's counters after each run, and those are reset just before it, so
    // they cover that one run alone.
    int peak_connections = 0;
    std::int64_t bytes_sent = 0;
    // Whether the saved video holds exactly the expected bytes; paired() drops any round in which
    // either of the two runs is not exact.
    bool exact = false;
};

// Every child gets the same limit; the ChildRun becomes the base of a Run whose server figures
// start at zero.
Run run_program(const std::vector<std::string>& arguments, const fs::path& log) {
    return Run{bench::run_child(arguments, log, kRunLimit)};
}

// Runs the CLI with --help, its output sent to help.txt in dir, and returns that text; the exit
// status is ignored, and a CLI that cannot be started leaves no text to read.
std::string help_text(const std::string& cli, const fs::path& dir) {
    const fs::path log = dir / "help.txt";
    run_program({cli, "--help"}, log);
    return bench::read_text(log);
}

// Takes a copy, so sorting leaves the caller's values alone. Odd count: {3, 1, 2} sorts to {1, 2,
// 3} and gives 2; even count: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5; no values gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A client of one section: its name and how to call it for an output folder.
struct Client {
    std::string name;
    // Called once per run with that run's fresh output folder; returns the whole argument list,
    // program name first.
    std::function<std::vector<std::string>(const fs::path& out)> arguments;
};

// Runs every client once per round, each into a fresh folder, against server.
std::vector<std::vector<Run>> run_rounds(const std::vector<Client>& clients, RangeFileServer& server,
                                         std::int64_t size, int rounds, const fs::path& dir) {
    // Indexed by client, then by round: runs[c][r] is client c's run in round r, which is what
    // lets paired() match rounds by position.
    std::vector<std::vector<Run>> runs(clients.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < clients.size(); ++k) {
            // Rotates the starting client each round: with four clients, round 0 runs 0, 1, 2, 3
            // and round 1 runs 1, 2, 3, 0, so no client always goes first or last.
            const std::size_t c = (k + static_cast<std::size_t>(round)) % clients.size();
            const fs::path out = dir / ("run-" + std::to_string(c));
            // Cleared and made again, so a file left by an earlier run cannot pass the byte check
            // for this one.
            fs::remove_all(out);
            fs::create_directories(out);
            // Zeroed right before the spawn, so peak connections and bytes sent belong to this
            // client alone.
            server.reset_counts();
            // Every run writes the same client.log, truncated when it is opened, so only the
            // latest run's output remains.
            Run run = run_program(clients[c].arguments(out), dir / "client.log");
            run.peak_connections = server.peak_connections();
            run.bytes_sent = server.body_bytes_sent();
            run.exact = holds_file_bytes((out / kVideoName).string(), size);
            std::printf("  round %d  %-36s %8.3f s  cpu %7.3f s  peak %6.1f MiB  %2d connections at most  "
                        "%8.2f MiB sent  %s  %s\n",
                        round + 1, clients[c].name.c_str(), run.seconds, run.cpu,
                        static_cast<double>(run.peak_kib) / 1024, run.peak_connections,
                        static_cast<double>(run.bytes_sent) / kMiB,
                        run.exit_code < 0 ? "stopped" : ("exit " + std::to_string(run.exit_code)).c_str(),
                        run.exact ? "file exact" : "FILE NOT EXACT");
            // Flushed after each line, so progress shows as each run ends even when standard
            // output is a pipe.
            std::fflush(stdout);
            runs[c].push_back(run);
            // Removed again, so the large videos of many runs do not pile up in the work folder.
            fs::remove_all(out);
        }
    }
    return runs;
}

// The median over the rounds of runs[a] / runs[b] of what `of` picks.
double paired(const std::vector<Run>& a, const std::vector<Run>& b, double Run::*of) {
    std::vector<double> ratios;
    // Only rounds that both clients have; a round is skipped when either file is not exact or the
    // denominator is zero. Example: 2.0 seconds over 4.0 seconds gives 0.5 for that round.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i].exact && b[i].exact && b[i].*of > 0) ratios.push_back(a[i].*of / b[i].*of);
    }
    // When every round was skipped, this is 0.
    return median(ratios);
}

bool parse_options(int argc, char** argv, Options& options) {
    // Returns the lambda's verdict for each pair; an unknown name fails the whole parse, and main
    // then prints the usage text.
    return bench::read_option_pairs(argc, argv, [&options](const std::string& name, const std::string& text) {
        const char* value = text.c_str();
        if (name == "--cli") {
            options.cli = value;
        } else if (name == "--rounds") {
            // atoi yields 0 for text that is not a number, so the floor of 1 keeps every count and
            // size positive: --rounds x becomes 1.
            options.rounds = std::max(1, std::atoi(value));
        } else if (name == "--capped-mib") {
            options.capped_mib = std::max(1LL, std::atoll(value));
        } else if (name == "--cap-mib") {
            options.cap_mib = std::max(1LL, std::atoll(value));
        } else if (name == "--free-mib") {
            options.free_mib = std::max(1LL, std::atoll(value));
        } else if (name == "--sections") {
            options.sections = value;
        } else if (name == "--serve") {
            // Any number but 0 turns serving on; text that is not a number reads as 0.
            options.serve_only = std::atoi(value) != 0;
        } else {
            return false;
        }
        return true;
    });
}

// Each server holds a video of size bytes sent at bytes_per_second per connection, plus a small
// JSON file at /videos/v/meta.json whose one list entry names kVideoName; main passes 0 for the
// unthrottled server.
RangeFileServer::Script video_script(std::int64_t size, std::int64_t bytes_per_second) {
    RangeFileServer::Script script;
    script.size = size;
    script.bytes_per_second = bytes_per_second;
    script.files["/videos/v/meta.json"] =
        std::string(R"({"levels":{"ori":{"list":[{"filename":")") + kVideoName + R"("}]}}})";
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: segments_bench [--cli PATH] [--rounds N] [--capped-mib N] [--cap-mib N] [--free-mib N] "
                     "[--serve 1]\n");
        return 2;
    }
    // With the defaults: 64 MiB capped at 4 MiB/s per connection, and 512 MiB unthrottled.
    const std::int64_t capped_size = options.capped_mib * kMiB;
    const std::int64_t free_size = options.free_mib * kMiB;
    // Two separate range servers, so the counters and rate of the capped runs never mix with those
    // of the free ones.
    RangeFileServer capped(video_script(capped_size, options.cap_mib * kMiB));
    RangeFileServer free(video_script(free_size, 0));

    demo::Catalogue catalogue;
    // Adds a case whose video_key1 is key, and a video under key whose http_url is that range
    // server's meta.json address.
    auto add_entry = [&](const char* id, const std::string& key, const RangeFileServer& server) {
        demo::CaseEntry entry;
        entry.title = "分段下载";
        entry.author = "测试";
        entry.video_key1 = key;
        catalogue.cases[id] = entry;
        demo::VideoEntry video;
        video.http_url = server.origin() + "/videos/v/meta.json";
        video.filename = kVideoName;
        catalogue.videos[key] = video;
    };
    add_entry(kCappedCase, "capped", capped);
    add_entry(kFreeCase, "free", free);
    // Built after both range servers exist, since the catalogue already holds their origins.
    demo::DemoServer library(catalogue);
    if (!library.start()) {
        std::fprintf(stderr, "demo library: %s\n", library.error().c_str());
        return 1;
    }

    // Serve mode: prints the CLI options and the addresses, then reads standard input to its end
    // so that the servers stay up; nothing is timed.
    if (options.serve_only) {
        std::printf("options: --resource-host %s --preview-host %s\n", library.resource_host().c_str(),
                    library.preview_host().c_str());
        std::printf("capped: %s/cases?id=%s  video %s/videos/v/%s\n", library.resource_origin().c_str(), kCappedCase,
                    capped.origin().c_str(), kVideoName);
        std::printf("free: %s/cases?id=%s  video %s/videos/v/%s\n", library.resource_origin().c_str(), kFreeCase,
                    free.origin().c_str(), kVideoName);
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }

    // An empty result means the work folder could not be made, and the benchmark ends with status
    // 1.
    const std::optional<bench::WorkFolder> work =
        bench::WorkFolder::make((fs::temp_directory_path() / "brindlecast-segments-XXXXXX").string());
    if (!work) return 1;
    const fs::path& dir = work->path();
    // Read once from the --help text; without the option, connections() adds nothing and the
    // clients labelled --connections N run with the CLI's defaults.
    const bool has_connections = help_text(options.cli, dir).find("--connections") != std::string::npos;
    if (!has_connections) {
        std::printf("this brindlecast-cli has no --connections: its figures are for its one connection\n");
    }

    // Builds a Client's argument function for one case: options and library are captured by
    // reference, which holds because both live for the whole of main, while case_id and extra are
    // copied. The case URL goes last, after any extra options.
    auto cli = [&](const char* case_id, std::vector<std::string> extra) {
        return [&options, &library, case_id, extra](const fs::path& out) {
            std::vector<std::string> arguments = {options.cli, "--resource-host", library.resource_host(),
                                                  "--preview-host", library.preview_host(), "-o", out.string()};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.push_back(library.resource_origin() + "/cases?id=" + case_id);
            return arguments;
        };
    };
    auto connections = [&](const char* n) {
        return has_connections ? std::vector<std::string>{"--connections", n} : std::vector<std::string>{};
    };
    // Direct video addresses for aria2c and curl, which fetch the range server's file without
    // going through the library.
    const std::string capped_url = capped.origin() + "/videos/v/" + kVideoName;
    const std::string free_url = free.origin() + "/videos/v/" + kVideoName;
    auto curl = [](const std::string& url) {
        return [url](const fs::path& out) {
            return std::vector<std::string>{"curl", "-s", "-o", (out / kVideoName).string(), url};
        };
    };

    // Set to false by exact() once any run in any section saved a wrong file; it decides main's
    // exit status.
    bool all_exact = true;
    auto exact = [&](const std::vector<std::vector<Run>>& section) {
        for (const auto& client : section) {
            for (const Run& run : client) all_exact = all_exact && run.exact;
        }
    };
    std::vector<std::string> figures;
    // Keeps a figure line for the summary at the end; snprintf cuts at 199 characters, so a longer
    // label would be truncated.
    auto figure = [&](const char* what, double value, const char* goal) {
        char line[200];
        std::snprintf(line, sizeof line, "  %-62s %6.3f  (goal %s)", what, value, goal);
        figures.emplace_back(line);
    };
    if (options.runs("capped")) {
        std::printf("%lld MiB video, each connection capped at %lld MiB/s; %d paired rounds\n",
                    static_cast<long long>(options.capped_mib), static_cast<long long>(options.cap_mib),
                    options.rounds);
        // The figures below read runs by these indices: 0 is the eight-connection CLI, 1 the
        // default CLI, 2 aria2c and 3 curl.
        const std::vector<Client> throttled = {
            {"brindlecast-cli --connections 8", cli(kCappedCase, connections("8"))},
            {"brindlecast-cli (default)", cli(kCappedCase, {})},
            {"aria2c -x8 -s8 -k1M",
             [&](const fs::path& out) {
                 return std::vector<std::string>{"aria2c", "-q", "-x8", "-s8", "-k1M", "--allow-overwrite=true",
                                                 "--auto-file-renaming=false", "-d", out.string(), "-o",
                                                 kVideoName, capped_url};
             }},
            {"curl", curl(capped_url)},
        };
        const auto runs = run_rounds(throttled, capped, capped_size, options.rounds, dir);
        exact(runs);
        // A ratio of wall seconds, so below 1 means the CLI was faster: a round of 3.0 s against
        // 4.0 s gives 0.75.
        figure("time, brindlecast-cli --connections 8 / aria2c -x8 -s8 -k1M:",
               paired(runs[0], runs[2], &Run::seconds), "<= 1.00");
        figure("time, brindlecast-cli (default) / curl:", paired(runs[1], runs[3], &Run::seconds), "<= 0.30");
    }
    if (options.runs("free")) {
        std::printf("%lld MiB video, unthrottled, one connection; %d paired rounds\n",
                    static_cast<long long>(options.free_mib), options.rounds);
        const std::vector<Client> unthrottled = {
            {"brindlecast-cli --connections 1", cli(kFreeCase, connections("1"))},
            {"curl", curl(free_url)},
        };
        const auto runs = run_rounds(unthrottled, free, free_size, options.rounds, dir);
        exact(runs);
        // curl's seconds over the CLI's, so a higher number is better: 1.25 means the CLI took 80%
        // of curl's time.
        figure("unthrottled speed, brindlecast-cli --connections 1 / curl:",
               paired(runs[1], runs[0], &Run::seconds), ">= 1.00");
        // Processor time the other way round, CLI over curl, so lower is better; each figure is
        // the child's user plus system time.
        figure("unthrottled cpu (user + sys), brindlecast-cli / curl:", paired(runs[0], runs[1], &Run::cpu),
               "<= 1.05");
    }
    if (options.runs("wide")) {
        std::printf("peak memory at 16 connections\n");
        const std::vector<Client> wide = {
            {"brindlecast-cli --connections 16", cli(kCappedCase, connections("16"))}};
        // One round of one client against the capped server, so runs[0][0] is its only run.
        const auto runs = run_rounds(wide, capped, capped_size, 1, dir);
        exact(runs);
        char line[200];
        // peak_kib is scaled by 1024 to bytes and shown in decimal megabytes: 25,600 KiB shows as
        // 26.2 MB.
        std::snprintf(line, sizeof line, "peak memory, brindlecast-cli --connections 16: %.1f MB  (goal <= 30 MB)",
                      static_cast<double>(runs[0][0].peak_kib) * 1024 / 1e6);
        figures.emplace_back(line);
    }

    std::printf("medians of paired ratios:\n");
    for (const std::string& line : figures) std::printf("%s\n", line.c_str());
    if (!all_exact) std::printf("some file was NOT exact\n");
    // The figures are printed either way; the status is 0 only when every saved file matched, and
    // 1 otherwise.
    return all_exact ? 0 : 1;
}
