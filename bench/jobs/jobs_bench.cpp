// What -j brings on a slow link. The demo library serves ten entries, each a
// 64 KiB PDF and two 2 MiB videos; a link relay in front of each of its two
// servers emulates a 150 ms, 100 Mbit/s link; and in the same run this times
// brindlecast-cli on the batch with -j 1, -j 4, -j 8 and the default (3),
// checks every file it saved, and prints each time, its ratio to -j 1 and
// the goal, with the connections the relays counted and the machine's load.
//
// usage: jobs_bench [--cli PATH] [--rtt-ms 150] [--mbit 100] [--rounds 1]

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

#include "demo_server.h"
#include "link_relay.h"
#include "relay_self_check.h"

extern char** environ;

namespace {

namespace demo = brindlecast::demo;
namespace relay = brindlecast::relay;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPdfBytes = 64 * 1024;
constexpr std::uint64_t kVideoBytes = 2 * kMiB;
constexpr int kEntries = 10;

struct Options {
    std::string cli = BRINDLECAST_CLI_PATH;
    double rtt_ms = 150;
    double mbit = 100;
    int rounds = 1;
};

// One way of running the batch, and the most it may take against -j 1.
struct Variant {
    const char* name;
    std::vector<std::string> options;
    double goal;  // 0: the baseline
};

struct ExpectedFile {
    std::string name;
    demo::Payload payload;
};

struct Entry {
    std::string id;
    std::vector<ExpectedFile> files;
};

Entry add_entry(demo::Catalogue& catalogue, int n) {
    char id[40];
    std::snprintf(id, sizeof id, "ff808081769a6f150176a809d8d4%04x", 0xb100 + n);
    Entry entry{id, {}};
    const std::string tag = "jobs-" + std::to_string(n);
    catalogue.add_document(tag, demo::Payload::generated(kPdfBytes, 1000 + n, "application/pdf"));
    demo::CaseEntry listed;
    listed.title = tag;
    listed.author = "Bench";
    listed.preview = demo::preview_address(tag);
    entry.files.push_back({tag + ".pdf", catalogue.preview_files.at("/files/" + tag + ".pdf")});
    for (int v = 1; v <= 2; ++v) {
        const std::string key = tag + "-" + std::to_string(v);
        demo::VideoEntry video;
        video.filename = key + ".mp4";
        video.video = demo::Payload::generated(kVideoBytes, 2000 + 10 * n + v, "video/mp4");
        catalogue.videos[key] = video;
        (v == 1 ? listed.video_key1 : listed.video_key2) = key;
        entry.files.push_back({video.filename, video.video});
    }
    catalogue.cases[entry.id] = listed;
    return entry;
}

// Byte for byte what the server sent; an empty answer when it is.
std::string compare_file(const fs::path& path, const demo::Payload& payload) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "missing " + path.filename().string();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes != payload.all_bytes()) return path.filename().string() + " differs from what was sent";
    return {};
}

struct Finished {
    int status = -1;
    double seconds = 0;
};

// Runs a program with both outputs into one file; wall time from spawn to exit.
Finished run_program(const std::vector<std::string>& arguments, const fs::path& output) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    Finished finished;
    const auto began = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return finished;
    int status = 0;
    ::waitpid(child, &status, 0);
    finished.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

std::string first_line_of(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Run {
    Finished finished;
    relay::RelayCounters resource;
    relay::RelayCounters preview;
    std::string problem;
};

class Bench {
public:
    Bench(const Options& options, demo::Catalogue catalogue, std::vector<Entry> entries, fs::path work)
        : options_(options), server_(std::move(catalogue)), entries_(std::move(entries)), work_(std::move(work)) {}

    bool start(const relay::LinkSettings& link) {
        if (!server_.start()) {
            std::fprintf(stderr, "jobs_bench: demo library: %s\n", server_.error().c_str());
            return false;
        }
        const auto port_of = [](const std::string& host) { return std::atoi(host.c_str() + host.rfind(':') + 1); };
        resource_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.resource_host()), link);
        preview_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.preview_host()), link);
        if (!resource_->start() || !preview_->start()) {
            std::fprintf(stderr, "jobs_bench: relay: %s%s\n", resource_->error().c_str(), preview_->error().c_str());
            return false;
        }
        // Every address in the answers names a relay, so no request goes around one.
        server_.library().set_hosts(resource_->host(), preview_->host());
        return true;
    }

    Run run(const Variant& variant) {
        const fs::path out = work_ / "out";
        fs::remove_all(out);
        std::vector<std::string> command = {options_.cli, "--resource-host", resource_->host(), "--preview-host",
                                            preview_->host(), "--ca-file", demo::demo_certificate_path(),
                                            "--output-dir", out.string()};
        command.insert(command.end(), variant.options.begin(), variant.options.end());
        for (const Entry& entry : entries_) command.push_back("http://" + resource_->host() + "/cases?id=" + entry.id);
        const auto resource_before = resource_->counters();
        const auto preview_before = preview_->counters();
        Run run;
        const fs::path log = work_ / "cli.log";
        run.finished = run_program(command, log);
        run.resource = resource_->counters() - resource_before;
        run.preview = preview_->counters() - preview_before;
        if (run.finished.status != 0) {
            run.problem = "exit status " + std::to_string(run.finished.status) + ": " + first_line_of(log);
            return run;
        }
        for (const Entry& entry : entries_) {
            for (const ExpectedFile& file : entry.files) {
                run.problem = compare_file(out / file.name, file.payload);
                if (!run.problem.empty()) return run;
            }
        }
        return run;
    }

private:
    const Options& options_;
    demo::DemoServer server_;
    std::vector<Entry> entries_;
    fs::path work_;
    std::unique_ptr<relay::LinkRelay> resource_;
    std::unique_ptr<relay::LinkRelay> preview_;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--cli") options.cli = value;
        else if (arg == "--rtt-ms") options.rtt_ms = std::atof(value.c_str());
        else if (arg == "--mbit") options.mbit = std::atof(value.c_str());
        else if (arg == "--rounds") options.rounds = std::atoi(value.c_str());
        else return std::nullopt;
    }
    if (options.rtt_ms < 0 || options.mbit <= 0 || options.rounds < 1) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: jobs_bench [--cli PATH] [--rtt-ms 150] [--mbit 100] [--rounds 1]\n");
        return 2;
    }
    const Options& options = *parsed;
    if (!fs::exists(options.cli)) {
        std::fprintf(stderr, "jobs_bench: no %s; build brindlecast-cli first or pass --cli\n", options.cli.c_str());
        return 2;
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    relay::LinkSettings link;
    link.rtt = std::chrono::microseconds(static_cast<long long>(options.rtt_ms * 1000));
    link.bits_per_second = options.mbit * 1e6;
    std::printf("=== %d entries of a %llu KiB PDF and two %llu MiB videos, RTT %.0f ms, %.0f Mbit/s each way\n",
                kEntries, static_cast<unsigned long long>(kPdfBytes / 1024),
                static_cast<unsigned long long>(kVideoBytes / kMiB), options.rtt_ms, options.mbit);
    std::fflush(stdout);
    if (!relay::run_self_check(link, stdout)) return 1;

    demo::Catalogue catalogue;
    std::vector<Entry> entries;
    std::uint64_t bytes = 0;
    for (int n = 1; n <= kEntries; ++n) {
        entries.push_back(add_entry(catalogue, n));
        for (const ExpectedFile& file : entries.back().files) bytes += file.payload.size();
    }
    char work_template[] = "/tmp/jobs_bench.XXXXXX";
    if (::mkdtemp(work_template) == nullptr) {
        std::perror("jobs_bench: mkdtemp");
        return 1;
    }
    struct RemoveWork {
        fs::path path;
        ~RemoveWork() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove_work{work_template};
    Bench bench(options, std::move(catalogue), std::move(entries), work_template);
    if (!bench.start(link)) return 1;

    const std::vector<Variant> variants = {
        {"-j 1", {"-j", "1"}, 0},
        {"-j 4", {"-j", "4"}, 0.42},
        {"-j 8", {"-j", "8"}, 0.36},
        {"default (3)", {}, 0.52},
    };
    std::printf("bytes alone: %.3f s; load average before: %s\n", static_cast<double>(bytes) * 8 / link.bits_per_second,
                load_average().c_str());
    // The best of the rounds for each, the variants taking turns so that a
    // passing load falls on all of them alike.
    std::vector<std::optional<Run>> best(variants.size());
    for (int round = 1; round <= options.rounds; ++round) {
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const Run run = bench.run(variants[v]);
            if (!run.problem.empty()) {
                std::printf("%s FAILED: %s\n", variants[v].name, run.problem.c_str());
                return 1;
            }
            std::printf("round %d: %-12s %7.3f s  connections resource %llu, preview %llu\n", round,
                        variants[v].name, run.finished.seconds,
                        static_cast<unsigned long long>(run.resource.connections),
                        static_cast<unsigned long long>(run.preview.connections));
            std::fflush(stdout);
            if (!best[v] || run.finished.seconds < best[v]->finished.seconds) best[v] = run;
        }
    }
    const double baseline = best[0]->finished.seconds;
    bool met = true;
    std::printf("best of %d round(s); load average after: %s\n", options.rounds, load_average().c_str());
    std::printf("  %-12s %9s %14s %10s\n", "run", "time", "ratio to -j 1", "goal");
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const double seconds = best[v]->finished.seconds;
        const double ratio = seconds / baseline;
        if (variants[v].goal == 0) {
            std::printf("  %-12s %7.3f s %14s %10s\n", variants[v].name, seconds, "1.00", "(baseline)");
            continue;
        }
        const bool ok = ratio <= variants[v].goal;
        met = met && ok;
        std::printf("  %-12s %7.3f s %14.2f %7s%.2f  %s\n", variants[v].name, seconds, ratio, "<= ", variants[v].goal,
                    ok ? "goal met" : "above goal");
    }
    return met ? 0 : 1;
}
