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
#include <map>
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

// Byte for byte what the server sent; an empty answer when it is.
std::string compare_file(const fs::path& path, const demo::Payload& payload) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "missing " + path.filename().string();
    std::error_code error;
    if (fs::file_size(path, error) != payload.size())
        return path.filename().string() + " has " + std::to_string(fs::file_size(path, error)) + " bytes, not " +
               std::to_string(payload.size());
    std::string block(kMiB, '\0');
    for (std::uint64_t offset = 0; offset < payload.size(); offset += kMiB) {
        const std::string expected = payload.bytes(offset, kMiB);
        in.read(block.data(), static_cast<std::streamsize>(expected.size()));
        if (block.compare(0, expected.size(), expected) != 0)
            return path.filename().string() + " differs near byte " + std::to_string(offset);
    }
    return {};
}

struct Finished {
    int status = -1;
    double seconds = 0;
};

// Runs a program with standard output and error into one file; its wall time
// counts from the spawn to its exit.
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

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The demo library and a relay in front of each of its servers.
class Setup {
public:
    Setup(demo::Catalogue catalogue, const relay::LinkSettings& link) : server_(std::move(catalogue)), link_(link) {}

    bool start() {
        if (!server_.start()) {
            std::fprintf(stderr, "keepalive_bench: demo library: %s\n", server_.error().c_str());
            return false;
        }
        const auto port_of = [](const std::string& host) { return std::atoi(host.c_str() + host.rfind(':') + 1); };
        resource_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.resource_host()), link_);
        preview_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.preview_host()), link_);
        if (!resource_->start() || !preview_->start()) {
            std::fprintf(stderr, "keepalive_bench: relay: %s%s\n", resource_->error().c_str(), preview_->error().c_str());
            return false;
        }
        // Every address in the answers names a relay, so no request goes around one.
        server_.library().set_hosts(resource_->host(), preview_->host());
        return true;
    }

    demo::DemoLibrary& library() { return server_.library(); }
    const relay::LinkRelay& resource() const { return *resource_; }
    const relay::LinkRelay& preview() const { return *preview_; }

    std::string url_of(const demo::ReceivedRequest& request) const {
        return request.server == demo::ServerRole::resource ? "http://" + resource_->host() + request.target
                                                            : "https://" + preview_->host() + request.target;
    }

private:
    demo::DemoServer server_;
    relay::LinkSettings link_;
    std::unique_ptr<relay::LinkRelay> resource_;
    std::unique_ptr<relay::LinkRelay> preview_;
};

// What one client's run cost, as the relays and the library saw it.
struct Run {
    Finished finished;
    relay::RelayCounters resource;
    relay::RelayCounters preview;
    std::vector<demo::ReceivedRequest> requests;
    std::string problem;  // empty when the run did its job

    std::uint64_t connections() const { return resource.connections + preview.connections; }
    std::uint64_t handshakes() const { return resource.tls_handshakes + preview.tls_handshakes; }
};

template <typename Client>
Run measure(Setup& setup, Client&& client) {
    setup.library().requests().clear();
    const auto resource_before = setup.resource().counters();
    const auto preview_before = setup.preview().counters();
    Run run;
    run.finished = client();
    run.resource = setup.resource().counters() - resource_before;
    run.preview = setup.preview().counters() - preview_before;
    run.requests = setup.library().requests().all();
    return run;
}

std::vector<std::string> cli_command(const Options& options, const Setup& setup, const fs::path& output_dir,
                                     const std::vector<Entry>& entries) {
    std::vector<std::string> command = {options.cli,
                                        "--resource-host", setup.resource().host(),
                                        "--preview-host", setup.preview().host(),
                                        "--ca-file", demo::demo_certificate_path(),
                                        "--output-dir", output_dir.string()};
    for (const Entry& entry : entries) command.push_back("http://" + setup.resource().host() + "/cases?id=" + entry.id);
    return command;
}

std::string check_saved(const fs::path& dir, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        for (const ExpectedFile& file : entry.files)
            if (std::string problem = compare_file(dir / file.name, file.payload); !problem.empty()) return problem;
    return {};
}

Run run_cli(const Options& options, Setup& setup, const fs::path& work, const Entry& entry) {
    const fs::path out = work / "cli";
    fs::remove_all(out);
    const fs::path log = work / "cli.log";
    Run run = measure(setup, [&] { return run_program(cli_command(options, setup, out, {entry}), log); });
    if (run.finished.status != 0) {
        run.problem = "exit status " + std::to_string(run.finished.status) + ": " + first_line(read_text(log));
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
    Run run = measure(setup, [&] { return run_program({"bash", (work / "baseline.sh").string()}, log); });
    if (run.finished.status != 0) {
        run.problem = "exit status " + std::to_string(run.finished.status) + ": " + first_line(read_text(log));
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
                  static_cast<unsigned long long>(run.resource.connections),
                  static_cast<unsigned long long>(run.preview.connections),
                  static_cast<unsigned long long>(run.connections()));
    char handshakes[32];
    std::snprintf(handshakes, sizeof handshakes, "%llu + %llu",
                  static_cast<unsigned long long>(run.resource.tls_handshakes),
                  static_cast<unsigned long long>(run.preview.tls_handshakes));
    const double ratio = run.finished.seconds / floor.seconds();
    const bool time_met = ratio <= kTimeGoal;
    const bool connections_met = run.resource.connections <= 1 && run.preview.connections <= 1;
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
                    static_cast<unsigned long long>(cli.connections()), baseline.finished.seconds,
                    baseline.requests.size(), static_cast<unsigned long long>(baseline.connections()));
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
    const Run run = measure(setup, [&] { return run_program(command, log); });
    const std::string said = read_text(log);
    if (run.finished.status == 2 && said.find("Usage") != std::string::npos) {
        std::printf("batch of %d entries: not supported by this build (%s)\n", kBatchEntries,
                    first_line(said).c_str());
        return true;
    }
    if (run.finished.status != 0) {
        std::printf("batch of %d entries FAILED: exit status %d: %s\n", kBatchEntries, run.finished.status,
                    first_line(said).c_str());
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--cli") options.cli = value;
        else if (arg == "--rtt-ms") options.rtts_ms = parse_list(value);
        else if (arg == "--mbit") options.mbit = std::atof(value.c_str());
        else if (arg == "--rounds") options.rounds = std::atoi(value.c_str());
        else if (arg == "--batch-rtt-ms") options.batch_rtt_ms = std::atof(value.c_str());
        else return std::nullopt;
    }
    if (options.rtts_ms.empty() || options.mbit <= 0 || options.rounds < 1) return std::nullopt;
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
    if (!fs::exists(options.cli)) {
        std::fprintf(stderr, "keepalive_bench: no %s; build brindlecast-cli first or pass --cli\n", options.cli.c_str());
        return 2;
    }
    // Both clients talk to the relays directly, never through a proxy from the environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    demo::Catalogue catalogue;
    const Entry entry = add_entry(catalogue, kEntryId, "entry", 1);
    std::vector<Entry> batch;
    for (int i = 1; i <= kBatchEntries; ++i) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "batch-%02d", i);
        batch.push_back(add_entry(catalogue, entry_id(i), tag, static_cast<std::uint32_t>(10 * i)));
    }

    char work_template[] = "/tmp/keepalive_bench.XXXXXX";
    if (::mkdtemp(work_template) == nullptr) {
        std::perror("keepalive_bench: mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    struct RemoveWork {
        fs::path path;
        ~RemoveWork() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove_work{work};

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
        if (!setup.start()) return 1;
        ok = bench_entry(options, setup, work, entry, link) && ok;
        if (rtt_ms == options.batch_rtt_ms) ok = bench_batch(options, setup, work, batch, link) && ok;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
