// What -j brings on a slow link. The demo library serves ten entries, each a
// 64 KiB PDF and two 2 MiB videos; a link relay in front of each of its two
// servers emulates a 150 ms, 100 Mbit/s link; and in the same run this times
// brindlecast-cli on the batch with -j 1, -j 4, -j 8 and the default (3),
// checks every file it saved, and prints each time, its ratio to -j 1 and
// the goal, with the connections the relays counted and the machine's load.
//
// usage: jobs_bench [--cli PATH] [--rtt-ms 150] [--mbit 100] [--rounds 1]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
constexpr std::uint64_t kPdfBytes = 64 * 1024;
constexpr std::uint64_t kVideoBytes = 2 * kMiB;
// Ten entries of a 64 KiB PDF and two 2 MiB videos come to 10 × (65,536 + 2 × 2,097,152) =
// 42,598,400 bytes, which main's "bytes alone" line turns into 42,598,400 × 8 / 100e6 ≈ 3.408 s at
// the default 100 Mbit/s.
constexpr int kEntries = 10;

// The defaults match the usage line; parse_options rejects a negative RTT, a bandwidth of zero or
// less and fewer than one round.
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
    // The ratio of this variant's best time to the best -j 1 time may not exceed this.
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

// The id is a fixed 28-character prefix plus four hex digits of 0xb100 + n, so n = 1 gives "…b101"
// and n = 10 gives "…b10a": 32 characters, which fits the 40-byte buffer.
Entry add_entry(demo::Catalogue& catalogue, int n) {
    char id[40];
    std::snprintf(id, sizeof id, "ff808081769a6f150176a809d8d4%04x", 0xb100 + n);
    Entry entry{id, {}};
    const std::string tag = "jobs-" + std::to_string(n);
    // Seeds are 1000 + n for PDFs and 2000 + 10n + v for videos, so entries 1 to 10 never share a
    // payload.
    catalogue.add_document(tag, demo::Payload::generated(kPdfBytes, 1000 + n, "application/pdf"));
    demo::CaseEntry listed;
    listed.title = tag;
    listed.author = "Bench";
    listed.preview = demo::preview_address(tag);
    // The expected PDF is read back from the catalogue's preview_files under the path add_document
    // used, and at() throws if it is not there.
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
    // The case is registered only after both video keys are set, so the server lists the PDF and
    // both videos together.
    catalogue.cases[entry.id] = listed;
    return entry;
}

// Byte for byte what the server sent; an empty answer when it is.
std::string compare_file(const fs::path& path, const demo::Payload& payload) {
    // Only a missing file is named as such; any other kind of mismatch is reported as a
    // difference.
    const bench::FileMismatch mismatch = bench::compare_with_payload(path, payload);
    if (mismatch.same()) return {};
    if (mismatch.kind == bench::FileMismatch::Kind::missing) return "missing " + path.filename().string();
    return path.filename().string() + " differs from what was sent";
}

// Takes the first three fields of /proc/loadavg; if the file cannot be read the fields stay empty
// and only the separating spaces come back.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Run {
    bench::ChildRun finished;
    bench::LinkCounts links;
    std::string problem;
};

// Runs the CLI against one relayed library kept up across every variant and round, so the relays'
// counters keep growing and each run reads its share as a difference.
class Bench {
public:
    Bench(const Options& options, demo::Catalogue catalogue, const relay::LinkSettings& link,
          std::vector<Entry> entries, fs::path work)
        : options_(options), library_(std::move(catalogue), link), entries_(std::move(entries)),
          work_(std::move(work)) {}

    // The library must be started before run() is called; on failure the reason goes to stderr.
    bool start() {
        const std::string error = library_.start();
        if (!error.empty()) std::fprintf(stderr, "jobs_bench: %s\n", error.c_str());
        return error.empty();
    }

    Run run(const Variant& variant) {
        const fs::path out = work_ / "out";
        // The output folder is emptied first so that files saved by an earlier variant cannot pass
        // this variant's check.
        fs::remove_all(out);
        std::vector<std::string> command = library_.cli_command(options_.cli, out);
        command.insert(command.end(), variant.options.begin(), variant.options.end());
        // Every entry's URL follows the variant's options, so one CLI process fetches the whole
        // batch.
        for (const Entry& entry : entries_) command.push_back(library_.case_url(entry.id));
        const bench::LinkCounts before = library_.counts();
        Run run;
        const fs::path log = work_ / "cli.log";
        run.finished = bench::run_child(command, log);
        // Counts from before the child are subtracted, leaving only the connections this run
        // opened.
        run.links = library_.counts() - before;
        // A nonzero exit skips the file checks and reports the first line of the CLI's log.
        if (run.finished.shell_status() != 0) {
            run.problem = "exit status " + std::to_string(run.finished.shell_status()) + ": " +
                          bench::first_line(bench::read_text(log));
            return run;
        }
        for (const Entry& entry : entries_) {
            for (const ExpectedFile& file : entry.files) {
                // Checking stops at the first wrong or missing file; an empty problem means every
                // file matched.
                run.problem = compare_file(out / file.name, file.payload);
                if (!run.problem.empty()) return run;
            }
        }
        return run;
    }

private:
    // A reference: the Options passed in must outlive the Bench, as the parsed options in main do.
    const Options& options_;
    bench::RelayedLibrary library_;
    std::vector<Entry> entries_;
    fs::path work_;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    const bool read = bench::read_option_pairs(argc, argv, [&](const std::string& arg, const std::string& value) {
        if (arg == "--cli") options.cli = value;
        else if (arg == "--rtt-ms") options.rtt_ms = std::atof(value.c_str());
        else if (arg == "--mbit") options.mbit = std::atof(value.c_str());
        else if (arg == "--rounds") options.rounds = std::atoi(value.c_str());
        else return false;
        return true;
    });
    // std::atof and std::atoi give 0 on text they cannot read, so a bad --mbit or --rounds is
    // rejected while a bad --rtt-ms becomes an RTT of 0.
    if (!read || options.rtt_ms < 0 || options.mbit <= 0 || options.rounds < 1) return std::nullopt;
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
    if (!bench::have_cli("jobs_bench", options.cli)) return 2;
    bench::clear_proxy_settings();

    relay::LinkSettings link;
    // Milliseconds become whole microseconds with the fraction cut off: 150 gives 150,000.
    link.rtt = std::chrono::microseconds(static_cast<long long>(options.rtt_ms * 1000));
    link.bits_per_second = options.mbit * 1e6;
    std::printf("=== %d entries of a %llu KiB PDF and two %llu MiB videos, RTT %.0f ms, %.0f Mbit/s each way\n",
                kEntries, static_cast<unsigned long long>(kPdfBytes / 1024),
                static_cast<unsigned long long>(kVideoBytes / kMiB), options.rtt_ms, options.mbit);
    std::fflush(stdout);
    // The relay's own check of the emulated link runs before any catalogue or server is built; if
    // it fails, the exit status is 1.
    if (!relay::run_self_check(link, stdout)) return 1;

    demo::Catalogue catalogue;
    std::vector<Entry> entries;
    std::uint64_t bytes = 0;
    for (int n = 1; n <= kEntries; ++n) {
        entries.push_back(add_entry(catalogue, n));
        for (const ExpectedFile& file : entries.back().files) bytes += file.payload.size();
    }
    const std::optional<bench::WorkFolder> work = bench::WorkFolder::make("/tmp/jobs_bench.XXXXXX");
    if (!work) {
        std::perror("jobs_bench: mkdtemp");
        return 1;
    }
    Bench bench(options, std::move(catalogue), link, std::move(entries), work->path());
    if (!bench.start()) return 1;

    // The -j 1 baseline must stay first, since the ratios divide by best[0]; a goal of 0.42 means
    // -j 4 must take at most 42% of the -j 1 time.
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
    // Each round runs every variant in turn, so a variant's best time comes from the same rounds
    // as the others.
    for (int round = 1; round <= options.rounds; ++round) {
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const Run run = bench.run(variants[v]);
            if (!run.problem.empty()) {
                std::printf("%s FAILED: %s\n", variants[v].name, run.problem.c_str());
                // Any failed run ends the bench at once with status 1, so every later best[v]
                // holds a run.
                return 1;
            }
            std::printf("round %d: %-12s %7.3f s  connections resource %llu, preview %llu\n", round,
                        variants[v].name, run.finished.seconds,
                        static_cast<unsigned long long>(run.links.resource.connections),
                        static_cast<unsigned long long>(run.links.preview.connections));
            std::fflush(stdout);
            // Only the fastest run of each variant is kept.
            if (!best[v] || run.finished.seconds < best[v]->finished.seconds) best[v] = run;
        }
    }
    // best[0] always holds a run here: rounds is at least 1 and every failure has already
    // returned.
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
        // For example, -j 1 at 10.0 s and -j 4 at 4.0 s give a ratio of 0.40, under 0.42, so the
        // goal is met.
        const bool ok = ratio <= variants[v].goal;
        met = met && ok;
        std::printf("  %-12s %7.3f s %14.2f %7s%.2f  %s\n", variants[v].name, seconds, ratio, "<= ", variants[v].goal,
                    ok ? "goal met" : "above goal");
    }
    // Status 1 when any variant's goal was missed; usage errors returned 2 earlier.
    return met ? 0 : 1;
}
