// Downloads over a network that breaks: tries within a call, and the partial
// file that the next call continues.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>

#include "net/download.h"
#include "folder_contents.h"
#include "net/partial_file.h"
#include "recorders.h"
#include "resource_server.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::range_start;
using testing::resource_bytes;
using testing::ResourceServer;
using Script = testing::ResourceServer::Script;

std::vector<std::int64_t> ranges_asked(const std::vector<std::string>& heads) {
    std::vector<std::int64_t> ranges;
    for (const std::string& head : heads) ranges.push_back(range_start(head));
    return ranges;
}

struct ProgressCall {
    std::int64_t total, received, this_run;
};

class DownloadResume : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-resume-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        settings_.notifier = &notifier_;
        settings_.log = &log_;
        // The tries are what these tests look at, not the waits between them.
        settings_.net.limits.first_retry_wait = std::chrono::milliseconds(1);
        // The tries of one connection; several have tests of their own.
        settings_.net.limits.connections = 1;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    int download(const ResourceServer& server, const std::string& path = "/v/clip.mp4") {
        calls_.clear();
        const ProgressRoutine progress = [this](std::int64_t total, std::int64_t received,
                                                std::int64_t, std::int64_t this_run) {
            calls_.push_back({total, received, this_run});
        };
        return download_with_progress(server.origin() + path, target(), progress, 0, true, settings_);
    }
    std::string target() const { return (dir_ / "clip.mp4").string(); }

    std::vector<std::string> log_messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : log_.lines) {
            const std::string text = cp936_to_utf8(line);
            messages.push_back(text.substr(text.find(": ") + 2, text.size() - text.find(": ") - 4));
        }
        return messages;
    }

    fs::path dir_;
    testing::RecordingNotifier notifier_;
    testing::RecordingLogSink log_;
    DownloadSettings settings_;
    std::vector<ProgressCall> calls_;
};

TEST_F(DownloadResume, ACutEveryFewBlocksStillDeliversTheFileByteExact) {
    const std::int64_t size = 20 << 20;
    ResourceServer server(Script(size).cut_every_bytes(1 << 20));
    ASSERT_EQ(download(server), 0);
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
    // Each try continues where the last one broke; nothing is fetched twice.
    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), 20u);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        EXPECT_EQ(range_start(heads[i]), static_cast<std::int64_t>(i) << 20);
    }
    EXPECT_LE(server.body_bytes_sent(), size + size / 50);
    // Nineteen cuts, each followed at once by one retry: every try brought bytes.
    EXPECT_EQ(log_messages().size(), 19u);
    EXPECT_EQ(log_messages().front(), "下载中断,正在重试(1/5)");
    EXPECT_TRUE(notifier_.notices.empty());
    // The progress runs on over the cuts, against the whole file.
    ASSERT_FALSE(calls_.empty());
    for (std::size_t i = 1; i < calls_.size(); ++i) {
        EXPECT_EQ(calls_[i].total, size);
        EXPECT_GT(calls_[i].received, calls_[i - 1].received);
    }
    EXPECT_EQ(calls_.back().received, size);
    EXPECT_EQ(calls_.back().this_run, size);
}

TEST_F(DownloadResume, ACutEveryFourMiBStillDeliversTheFileWhole) {
    const std::int64_t size = (10 << 20) + 12345;
    ResourceServer server(Script(size).cut_every_bytes(4 << 20).with_etags([](int) { return "\"same\""; }));
    ASSERT_EQ(download(server), 0);
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    EXPECT_EQ(ranges_asked(server.requests()), (std::vector<std::int64_t>{0, 4 << 20, 8 << 20}));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
    EXPECT_TRUE(notifier_.notices.empty());
}

TEST_F(DownloadResume, ACutAfterEveryHundredBytesFailsWithinItsRetries) {
    // Each try brings a little: none takes the file further, so the five
    // retries run out as they would for tries that brought nothing.
    ResourceServer server(Script(98000).cut_every_bytes(100).with_etags([](int) { return "\"same\""; }));
    EXPECT_EQ(download(server), -1);
    EXPECT_EQ(ranges_asked(server.requests()), (std::vector<std::int64_t>{0, 100, 200, 300, 400, 500}));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"下载中断,正在重试(1/5)", "下载中断,正在重试(2/5)",
                                        "下载中断,正在重试(3/5)", "下载中断,正在重试(4/5)",
                                        "下载中断,正在重试(5/5)"}));
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
    // What came is kept for the next run.
    EXPECT_EQ(read_file(target() + ".part"), resource_bytes(0, 600));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"clip.mp4.part", "clip.mp4.part.meta"}));
}

TEST_F(DownloadResume, AServerWhoseEveryAnswerDiffersCannotRestartForEver) {
    // Each answer has a new ETag: a whole answer brings 100000 bytes and is
    // cut, the range after it is of another resource, and the body starts
    // over. Each start-over uses up a retry that progress never gives back.
    ResourceServer server(Script(300000).cut_every_bytes(100000).with_etags(
        [](int request) { return "\"v" + std::to_string(request) + "\""; }));
    EXPECT_EQ(download(server), -1);
    EXPECT_EQ(ranges_asked(server.requests()),
              (std::vector<std::int64_t>{0, 100000, 0, 100000, 0, 100000, 0, 100000, 0, 100000}));
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
    EXPECT_NE(notifier_.notices[0].detail.find("changed"), std::string::npos);
    // Nothing held belongs to a resource anyone could continue.
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(DownloadResume, AProgressRoutineThatThrowsEndsTheDownloadWithANotice) {
    // The exception must not unwind through libcurl; the download fails
    // as for any other fault of its own.
    ResourceServer server(Script(300000));
    const ProgressRoutine throwing = [](std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
        throw std::runtime_error("progress failed");
    };
    EXPECT_EQ(download_with_progress(server.origin() + "/v/clip.mp4", target(), throwing, 0, true,
                                     settings_),
              -1);
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(DownloadResume, AServerThatIgnoresRangesGivesAWholeNewBodyNeverAnAppend) {
    const std::int64_t size = 300000;
    ResourceServer server(Script(size).cut_every_bytes(100000).ignoring_ranges());
    // Every try is cut at the same place: it never gets further.
    EXPECT_EQ(download(server), -1);
    EXPECT_EQ(ranges_asked(server.requests()), (std::vector<std::int64_t>{0, 100000, 100000, 100000,
                                                                          100000, 100000}));
    EXPECT_EQ(read_file(target() + ".part"), resource_bytes(0, 100000));

    server.set_script(Script(size).ignoring_ranges());
    ASSERT_EQ(download(server), 0);
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
}

TEST_F(DownloadResume, ARangeOfAChangedResourceStartsTheBodyOver) {
    const std::int64_t size = 300000;
    // The first answer carries "v1"; from the second request on the file is "v2".
    ResourceServer server(Script(size).cut_every_bytes(120000).with_etags(
        [](int request) { return request == 0 ? "\"v1\"" : "\"v2\""; }));
    ASSERT_EQ(download(server), 0);
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    // 0 (v1, cut), 120000 (v2: refused, start over), 0 (v2, cut), 120000, 240000.
    EXPECT_EQ(ranges_asked(server.requests()),
              (std::vector<std::int64_t>{0, 120000, 0, 120000, 240000}));
}

TEST_F(DownloadResume, EachRetryIsLoggedAndOnlyTheLastFailureIsShown) {
    ResourceServer server(
        Script(1000).with_statuses([](int) { return std::pair<int, std::string>(503, ""); }));
    EXPECT_EQ(download(server), -1);
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"下载中断,正在重试(1/5)", "下载中断,正在重试(2/5)",
                                        "下载中断,正在重试(3/5)", "下载中断,正在重试(4/5)",
                                        "下载中断,正在重试(5/5)"}));
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "下载失败,服务器返回状态: 503");
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(DownloadResume, NoRetriesIsASingleTry) {
    settings_.net.limits.retries = 0;
    ResourceServer server(Script(300000).cut_every_bytes(100000));
    EXPECT_EQ(download(server), -1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(log_.lines.empty());
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
}

TEST_F(DownloadResume, AShortRetryAfterIsWaitedForInsteadOfTheUsualWait) {
    // Were the usual wait taken, this test would sit for a minute.
    settings_.net.limits.first_retry_wait = std::chrono::seconds(60);
    ResourceServer server(Script(1000).with_statuses([](int request) {
        return std::pair<int, std::string>(request == 0 ? 503 : 0, "Retry-After: 1\r\n");
    }));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(download(server), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(DownloadResume, TheNextCallContinuesWhatAFailedOneLeft) {
    const std::int64_t size = 300000;
    settings_.net.limits.retries = 0;
    ResourceServer server(Script(size).cut_every_bytes(100000).with_etags([](int) { return "\"same\""; }));
    ASSERT_EQ(download(server), -1);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"clip.mp4.part", "clip.mp4.part.meta"}));

    server.set_script(Script(size).with_etags([](int) { return "\"same\""; }));
    const std::int64_t sent_before = server.body_bytes_sent();
    ASSERT_EQ(download(server), 0);
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
    EXPECT_EQ(range_start(server.requests().back()), 100000);
    EXPECT_EQ(server.body_bytes_sent() - sent_before, size - 100000);
    // The first progress line already shows the share held.
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.front().total, size);
    EXPECT_EQ(calls_.front().received, 100000 + 10240);
    EXPECT_EQ(calls_.front().this_run, 10240);
}

TEST_F(DownloadResume, APartialFileOfAnotherAddressOrRefusedContinuationStartsOver) {
    const std::int64_t size = 300000;
    settings_.net.limits.retries = 0;
    ResourceServer server(Script(size).cut_every_bytes(100000));
    const struct Case {
        const char* label;
        const char* second_path;
        bool continue_partial;
    } cases[] = {
        {"another address", "/v/other.mp4", true},
        {"continuing switched off", "/v/clip.mp4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.set_script(Script(size).cut_every_bytes(100000));
        settings_.continue_partial = true;
        ASSERT_EQ(download(server), -1);
        server.set_script(Script(size));
        settings_.continue_partial = c.continue_partial;
        ASSERT_EQ(download(server, c.second_path), 0);
        EXPECT_EQ(range_start(server.requests().back()), 0);
        EXPECT_EQ(read_file(target()), resource_bytes(0, size));
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
        fs::remove(target());
    }
}

TEST_F(DownloadResume, A416ToTheContinuationStartsOverAndA416FromTheStartFails) {
    // What the partial file holds may be all the server has left to give: a
    // range past the end is refused with 416. The next try starts over, and
    // like any start over it takes one of the retries, so that a server
    // refusing every continuation cannot restart the download for ever.
    const std::int64_t size = 300000;
    const auto same = [](int) { return "\"same\""; };
    const struct Case {
        const char* label;
        bool refuses_the_start_too;
        int result;
        std::vector<std::string> notices;
    } cases[] = {
        {"only the continuation is refused", false, 0, {}},
        {"the start is refused as well", true, -1, {"下载失败,服务器返回状态: 416"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResourceServer server(Script(size).cut_every_bytes(100000).with_etags(same));
        settings_.net.limits.retries = 0;
        ASSERT_EQ(download(server), -1);
        ASSERT_EQ(read_file(target() + ".part").size(), 100000u);
        notifier_.notices.clear();
        log_.lines.clear();
        settings_.net.limits.retries = 1;

        server.set_script(Script(size).with_etags(same).with_statuses([&c](int request) {
            const bool refused = request == 1 || c.refuses_the_start_too;
            return std::pair<int, std::string>(refused ? 416 : 0, "Content-Range: bytes */300000\r\n");
        }));
        EXPECT_EQ(download(server), c.result);
        // The refused continuation, then one request from the start, counted
        // as the one retry; nothing asks for the range again.
        EXPECT_EQ(ranges_asked(server.requests()), (std::vector<std::int64_t>{0, 100000, 0}));
        ASSERT_EQ(log_.lines.size(), 1u);
        EXPECT_NE(cp936_to_utf8(log_.lines[0]).find("下载中断,正在重试(1/1)"), std::string::npos);
        std::vector<std::string> notices;
        for (const auto& notice : notifier_.notices) notices.push_back(cp936_to_utf8(notice.text));
        EXPECT_EQ(notices, c.notices);
        if (c.result == 0) {
            EXPECT_EQ(read_file(target()), resource_bytes(0, size));
            EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
        } else {
            // The partial file was let go when the try started over; nothing is kept.
            EXPECT_TRUE(names_in(dir_).empty());
        }
        std::error_code ignored;
        fs::remove(target(), ignored);
        notifier_.notices.clear();
    }
}

TEST_F(DownloadResume, A200IsTheWholeFileWhateverItsContentRangeSays) {
    // A 200 carries the whole resource; a Content-Range beside it, broken or
    // naming the range asked for, changes nothing: the body is never
    // appended to what the partial file holds.
    const std::int64_t size = 300000;
    settings_.net.limits.retries = 0;
    const char* const ranges[] = {"bytes oops", "bytes 100000-299999/300000", "bytes */300000",
                                  "bytes 0-99999/300000, bytes 5-6/7"};
    for (const char* range : ranges) {
        SCOPED_TRACE(range);
        for (const bool continuing : {false, true}) {
            SCOPED_TRACE(continuing ? "continuing a partial file" : "from the start");
            int answers = 0;
            testing::RawHttpServer server([&, range](int socket, const std::string&) {
                // Continuing: a first answer cut after 100,000 bytes leaves the partial file.
                const bool cut = continuing && answers++ == 0;
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                   "\r\nETag: \"same\"\r\n";
                if (!cut) head += std::string("Content-Range: ") + range + "\r\n";
                testing::RawHttpServer::send_all(socket,
                                                 head + "\r\n" + resource_bytes(0, cut ? 100000 : size));
            });
            const std::string address = server.origin() + "/v/clip.mp4";
            if (continuing) {
                ASSERT_EQ(download_with_progress(address, target(), {}, 0, true, settings_), -1);
                ASSERT_EQ(read_file(target() + ".part").size(), 100000u);
            }
            notifier_.notices.clear();
            ASSERT_EQ(download_with_progress(address, target(), {}, 0, true, settings_), 0);
            EXPECT_EQ(range_start(server.requests().back()), continuing ? 100000 : 0);
            EXPECT_EQ(read_file(target()), resource_bytes(0, size));
            EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
            EXPECT_TRUE(notifier_.notices.empty());
            fs::remove(target());
        }
    }
}

TEST_F(DownloadResume, StoppingKeepsWhatArrivedAndShowsNoNoticeAndTheNextCallContinues) {
    const std::int64_t size = 200000;
    std::stop_source stop;
    settings_.net.stop = stop.get_token();
    // The first answer sends half the file, then waits until the client
    // goes; a later one answers its range.
    std::atomic<int> answers{0};
    testing::RawHttpServer server([&answers, size](int socket, const std::string& head) {
        const std::string etag = "ETag: \"e\"\r\n";
        if (answers++ == 0) {
            testing::RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                         std::to_string(size) + "\r\n" + etag +
                                                         "\r\n" + resource_bytes(0, size / 2));
            char byte;
            ::recv(socket, &byte, 1, 0);  // returns when the client hangs up
            return;
        }
        const std::int64_t first = range_start(head);
        testing::RawHttpServer::send_all(
            socket, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                        "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
                        "\r\nContent-Length: " + std::to_string(size - first) + "\r\n" + etag +
                        "\r\n" + resource_bytes(first, size - first));
    });
    const std::string address = server.origin() + "/v/clip.mp4";
    // Stopped from another thread, as a window or a signal stops it: the
    // transfer may take in what is already on its way before it sees the stop.
    std::thread stopper;
    std::int64_t arrived_at_stop = 0;
    const ProgressRoutine progress = [&](std::int64_t, std::int64_t received, std::int64_t,
                                         std::int64_t) {
        if (received >= 90000 && !stopper.joinable()) {
            arrived_at_stop = received;
            stopper = std::thread([&stop] { stop.request_stop(); });
        }
    };
    const int result = download_with_progress(address, target(), progress, 0, true, settings_);
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(notifier_.notices.empty());
    EXPECT_TRUE(log_.lines.empty());
    // At least what had arrived when the stop was asked for, and nothing but
    // the file's own bytes.
    const std::string kept = read_file(target() + ".part");
    EXPECT_GE(static_cast<std::int64_t>(kept.size()), arrived_at_stop);
    EXPECT_LE(static_cast<std::int64_t>(kept.size()), size / 2);
    EXPECT_EQ(kept, resource_bytes(0, static_cast<std::int64_t>(kept.size())));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"clip.mp4.part", "clip.mp4.part.meta"}));

    // The next call asks for the rest and completes the file.
    settings_.net.stop = {};
    ASSERT_EQ(download_with_progress(address, target(), {}, 0, true, settings_), 0);
    EXPECT_EQ(ranges_asked(server.requests()),
              (std::vector<std::int64_t>{0, static_cast<std::int64_t>(kept.size())}));
    EXPECT_EQ(read_file(target()), resource_bytes(0, size));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"clip.mp4"});
}

TEST_F(DownloadResume, AnotherWriterOfTheSameTargetFailsAtOnceAndTouchesNothing) {
    PartialFile other;
    ASSERT_EQ(other.open(target()), PartialFile::OpenResult::opened);
    ASSERT_TRUE(other.append("theirs", 6));
    ResourceServer server(Script(1000));
    EXPECT_EQ(download(server), -1);
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "不能打开本地的文件!");
    EXPECT_EQ(read_file(target() + ".part"), "theirs");
}

}  // namespace
}  // namespace brindlecast
