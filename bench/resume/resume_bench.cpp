// A 200 MiB video whose server cuts every connection after 10 MiB: timed for
// brindlecast-cli (the whole entry, through the demo library), for
// `wget -c --tries=30 --waitretry=0` and for `curl --retry 30 --retry-delay 0
// -C -`, in the same run. Prints the time and the bytes each client was sent,
// checks each file byte for byte, and the ratios against the goals: time at
// most 1.1 x the faster of wget and curl, bytes at most 1.02 x the file.
//
// usage: resume_bench [size_mib=200] [cut_mib=10] [rounds=3] [cli=path to brindlecast-cli]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_run.h"
#include "demo_server.h"
#include "raw_http_server.h"
#include "work_folder.h"

namespace {

namespace bench = brindlecast::bench;
namespace fs = std::filesystem;
using brindlecast::testing::RawHttpServer;

// A prime period, so that a piece stored at the wrong place never matches.
constexpr std::int64_t kPeriod = 1048573;

const std::string& pattern() {
    static const std::string bytes = [] {
        std::string p(kPeriod, '\0');
        for (std::int64_t i = 0; i < kPeriod; ++i) p[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        return p;
    }();
    return bytes;
}

// Sends bytes [first, end) of the file; false once the client is gone.
bool send_range(int socket, std::int64_t first, std::int64_t end) {
    const std::string& p = pattern();
    while (first < end) {
        const std::int64_t at = first % kPeriod;
        const std::int64_t length = std::min({end - first, kPeriod - at, std::int64_t{256 * 1024}});
        if (!RawHttpServer::send_all(socket, std::string_view(p).substr(at, length))) return false;
        first += length;
    }
    return true;
}

bool file_is_whole(const fs::path& path, std::int64_t size) {
    std::error_code error;
    if (static_cast<std::int64_t>(fs::file_size(path, error)) != size || error) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(kPeriod);
    for (std::int64_t at = 0; at < size; at += kPeriod) {
        const auto length = static_cast<std::streamsize>(std::min(kPeriod, size - at));
        in.read(chunk.data(), length);
        if (in.gcount() != length || std::string_view(chunk.data(), length) != std::string_view(pattern()).substr(0, length)) {
            return false;
        }
    }
    return true;
}

// A client's run as the child went (exit_code -1: stopped at the limit, or not
// started; cpu: user + system, less at the mercy of the neighbours) and what
// the server sent it.
struct Run : bench::ChildRun {
    std::int64_t bytes = 0;
    bool whole = false;
};

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t size = (argc > 1 ? std::atoll(argv[1]) : 200) << 20;
    const std::int64_t cut = (argc > 2 ? std::atoll(argv[2]) : 10) << 20;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string cli = argc > 4 ? argv[4] : BRINDLECAST_CLI_PATH;

    std::atomic<std::int64_t> sent{0};
    std::atomic<int> connections{0};
    RawHttpServer server([&](int socket, const std::string& head) {
        ++connections;
        if (head.rfind("GET /videos/v/meta.json ", 0) == 0) {
            const std::string body = R"({"levels":{"ori":{"list":[{"filename":"big.mp4"}]}}})";
            RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                            "Content-Length: " + std::to_string(body.size()) +
                                                "\r\nConnection: close\r\n\r\n" + body);
            return;
        }
        // Both "Range:bytes=N-" (ours) and "Range: bytes=N-" (wget, curl).
        std::int64_t first = 0;
        const std::size_t range = head.find("\r\nRange:");
        if (range != std::string::npos) first = std::atoll(head.c_str() + head.find('=', range) + 1);
        first = std::min(first, size);
        std::string answer = first > 0 || range != std::string::npos
                                 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                       std::to_string(first) + "-" + std::to_string(size - 1) + "/" +
                                       std::to_string(size) + "\r\n"
                                 : std::string("HTTP/1.1 200 OK\r\n");
        answer += "Content-Length: " + std::to_string(size - first) +
                  "\r\nETag: \"big-1\"\r\nConnection: close\r\n\r\n";
        if (!RawHttpServer::send_all(socket, answer)) return;
        const std::int64_t end = std::min(size, first + cut);
        if (send_range(socket, first, end)) sent += end - first;
    });
    const std::string video_url = server.origin() + "/videos/v/big.mp4";

    brindlecast::demo::Catalogue catalogue;
    brindlecast::demo::CaseEntry entry;
    entry.title = "断点续传";
    entry.author = "测试";
    entry.video_key1 = "v";
    catalogue.cases["ff808081769a6f150176a809d8d4c0de"] = entry;
    brindlecast::demo::VideoEntry video;
    video.http_url = server.origin() + "/videos/v/meta.json";
    video.filename = "big.mp4";
    catalogue.videos["v"] = video;
    brindlecast::demo::DemoServer library(catalogue);
    if (!library.start()) {
        std::fprintf(stderr, "demo library: %s\n", library.error().c_str());
        return 1;
    }

    const std::optional<bench::WorkFolder> work =
        bench::WorkFolder::make((fs::temp_directory_path() / "brindlecast-resume-XXXXXX").string());
    if (!work) return 1;
    const fs::path& dir = work->path();

    struct Client {
        const char* name;
        std::vector<std::string> arguments;  // "{out}" is the output folder
        const char* file;
    };
    const std::vector<Client> clients = {
        {"brindlecast-cli",
         {cli, "--resource-host", library.resource_host(), "--preview-host", library.preview_host(),
          "-q", "-o", "{out}", library.resource_origin() + "/cases?id=ff808081769a6f150176a809d8d4c0de"},
         "big.mp4"},
        {"wget -c", {"wget", "-q", "-c", "--tries=30", "--waitretry=0", "-P", "{out}", video_url}, "big.mp4"},
        {"curl -C -", {"curl", "-s", "--retry", "30", "--retry-delay", "0", "-C", "-", "-o", "{out}/big.mp4", video_url},
         "big.mp4"},
        {"curl -C - --retry-all-errors",
         {"curl", "-s", "--retry", "30", "--retry-delay", "0", "--retry-all-errors", "-C", "-", "-o",
          "{out}/big.mp4", video_url},
         "big.mp4"},
    };
    std::printf("file %lld MiB, the server cuts every connection after %lld MiB; best of %d rounds\n",
                static_cast<long long>(size >> 20), static_cast<long long>(cut >> 20), rounds);
    std::vector<Run> runs(clients.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < clients.size(); ++c) {
            const Client& client = clients[c];
            // A client that cannot finish is not timed again.
            if (round > 0 && !runs[c].whole) continue;
            const fs::path out = dir / std::to_string(c);
            fs::create_directories(out);
            std::vector<std::string> arguments;
            for (std::string argument : client.arguments) {
                const std::size_t at = argument.find("{out}");
                if (at != std::string::npos) argument.replace(at, 5, out.string());
                arguments.push_back(argument);
            }
            sent = 0;
            connections = 0;
            Run run{bench::run_child(arguments, out / "client.log", std::chrono::seconds(60))};
            run.bytes = sent;
            run.whole = file_is_whole(out / client.file, size);
            std::printf("  round %d  %-30s %7.3f s (cpu %.3f s)  %9.2f MiB sent (x %.4f)  %2d connections  %s  file %s\n",
                        round + 1, client.name, run.seconds, run.cpu, static_cast<double>(run.bytes) / (1 << 20),
                        static_cast<double>(run.bytes) / static_cast<double>(size), connections.load(),
                        run.exit_code < 0 ? "stopped after 60 s"
                                          : ("exit " + std::to_string(run.exit_code)).c_str(),
                        run.whole ? "whole and exact" : "NOT whole");
            std::fflush(stdout);
            if (round == 0 || run.seconds < runs[c].seconds) runs[c] = run;
            fs::remove_all(out);
        }
    }

    // The peers that really continued: a client that gave up is no yardstick.
    double fastest_peer = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].whole && (fastest_peer == 0 || runs[i].seconds < fastest_peer)) fastest_peer = runs[i].seconds;
    }
    const Run& ours = runs[0];
    std::printf("best: brindlecast-cli %.3f s", ours.seconds);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].whole) std::printf(", %s %.3f s", clients[i].name, runs[i].seconds);
    }
    std::printf("\nbrindlecast-cli: %s\n", ours.whole ? "the file is whole" : "the file is NOT whole");
    if (fastest_peer > 0) {
        std::printf("time / faster peer that finished:  %.3f  (goal <= 1.10)\n", ours.seconds / fastest_peer);
    }
    std::printf("bytes sent / file size:            %.4f  (goal <= 1.02)\n",
                static_cast<double>(ours.bytes) / static_cast<double>(size));
    return ours.whole ? 0 : 1;
}
