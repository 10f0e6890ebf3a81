// brindlecast-cli cut off half-way through a video: killed, stopped by a
// signal, or met by a second process on the same file. A server of the
// test's own holds the video after its first half, so each test acts while
// the transfer is known to stand there.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>

#include "child_process.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "net/download.h"
#include "wait_for.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::ChildExit;
using testing::ChildProcess;
using testing::LibraryFixture;
using testing::wait_for;

const std::string kCli = BRINDLECAST_CLI_PATH;
const std::string kCaseId = "ff808081769a6f150176a809d8d4a001";
constexpr const char* kVideoName = "halfway.mp4";
constexpr const char* kPdfName = "半途而废的案例.pdf";

constexpr auto kBlock = static_cast<std::int64_t>(kDownloadBlockSize);
// An odd tail, so the end of the file is not a block boundary too.
constexpr std::int64_t kVideoSize = 40 * kBlock + 1234;
// On a block boundary: the partial file then holds exactly what was sent.
constexpr std::int64_t kHalf = 20 * kBlock;

// What normally takes a fraction of a second, bounded for a loaded machine
// running the suite under sanitizers.
constexpr std::chrono::milliseconds kEventLimit(60000);

std::int64_t size_of(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

demo::VideoEntry halfway_video() {
    demo::VideoEntry video;
    video.filename = kVideoName;
    video.video = demo::Payload::generated(kVideoSize, 11, "video/mp4");
    return video;
}

// Serves one video's description and body (ranges honoured, with
// validators) and, when asked, holds every body answer at an offset until
// released.
class HeldVideoServer {
public:
    struct BodyAnswer {
        std::string range;     ///< the request's Range header; empty without one
        std::int64_t sent = 0;  ///< body bytes handed to the socket
    };

    explicit HeldVideoServer(demo::VideoEntry entry) : entry_(std::move(entry)) {
        httplib::Server& http = server_.server();
        http.Get("/halfway/meta.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(demo::description_answer(entry_), "application/json");
        });
        http.Get(std::string("/halfway/") + kVideoName,
                 [this](const httplib::Request& request, httplib::Response& response) {
                     serve_body(request, response);
                 });
        server_.start();
    }
    // A held answer would keep the server from stopping.
    ~HeldVideoServer() { release(); }

    const demo::VideoEntry& entry() const { return entry_; }
    std::string meta_address() const { return server_.origin() + "/halfway/meta.json"; }
    std::string video_bytes() const { return entry_.video.all_bytes(); }

    /// Body answers stop once they reach offset, until release().
    void hold_at(std::int64_t offset) {
        std::lock_guard lock(mutex_);
        hold_ = offset;
    }
    /// Lets held answers go on (to a client that is gone they end at once);
    /// later answers are not held.
    void release() {
        std::lock_guard lock(mutex_);
        hold_.reset();
        changed_.notify_all();
    }
    /// Answers standing at the hold now.
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::vector<BodyAnswer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    void serve_body(const httplib::Request& request, httplib::Response& response) {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = answers_.size();
            answers_.push_back({request.get_header_value("Range"), 0});
        }
        response.set_header("ETag", "\"halfway-1\"");
        response.set_header("Last-Modified", "Wed, 09 Dec 2026 06:05:09 GMT");
        response.set_content_provider(
            static_cast<std::size_t>(entry_.video.size()), "video/mp4",
            [this, index](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                if (hold_ && static_cast<std::int64_t>(offset) >= *hold_) {
                    ++held_;
                    changed_.wait(lock, [this] { return !hold_; });
                    --held_;
                }
                std::size_t chunk = std::min<std::size_t>(length, kBlock);
                if (hold_) chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(*hold_) - offset);
                lock.unlock();
                const std::string data = entry_.video.bytes(offset, chunk);
                if (!sink.write(data.data(), data.size())) return false;
                lock.lock();
                answers_[index].sent += static_cast<std::int64_t>(data.size());
                return true;
            });
    }

    const demo::VideoEntry entry_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::int64_t> hold_;
    int held_ = 0;
    std::vector<BodyAnswer> answers_;
    // Last, so it stops before what its handlers use goes away.
    testing::LoopbackServer server_{testing::Scheme::http};
};

demo::Catalogue catalogue_with(const HeldVideoServer& video) {
    demo::Catalogue catalogue;
    catalogue.add_document("halfway-doc", demo::Payload::generated(3 * kBlock + 17, 5, "application/pdf"));
    demo::CaseEntry entry;
    entry.title = "半途而废的案例";
    entry.author = "李四";
    entry.preview = demo::preview_address("halfway-doc");
    entry.video_key1 = "halfway";
    catalogue.cases[kCaseId] = entry;
    demo::VideoEntry listed = video.entry();
    listed.http_url = video.meta_address();
    catalogue.videos["halfway"] = listed;
    return catalogue;
}

class CliStalledVideo : public ::testing::Test {
protected:
    CliStalledVideo() : library_(catalogue_with(video_)), output_(library_.run_directory() / "out") {}

    std::vector<std::string> arguments() const {
        return {"--resource-host", library_.resource_host(), "--preview-host", library_.preview_host(),
                "--ca-file", testing::test_certificate_path(), "-o", output_.string(),
                "http://" + library_.resource_host() + "/cases?id=" + kCaseId};
    }

    fs::path target() const { return output_ / kVideoName; }
    fs::path part() const { return output_ / (std::string(kVideoName) + ".part"); }
    fs::path sidecar() const { return output_ / (std::string(kVideoName) + ".part.meta"); }

    // Waits until the server holds the video after its first half and the
    // child's partial file holds all of that half.
    ::testing::AssertionResult half_arrived(const ChildProcess& child) const {
        const bool ready = wait_for(
            [&] { return !child.running() || (video_.held() > 0 && size_of(part()) == kHalf); },
            kEventLimit);
        if (!child.running()) return ::testing::AssertionFailure() << "the program ended early";
        if (!ready) {
            return ::testing::AssertionFailure() << "held answers: " << video_.held()
                                                 << ", partial file: " << size_of(part());
        }
        return ::testing::AssertionSuccess();
    }

    HeldVideoServer video_{halfway_video()};
    LibraryFixture library_;
    fs::path output_;
};

TEST_F(CliStalledVideo, AKilledRunIsContinuedByTheNextWhichFetchesOnlyTheRest) {
    video_.hold_at(kHalf);
    {
        ChildProcess first(kCli, arguments());
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(half_arrived(first));
        first.signal(SIGKILL);
        const ChildExit killed = first.wait(kEventLimit);
        ASSERT_EQ(killed.signal, SIGKILL);
    }
    const std::string video = video_.video_bytes();
    const std::int64_t kept = size_of(part());
    ASSERT_EQ(kept, kHalf);
    EXPECT_EQ(read_file(part()), video.substr(0, static_cast<std::size_t>(kept)));
    EXPECT_TRUE(fs::exists(sidecar()));
    ASSERT_EQ(video_.answers().size(), 1u);
    EXPECT_EQ(video_.answers()[0].sent, kHalf);
    // The first answer, held for a client that is gone, now ends.
    video_.release();

    // What an earlier version left when it was killed: its own partial file
    // goes once the target is complete; another target's stays.
    const std::string old_partial = std::string(kVideoName) + ".part0badf00d";
    std::ofstream(output_ / old_partial) << "left by an older version";
    std::ofstream(output_ / "other.mp4.part0badf00d") << "not ours";

    ChildProcess second(kCli, arguments());
    const ChildExit done = second.wait(kEventLimit);
    ASSERT_FALSE(done.timed_out);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_NE(done.out.find("视频下载成功,文件名为: " + target().string() + "\n"), std::string::npos)
        << done.out;

    const auto answers = video_.answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(answers[1].sent, kVideoSize - kept);
    EXPECT_EQ(read_file(target()), video);
    EXPECT_EQ(names_in(output_),
              (std::set<std::string>{kPdfName, kVideoName, "other.mp4.part0badf00d"}));
}

TEST_F(CliStalledVideo, ASecondProcessOnTheSameFileFailsAtOnceAndLeavesThePartialFileAlone) {
    video_.hold_at(kHalf);
    ChildProcess first(kCli, arguments());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(half_arrived(first));
    const std::string part_before = read_file(part());
    const std::string sidecar_before = read_file(sidecar());
    ASSERT_EQ(part_before.size(), static_cast<std::size_t>(kHalf));

    ChildProcess second(kCli, arguments());
    const ChildExit refused = second.wait(kEventLimit);
    ASSERT_FALSE(refused.timed_out);
    // It ended while the first still stands at the hold: it did not wait for the lock.
    EXPECT_TRUE(first.running());
    EXPECT_EQ(refused.exit_code, 1);
    const std::string notice = "信息：不能打开本地的文件! (" + target().string() + ": ";
    EXPECT_EQ(refused.err.rfind(notice, 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // It never asked for the video, and the first one's files are as they were.
    EXPECT_EQ(video_.answers().size(), 1u);
    EXPECT_EQ(read_file(part()), part_before);
    EXPECT_EQ(read_file(sidecar()), sidecar_before);
    EXPECT_FALSE(fs::exists(target()));

    first.signal(SIGTERM);
    const ChildExit stopped = first.wait(kEventLimit);
    EXPECT_EQ(stopped.exit_code, 143);
    EXPECT_EQ(read_file(part()), part_before);
}

struct StopCase {
    const char* name;
    int signal;
    int second_signal;  // 0: none; else sent right after the first
    int exit_code;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class CliStopSignal : public CliStalledVideo, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStopSignal, StopsTheStalledTransferAtOnceAndKeepsWhatArrived) {
    const StopCase& c = GetParam();
    video_.hold_at(kHalf);
    ChildProcess child(kCli, arguments());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(half_arrived(child));

    const auto signalled = std::chrono::steady_clock::now();
    child.signal(c.signal);
    // Before the first stop is done or after it: either way a clean end.
    if (c.second_signal != 0) child.signal(c.second_signal);
    // Far beyond the bound below, far short of the low-speed rule's minute.
    const ChildExit stopped = child.wait(std::chrono::seconds(30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(stopped.ended - signalled);
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    ASSERT_FALSE(stopped.timed_out);
    EXPECT_EQ(stopped.signal, 0);
    EXPECT_EQ(stopped.exit_code, c.exit_code);
    // The stop itself takes far less than a second; the bound leaves room for
    // a loaded machine under sanitizers. Without it the held transfer would
    // stand until the low-speed rule gives up on it, a minute on.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(stopped.err, "");
    EXPECT_EQ(read_file(part()), video_.video_bytes().substr(0, kHalf));
    EXPECT_TRUE(fs::exists(sidecar()));
    EXPECT_FALSE(fs::exists(target()));

    // What was kept is continued by the next run.
    video_.release();
    ChildProcess next(kCli, arguments());
    const ChildExit done = next.wait(kEventLimit);
    ASSERT_FALSE(done.timed_out);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    const auto answers = video_.answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].range, "bytes=" + std::to_string(kHalf) + "-");
    EXPECT_EQ(read_file(target()), video_.video_bytes());
}

// Identical signals sent twice may arrive as one; a SIGINT and a SIGTERM
// never do. Sent together, SIGINT is taken first, so only that order is sure.
INSTANTIATE_TEST_SUITE_P(BothSignals, CliStopSignal,
                         ::testing::Values(StopCase{"Sigint", SIGINT, 0, 130}, StopCase{"Sigterm", SIGTERM, 0, 143},
                                           StopCase{"SigintTwice", SIGINT, SIGINT, 130},
                                           StopCase{"SigtermTwice", SIGTERM, SIGTERM, 143},
                                           StopCase{"SigintThenSigterm", SIGINT, SIGTERM, 130}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brindlecast
