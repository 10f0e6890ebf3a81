// One file over several connections, against a file server that caps each
// connection's speed and counts connections and bytes, and misbehaves on cue.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "folder_contents.h"
#include "net/download.h"
#include "net/download_progress.h"
#include "net/host_slots.h"
#include "net/partial_file.h"
#include "net/partial_sidecar.h"
#include "range_file_server.h"
#include "recorders.h"
#include "text/cp936.h"
#include "wait_for.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::holds_file_bytes;
using testing::names_in;
using testing::RangeFileServer;
using testing::wait_for;
using Script = RangeFileServer::Script;

constexpr std::int64_t MiB = std::int64_t{1} << 20;
// What normally takes a fraction of a second, bounded for a loaded machine
// running the suite under sanitizers.
constexpr std::chrono::milliseconds kEventLimit(120000);

Script capped(std::int64_t size, std::int64_t bytes_per_second) {
    Script script;
    script.size = size;
    script.bytes_per_second = bytes_per_second;
    return script;
}

struct ProgressCall {
    std::int64_t total, received, elapsed, this_run;
};

class SegmentedDownload : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-segments-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        settings_.notifier = &notifier_;
        settings_.log = &log_;
        settings_.net.limits.first_retry_wait = std::chrono::milliseconds(1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    int download(const RangeFileServer& server, int connections) {
        calls_.clear();
        settings_.net.limits.connections = connections;
        const ProgressRoutine progress = [this](std::int64_t total, std::int64_t received,
                                                std::int64_t elapsed, std::int64_t this_run) {
            calls_.push_back({total, received, elapsed, this_run});
        };
        return download_with_progress(server.origin() + "/v/clip.mp4", target(), progress, 0, true,
                                      settings_);
    }
    std::string target() const { return (dir_ / "clip.mp4").string(); }
    std::string part() const { return target() + ".part"; }

    std::optional<PartialValidators> sidecar() const {
        return parse_sidecar(testing::read_file(target() + ".part.meta"));
    }
    std::int64_t held_in_sidecar() const {
        const auto read = sidecar();
        return read && read->held ? read->held->held_bytes() : 0;
    }

    std::vector<std::string> retry_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log_.lines) {
            const std::string text = cp936_to_utf8(line);
            if (text.find("下载中断,正在重试(") != std::string::npos) lines.push_back(text);
        }
        return lines;
    }

    // The progress runs over the whole file, a block at most at a time, and
    // its share rises to 100 and never beyond.
    void expect_progress_to_the_end(std::int64_t size, std::int64_t held_before) const {
        ASSERT_FALSE(calls_.empty());
        std::int64_t last = held_before;
        for (const ProgressCall& call : calls_) {
            EXPECT_EQ(call.total, size);
            EXPECT_GT(call.received, last);
            EXPECT_LE(call.received - last, static_cast<std::int64_t>(kDownloadBlockSize));
            EXPECT_EQ(call.this_run, call.received - held_before);
            EXPECT_GT(call.elapsed, 0);
            last = call.received;
        }
        EXPECT_EQ(calls_.back().received, size);
        EXPECT_EQ(cp936_to_utf8(download_progress_message(size, calls_.back().received)), "已下载:100%");
    }

    fs::path dir_;
    testing::RecordingNotifier notifier_;
    testing::RecordingLogSink log_;
    DownloadSettings settings_;
    std::vector<ProgressCall> calls_;
};

// The first byte a request head's range asks for; -1 without a range.
std::int64_t range_start(const std::string& head) {
    const std::string line = "\r\nRange:bytes=";
    const std::size_t at = head.find(line);
    if (at == std::string::npos) return -1;
    return std::stoll(head.substr(at + line.size()));
}

int connections_with_body(const RangeFileServer& server) {
    const auto sent = server.body_bytes_per_connection();
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [](std::int64_t bytes) { return bytes > 0; }));
}

// The caps below are ones the client keeps up with even under the
// sanitizers: what a server sends beyond a piece a connection ends early is
// what waits in the socket's buffers, lost when it closes.
constexpr std::int64_t kCap = 8 * MiB;

TEST_F(SegmentedDownload, FourConnectionsFetchTheFileByteExactAndNoMoreAtOnce) {
    const std::int64_t size = 64 * MiB + 12345;
    RangeFileServer server(capped(size, kCap));
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
    EXPECT_LE(server.peak_connections(), 4);
    EXPECT_GE(connections_with_body(server), 4);
    EXPECT_LE(server.body_bytes_sent(), size + size / 50);
    EXPECT_TRUE(notifier_.notices.empty());
    EXPECT_TRUE(retry_lines().empty());
    expect_progress_to_the_end(size, 0);
    // The first request is the one a single connection sends; each other
    // asks for a closed range.
    const auto heads = server.requests();
    ASSERT_GE(heads.size(), 4u);
    EXPECT_NE(heads.front().find("\r\nRange:bytes=0-\r\n"), std::string::npos);
    for (std::size_t i = 1; i < heads.size(); ++i) {
        EXPECT_TRUE(std::regex_search(heads[i], std::regex("\r\nRange:bytes=[0-9]+-[0-9]+\r\n"))) << heads[i];
    }
}

// A request head with the server's port, which differs by the run, made alike.
std::string alike(const std::string& head) {
    return std::regex_replace(head, std::regex("Host: 127\\.0\\.0\\.1:[0-9]+"), "Host: 127.0.0.1:#");
}

TEST_F(SegmentedDownload, OneConnectionSendsExactlyTheRequestOfASingleDownload) {
    const std::int64_t size = 24 * MiB;
    const std::string expected =
        "GET /v/clip.mp4 HTTP/1.1\r\nHost: 127.0.0.1:#\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)\r\n"
        "Range:bytes=0-\r\nPragma: no-cache\r\n\r\n";
    RangeFileServer server(capped(size, 0));
    ASSERT_EQ(download(server, 1), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(alike(heads[0]), expected);
    // Several connections begin with the same request.
    RangeFileServer wide(capped(size, 0));
    fs::remove(target());
    ASSERT_EQ(download(wide, 4), 0);
    EXPECT_EQ(alike(wide.requests().at(0)), expected);
}

TEST_F(SegmentedDownload, LessThanEightMiBMissingStaysOnOneConnection) {
    const std::int64_t size = 8 * MiB - 1;
    RangeFileServer server(capped(size, 0));
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_EQ(server.requests().size(), 1u);
}

// Extra connections that the server turns away or answers with something
// other than their range are dropped: the file comes over those that work,
// without a retry and without a notice.
TEST_F(SegmentedDownload, DropsTheConnectionsThatDoNotGetTheirRange) {
    using Wrong = RangeFileServer::WrongRange;
    using Refusal = RangeFileServer::Refusal;
    const std::int64_t size = 16 * MiB;
    auto limited = [&](Refusal refusal) {
        Script script = capped(size, 16 * MiB);
        script.max_connections = 2;
        script.refusal = refusal;
        return script;
    };
    auto wrong = [&](Wrong how) {
        Script script = capped(size, 16 * MiB);
        script.wrong_range = how;
        return script;
    };
    Script whole = capped(size, 16 * MiB);
    whole.ignore_ranges = true;
    const struct Case {
        const char* label;
        Script script;
        int working;  // connections that bring the file; 1: one brings it all
    } cases[] = {
        {"a third connection gets a 429", limited(Refusal::status_429), 2},
        {"a third connection gets a 503", limited(Refusal::status_503), 2},
        {"a third connection is reset", limited(Refusal::reset), 2},
        {"ranges answered with the whole file", whole, 1},
        {"ranges answered shifted", wrong(Wrong::shifted), 1},
        {"ranges answered short", wrong(Wrong::shorter), 1},
        // The last piece's range runs to the end: that one comes right.
        {"ranges answered to the end", wrong(Wrong::to_the_end), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_.lines.clear();
        std::error_code ignored;
        fs::remove(target(), ignored);
        RangeFileServer server(c.script);
        std::thread releaser;
        if (c.working > 1) {
            // The answers hold after the first MiB until every connection
            // has asked: on a loaded machine the first one could otherwise
            // bring the whole file before a working second one began.
            server.hold_after(MiB);
            releaser = std::thread([&server] {
                testing::wait_for([&server] { return server.requests().size() >= 4; }, kEventLimit);
                server.release();
            });
        }
        const int status = download(server, 4);
        if (releaser.joinable()) releaser.join();
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(holds_file_bytes(target(), size));
        EXPECT_TRUE(notifier_.notices.empty());
        EXPECT_TRUE(retry_lines().empty());
        expect_progress_to_the_end(size, 0);
        EXPECT_GE(connections_with_body(server), c.working);
        if (c.working == 1) {
            // One connection brought every byte of the file.
            const auto sent = server.body_bytes_per_connection();
            EXPECT_GE(*std::max_element(sent.begin(), sent.end()), size);
        }
    }
}

TEST_F(SegmentedDownload, AFileThatChangesBetweenPiecesStartsOverWithOneRetry) {
    const std::int64_t size = 24 * MiB;
    Script script = capped(size, 24 * MiB);
    script.etag = [](int answer) { return std::string(answer == 0 ? "\"one\"" : "\"two\""); };
    RangeFileServer server(script);
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_TRUE(notifier_.notices.empty());
    ASSERT_EQ(retry_lines().size(), 1u);
    EXPECT_NE(retry_lines()[0].find("下载中断,正在重试(1/5)"), std::string::npos);
}

TEST_F(SegmentedDownload, ACutEveryTenMiBOnEveryConnectionCostsNoMoreThanTwoPerCent) {
    const std::int64_t size = 64 * MiB;
    Script script = capped(size, kCap);
    script.cut_every = 10 * MiB;
    RangeFileServer server(script);
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_TRUE(server.wait_for_bytes_sent(size, kEventLimit));
    EXPECT_LE(server.body_bytes_sent(), size + size / 50);
    EXPECT_TRUE(notifier_.notices.empty());
    EXPECT_FALSE(retry_lines().empty());  // every cut piece went on from its own bytes
    expect_progress_to_the_end(size, 0);
}

TEST_F(SegmentedDownload, ABatchsCountOfConnectionsPerHostHoldsForItsPiecesToo) {
    const std::int64_t size = 32 * MiB;
    RangeFileServer server(capped(size, 2 * kCap));
    HostSlots slots(2);
    settings_.net.host_slots = &slots;
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_LE(server.peak_connections(), 2);
    EXPECT_EQ(slots.in_use(server.origin().substr(7)), 0);
}

// Stopped half-way, the partial file keeps its pieces and the sidecar names
// them; the next call fetches only what is missing, whether over several
// connections or one going from hole to hole.
TEST_F(SegmentedDownload, AStopKeepsThePiecesAndTheNextCallFetchesOnlyTheRest) {
    const std::int64_t size = 64 * MiB;
    for (const int next_connections : {4, 1}) {
        SCOPED_TRACE(next_connections);
        std::error_code ignored;
        fs::remove(target(), ignored);
        RangeFileServer server(capped(size, kCap));
        server.hold_after(size / 2);
        std::stop_source stop;
        settings_.net.stop = stop.get_token();
        std::atomic<int> result{1};
        std::thread first([&] { result = download(server, 4); });
        ASSERT_TRUE(server.wait_until_held(kEventLimit));
        // Within a second the sidecar names what came, a part block per
        // connection short at most.
        const std::int64_t sent = server.body_bytes_sent();
        const std::int64_t slack = 4 * static_cast<std::int64_t>(kDownloadBlockSize);
        EXPECT_TRUE(wait_for([&] { return held_in_sidecar() >= sent - slack; }, kEventLimit));
        stop.request_stop();
        first.join();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(notifier_.notices.empty());
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(part())), size);
        const auto kept = sidecar();
        ASSERT_TRUE(kept && kept->held);
        EXPECT_GE(kept->held->ranges().size(), 2u);  // pieces apart from each other
        const std::int64_t held = kept->held->held_bytes();
        EXPECT_LE(held, sent);

        server.release();
        server.reset_counts();
        settings_.net.stop = {};
        ASSERT_EQ(download(server, next_connections), 0);
        EXPECT_TRUE(holds_file_bytes(target(), size));
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
        EXPECT_TRUE(server.wait_for_bytes_sent(size - held, kEventLimit));
        EXPECT_LE(server.body_bytes_sent(), size - held + 4 * 64 * 1024);
        expect_progress_to_the_end(size, held);
        // The first request asks for the first hole, from the first byte missing.
        const ByteRange hole = kept->held->gaps(size).front();
        EXPECT_NE(server.requests().front().find("\r\nRange:bytes=" + format_byte_range(hole) + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(SegmentedDownload, APartialFileOfASingleConnectionContinuesOverSeveral) {
    const std::int64_t size = 40 * MiB;
    const std::int64_t held = 10 * MiB;
    RangeFileServer server(capped(size, kCap));
    {
        PartialFile partial;
        ASSERT_EQ(partial.open(target()), PartialFile::OpenResult::opened);
        ASSERT_TRUE(partial.store_validators({server.origin() + "/v/clip.mp4", size, "\"file-1\"",
                                              "Wed, 01 Jan 2025 00:00:00 GMT"}));
        for (std::int64_t at = 0; at < held;) {
            const std::string_view piece = testing::file_piece(at, std::min(held - at, MiB));
            ASSERT_TRUE(partial.append(piece.data(), piece.size()));
            at += static_cast<std::int64_t>(piece.size());
        }
    }
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_NE(server.requests().front().find("\r\nRange:bytes=10485760-\r\n"), std::string::npos);
    EXPECT_GT(server.requests().size(), 1u);
    // No request asks again for a byte the partial file held. (What the
    // server sends beyond the pieces depends on how far a loaded client
    // lags behind; the cut test bounds it where the client keeps up.)
    for (const std::string& head : server.requests()) {
        EXPECT_GE(range_start(head), held) << head;
    }
    expect_progress_to_the_end(size, held);
}

TEST_F(SegmentedDownload, HolesWhoseRangesComeWrongAreFetchedAsTheRestOfTheFile) {
    const std::int64_t size = 48 * MiB;
    RangeFileServer server(capped(size, 32 * MiB));
    server.hold_after(size / 2);
    std::stop_source stop;
    settings_.net.stop = stop.get_token();
    std::thread first([&] { download(server, 4); });
    ASSERT_TRUE(server.wait_until_held(kEventLimit));
    stop.request_stop();
    first.join();
    ASSERT_TRUE(sidecar() && sidecar()->held);
    ASSERT_GE(sidecar()->held->ranges().size(), 2u);

    // Now every closed range comes shifted: the holes are asked for as a
    // single connection asks, from their first byte on.
    Script script = capped(size, 0);
    script.wrong_range = RangeFileServer::WrongRange::shifted;
    server.set_script(script);
    server.release();
    settings_.net.stop = {};
    ASSERT_EQ(download(server, 4), 0);
    EXPECT_TRUE(holds_file_bytes(target(), size));
    EXPECT_TRUE(notifier_.notices.empty());
}

}  // namespace
}  // namespace brindlecast
