// brindlecast-cli fetching one video over several connections from a file
// server that caps each connection and counts what it sends: killed
// half-way and run again, and with --connections 1.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "net/download.h"
#include "net/partial_sidecar.h"
#include "range_file_server.h"
#include "served_video.h"
#include "wait_for.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::ChildExit;
using testing::ChildProcess;
using testing::holds_file_bytes;
using testing::LibraryFixture;
using testing::names_in;
using testing::RangeFileServer;
using testing::read_file;
using testing::wait_for;

const std::string kCli = BRINDLECAST_CLI_PATH;
const std::string kCaseId = "ff808081769a6f150176a809d8d45e0a";
constexpr const char* kVideoName = testing::kServedVideoName;
constexpr const char* kPdfName = "分段的案例.pdf";
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::chrono::milliseconds kEventLimit(120000);

// The served video's entry, with a document to fetch before it.
demo::Catalogue catalogue_for(const RangeFileServer& server) {
    demo::Catalogue catalogue = testing::served_video_catalogue(server, kCaseId);
    catalogue.add_document("pieces-doc", demo::Payload::generated(4 * 10240 + 3, 9, "application/pdf"));
    catalogue.cases[kCaseId].preview = demo::preview_address("pieces-doc");
    return catalogue;
}

// The video's requests among those the server got.
std::vector<std::string> video_requests(const RangeFileServer& server) {
    std::vector<std::string> heads;
    for (const std::string& head : server.requests()) {
        if (head.rfind(std::string("GET /v/") + kVideoName + " ", 0) == 0) heads.push_back(head);
    }
    return heads;
}

class CliSegments : public ::testing::Test {
protected:
    explicit CliSegments(std::int64_t size = 64 * MiB)
        : size_(size),
          server_(testing::served_video_script(size)),
          library_(catalogue_for(server_)),
          output_(library_.run_directory() / "out") {}

    std::vector<std::string> arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {
            "--resource-host", library_.resource_host(), "--preview-host", library_.preview_host(),
            "--ca-file", testing::test_certificate_path(), "-q", "-o", output_.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back("http://" + library_.resource_host() + "/cases?id=" + kCaseId);
        return arguments;
    }
    fs::path target() const { return output_ / kVideoName; }
    fs::path part() const { return output_ / (std::string(kVideoName) + ".part"); }
    std::optional<PartialValidators> sidecar() const {
        return parse_sidecar(read_file(output_ / (std::string(kVideoName) + ".part.meta")));
    }
    std::int64_t held() const {
        const auto read = sidecar();
        return read && read->held ? read->held->held_bytes() : 0;
    }

    std::int64_t size_;
    RangeFileServer server_;
    LibraryFixture library_;
    fs::path output_;
};

TEST_F(CliSegments, AKilledRunIsContinuedByTheNextWhichFetchesOnlyTheMissingRanges) {
    server_.hold_after(size_ / 2);
    std::int64_t kept = 0;
    std::vector<ByteRange> ranges;
    {
        ChildProcess first(kCli, arguments());
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(server_.wait_until_held(kEventLimit));
        // Within a second the sidecar names what came, a part block of each
        // connection short at most.
        const std::int64_t sent = server_.body_bytes_sent();
        const std::int64_t slack = 4 * static_cast<std::int64_t>(kDownloadBlockSize);
        ASSERT_TRUE(wait_for([&] { return !first.running() || held() >= sent - slack; }, kEventLimit));
        ASSERT_TRUE(first.running());
        first.signal(SIGKILL);
        const ChildExit killed = first.wait(kEventLimit);
        ASSERT_EQ(killed.signal, SIGKILL);
        kept = held();
        ranges = sidecar()->held->ranges();
        EXPECT_LE(kept, sent);
    }
    // The partial file has the whole file's size, its pieces where they belong.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(part())), size_);
    EXPECT_GE(ranges.size(), 2u);
    server_.release();
    server_.reset_counts();

    ChildProcess second(kCli, arguments());
    const ChildExit done = second.wait(kEventLimit);
    ASSERT_FALSE(done.timed_out);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_TRUE(holds_file_bytes(target().string(), size_));
    EXPECT_EQ(names_in(output_), (std::set<std::string>{kPdfName, kVideoName}));
    // Only the missing ranges were asked for, and sent with no more than
    // 64 KiB to spare for each piece.
    EXPECT_TRUE(server_.wait_for_bytes_sent(size_ - kept, kEventLimit));
    EXPECT_LE(server_.body_bytes_sent(), size_ - kept + 4 * 64 * 1024);
    for (const std::string& head : video_requests(server_)) {
        const std::size_t at = head.find("\r\nRange:bytes=");
        ASSERT_NE(at, std::string::npos) << head;
        const std::int64_t first = std::stoll(head.substr(at + 14));
        for (const ByteRange& range : ranges) {
            EXPECT_FALSE(range.first <= first && first < range.end) << head;
        }
    }
}

TEST_F(CliSegments, AStopEndsEveryConnectionAndKeepsThePiecesAndTheirSidecar) {
    server_.hold_after(size_ / 2);
    ChildProcess child(kCli, arguments());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(server_.wait_until_held(kEventLimit));
    ASSERT_GE(server_.open_connections(), 2);
    child.signal(SIGTERM);
    // Well short of the low-speed rule's minute, which alone would end the
    // held transfers.
    const ChildExit stopped = child.wait(std::chrono::seconds(30));
    ASSERT_FALSE(stopped.timed_out);
    EXPECT_EQ(stopped.exit_code, 143);
    EXPECT_EQ(stopped.err, "");
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(part())), size_);
    const auto kept = sidecar();
    ASSERT_TRUE(kept && kept->held);
    EXPECT_GE(kept->held->ranges().size(), 2u);
    // Every connection has gone: the server sees them close.
    EXPECT_TRUE(wait_for([&] { return server_.open_connections() == 0; }, kEventLimit));
    EXPECT_FALSE(fs::exists(target()));
}

class CliOneConnection : public CliSegments {
protected:
    CliOneConnection() : CliSegments(24 * MiB) {}
};

TEST_F(CliOneConnection, OneConnectionSendsTheSingleRequestOfOld) {
    ChildProcess one(kCli, arguments({"--connections", "1"}));
    const ChildExit done = one.wait(kEventLimit);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_TRUE(holds_file_bytes(target().string(), size_));
    const std::vector<std::string> single = video_requests(server_);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NE(single[0].find("\r\nRange:bytes=0-\r\n"), std::string::npos) << single[0];

    // The default splits, and its first request is the same to the byte.
    fs::remove_all(output_);
    server_.reset_counts();
    ChildProcess wide(kCli, arguments());
    ASSERT_EQ(wide.wait(kEventLimit).exit_code, 0);
    EXPECT_TRUE(holds_file_bytes(target().string(), size_));
    const std::vector<std::string> several = video_requests(server_);
    ASSERT_GT(several.size(), 1u);
    EXPECT_EQ(several[0], single[0]);
    EXPECT_LE(server_.peak_connections(), 4);
}

}  // namespace
}  // namespace brindlecast
