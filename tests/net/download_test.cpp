/*
 * Tests for `download_with_progress` and its helpers `download_header_block` and
 * `download_agent_text`, run against a loopback HTTP/HTTPS server or a raw socket server. The
 * fixture makes a fresh temporary folder and captures every progress call and every notice. Tests
 * then check the return code (0 or -1), the stored bytes, the exact set of names left in the
 * folder, the sequence of progress calls and the single notice text. `start()` must run before
 * `url()`, since the address comes from the server it creates. Tests that need to see the exact
 * request bytes, or control timing, use `RawHttpServer` instead.
 */
#include "net/download.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "folder_contents.h"
#include "loopback_server.h"
#include "raw_http_server.h"
#include "recorders.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::LoopbackServer;
using testing::RawHttpServer;
using testing::Scheme;

// Deterministic body whose byte at i is (i*7 + i/251) % 256, e.g. i=1 gives 7 and i=251 gives 1758
// % 256 = 222. The i/251 term shifts the pattern, so it does not repeat every 256 bytes, and a
// block stored at the wrong offset shows up as a mismatch.
std::string make_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return body;
}

// Opens in binary mode without append, so any earlier content is replaced; the temporary stream
// closes at the end of the statement.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// One recorded progress call, with the four callback arguments kept in the order the callback
// receives them.
struct ProgressCall {
    std::int64_t total, received, elapsed, this_run;
};

// A complete raw 200 answer with an exact Content-Length; `Connection: close` makes the server end
// the connection after each answer.
std::string answer_200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` replaces the XXXXXX in place, so the buffer must be writable and the folder
        // name is read back from it.
        char pattern[] = "/tmp/brindlecast-download-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The notifier is a fixture member, so notices from every download in the test collect in
        // one place.
        settings_.notifier = &notifier_;
        progress_ = [this](std::int64_t total, std::int64_t received, std::int64_t elapsed,
                           std::int64_t this_run) {
            calls_.push_back({total, received, elapsed, this_run});
        };
    }
    void TearDown() override {
        // Lets a `/stall` handler still waiting in its loop return at once, so the server can stop
        // without sitting out the 30-second limit.
        release_stall_ = true;
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Serves the fixed resources and the misbehaviours the download must survive.
    void start(Scheme scheme) {
        // The HTTPS variant needs the test certificate as CA file, or the client refuses the
        // server (see `RejectsAServerWhoseCertificateIsNotTrusted`).
        server_ = std::make_unique<LoopbackServer>(scheme);
        if (scheme == Scheme::https) settings_.net.ca_file = testing::test_certificate_path();
        auto& http = server_->server();
        // 10240 is exactly one block; 25000 gives two full blocks and a 4520-byte tail; 0 gives no
        // block at all.
        for (std::size_t size : {0u, 10240u, 25000u}) {
            http.Get("/sized/" + std::to_string(size), [size](const auto&, httplib::Response& res) {
                res.set_content(make_body(size), "application/octet-stream");
            });
        }
        http.Get("/chunked", [](const auto&, httplib::Response& res) {
            // Without a length there is no range to give: the whole body, as a 200.
            res.status = 200;
            // Uneven pieces, so blocks must be cut across them.
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    const std::string body = make_body(25000);
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    // 25000 = 3 * 7001 + 2997, so the pieces end at 7001, 14002, 21003 and 25000,
                    // none of them on a 10240 block boundary.
                    const std::size_t piece = std::min<std::size_t>(7001, body.size() - offset);
                    return sink.write(body.data() + offset, piece);
                });
        });
        http.Get("/moved", [](const auto&, httplib::Response& res) {
            // The redirect target is a sized resource, so the following download also learns its
            // length.
            res.set_redirect("/sized/25000");
        });
        http.Get("/encoded", [](const auto&, httplib::Response& res) {
            // The body is not actually compressed; the test expects it stored byte for byte, with
            // its own length as the total.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(make_body(3000), "application/octet-stream");
        });
        http.Get("/missing", [](const auto&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>no such file</html>", "text/html");
        });
        http.Get("/cut", [](const auto&, httplib::Response& res) {
            // Declares 25000 bytes but sends only 12000 and then fails on the next call, so the
            // connection ends short of the promised length.
            res.set_content_provider(25000, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         const std::string part = make_body(12000);
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        http.Get("/stall", [this](const auto&, httplib::Response& res) {
            res.set_content_provider(
                25000, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Only the first call delivers data (5000 bytes); after that nothing arrives
                    // until the fixture is torn down or 30 seconds pass.
                    if (offset == 0) {
                        const std::string part = make_body(5000);
                        return sink.write(part.data(), part.size());
                    }
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release_stall_ && std::chrono::steady_clock::now() < give_up) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return false;
                });
        });
        server_->start();
    }

    // Valid only after `start()`; `server_` is null before it and after a test resets it.
    std::string url(const std::string& path) const { return server_->origin() + path; }
    // The download takes local paths in cp936, yet the tests read the result back under the UTF-8
    // name, so they also check the conversion back.
    std::string local(const std::string& name) const { return utf8_to_cp936((dir_ / name).string()); }

    // Defaults to a fresh start (offset 0) in resume mode, which still sends `Range:bytes=0-`.
    int download(const std::string& address, const std::string& local_path, std::int64_t offset = 0,
                 bool resume = true) {
        return download_with_progress(address, local_path, progress_, offset, resume, settings_);
    }

    // Requires exactly one notice; text and caption are compared in their cp936 form.
    void expect_one_notice(const std::string& text_utf8) {
        ASSERT_EQ(notifier_.notices.size(), 1u);
        EXPECT_EQ(notifier_.notices[0].text, cp936(text_utf8));
        EXPECT_EQ(notifier_.notices[0].caption, cp936("信息："));
    }

    // Declared before `server_`, so the server is destroyed first while `release_stall_`, which
    // its handler reads, is still alive.
    fs::path dir_;
    testing::RecordingNotifier notifier_;
    DownloadSettings settings_;
    std::vector<ProgressCall> calls_;
    ProgressRoutine progress_;
    std::atomic<bool> release_stall_{false};
    std::unique_ptr<LoopbackServer> server_;
};

TEST(DownloadHeaderBlock, IsTheFixedBlockWithARangeLineInResumeMode) {
    const std::string fixed =
        "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    // Without resume mode the offset is ignored and the block carries no trailing CRLF.
    EXPECT_EQ(download_header_block(false, 0), fixed);
    EXPECT_EQ(download_header_block(false, 500), fixed);
    // The Range line has no space after the colon, and even offset 0 produces one.
    EXPECT_EQ(download_header_block(true, 0), fixed + "\r\nRange:bytes=0-");
    EXPECT_EQ(download_header_block(true, 1234567), fixed + "\r\nRange:bytes=1234567-");
}

// The uptime is cut to its low 32 bits and read as signed, e.g. 2^31 prints as -2147483648 and
// 2^32 + 5 prints as 5.
TEST(DownloadAgentText, ReadsTheUptimeAsASigned32BitNumber) {
    const struct {
        std::int64_t uptime;
        const char* text;
    } cases[] = {
        {0, "Agent0"},
        {86400000, "Agent86400000"},
        {2147483647, "Agent2147483647"},
        {2147483648, "Agent-2147483648"},  // after about 24.8 days
        {4294967296 + 5, "Agent5"},        // the counter wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uptime);
        EXPECT_EQ(download_agent_text(c.uptime), c.text);
    }
}

TEST_F(DownloadTest, SendsTheHeaderBlockThenTheRangeLineAsWritten) {
    // `answering` gives the same fixed answer to every request, so both downloads below succeed.
    RawHttpServer raw(RawHttpServer::answering(answer_200("hello")));
    ASSERT_EQ(download(raw.origin() + "/file?x=1", local("resumed"), 0, true), 0);
    ASSERT_EQ(download(raw.origin() + "/file?x=1", local("plain"), 0, false), 0);
    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The leading and trailing CRLF make the block match only as whole lines inside the head.
    const std::string fixed_lines =
        "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
        "1.1.4322)\r\n";
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        // `rfind` from position 0 is a starts-with check: the request line carries the path and
        // query unchanged.
        EXPECT_EQ(request.rfind("GET /file?x=1 HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(request.find(fixed_lines), std::string::npos);
        EXPECT_NE(request.find("\r\nPragma: no-cache\r\n"), std::string::npos);
    }
    EXPECT_NE(requests[0].find("\r\nRange:bytes=0-\r\n"), std::string::npos);
    // With resume off, no Range header appears at all.
    EXPECT_EQ(requests[1].find("Range"), std::string::npos);
    EXPECT_EQ(read_file(dir_ / "resumed"), "hello");
    EXPECT_EQ(read_file(dir_ / "plain"), "hello");
}

class DownloadOverScheme : public DownloadTest, public ::testing::WithParamInterface<Scheme> {};

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, DownloadOverScheme,
                         ::testing::Values(Scheme::http, Scheme::https),
                         [](const auto& info) {
                             // Gives the two instantiations readable names in test output.
                             return info.param == Scheme::http ? "http" : "https";
                         });

TEST_P(DownloadOverScheme, StoresTheBodyInBlocksWithOneProgressCallEach) {
    start(GetParam());
    const struct Case {
        const char* path;
        std::string body;
        std::int64_t total;
        std::vector<std::int64_t> received;
    } cases[] = {
        {"/sized/0", "", 0, {}},
        {"/sized/10240", make_body(10240), 10240, {10240}},
        {"/sized/25000", make_body(25000), 25000, {10240, 20480, 25000}},
        {"/chunked", make_body(25000), 0, {10240, 20480, 25000}},
        {"/moved", make_body(25000), 25000, {10240, 20480, 25000}},
        {"/encoded", make_body(3000), 3000, {3000}},  // labelled gzip, kept as sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls_.clear();
        // A non-ASCII name exercises the path conversion done by `local()`.
        const std::string name = "文件.pdf";
        ASSERT_EQ(download(url(c.path), local(name)), 0);
        EXPECT_EQ(read_file(dir_ / name), c.body);
        // After success only the target remains, with no `.part` or `.part.meta` file beside it.
        EXPECT_EQ(names_in(dir_), std::set<std::string>{name});
        ASSERT_EQ(calls_.size(), c.received.size());
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            EXPECT_EQ(calls_[i].total, c.total);
            EXPECT_EQ(calls_[i].received, c.received[i]);
            // With offset 0 the bytes received this run equal the cumulative count.
            EXPECT_EQ(calls_[i].this_run, c.received[i]);
            EXPECT_GT(calls_[i].elapsed, 0);
            // Time never runs back, except that a block in the first
            // millisecond reports 10 in place of 0, which a later block may undercut.
            if (i > 0 && calls_[i - 1].elapsed != 10) {
                EXPECT_GE(calls_[i].elapsed, calls_[i - 1].elapsed);
            }
        }
    }
    EXPECT_TRUE(notifier_.notices.empty());
}

TEST_P(DownloadOverScheme, ReplacesAnExistingFileRatherThanAppendingToIt) {
    start(GetParam());
    write_file(dir_ / "video.mp4", "an earlier download");
    // Offset 0 in either resume mode truncates the old file instead of appending to it.
    ASSERT_EQ(download(url("/sized/25000"), local("video.mp4"), 0, true), 0);
    EXPECT_EQ(read_file(dir_ / "video.mp4"), make_body(25000));
    ASSERT_EQ(download(url("/sized/10240"), local("video.mp4"), 0, false), 0);
    EXPECT_EQ(read_file(dir_ / "video.mp4"), make_body(10240));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"video.mp4"});
}

TEST_P(DownloadOverScheme, FailsWithoutTouchingTheTargetWhenTheBodyDoesNotArrive) {
    start(GetParam());
    // A short low-speed window and no retries make the stalled case fail quickly and only once.
    settings_.net.limits.low_speed_window = std::chrono::milliseconds(500);
    settings_.net.limits.retries = 0;  // a single try
    const struct Case {
        const char* path;
        const char* notice;
        std::size_t kept;  // bytes the partial file keeps for a later run
    } cases[] = {
        {"/missing", "下载失败,服务器返回状态: 404", 0},
        {"/cut", "读文件出错!", 12000},
        {"/stall", "读文件出错!", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        notifier_.notices.clear();
        // Each case runs once without and once with an earlier good file, which must survive the
        // failure unchanged.
        for (const bool earlier_file : {false, true}) {
            SCOPED_TRACE(earlier_file);
            notifier_.notices.clear();
            if (earlier_file) write_file(dir_ / "kept.pdf", "earlier good file");
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(download(url(c.path), local("kept.pdf")), -1);
            // Well before the stalled server would give up by itself.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
            expect_one_notice(c.notice);
            std::set<std::string> names;
            if (earlier_file) {
                EXPECT_EQ(read_file(dir_ / "kept.pdf"), "earlier good file");
                names.insert("kept.pdf");
            }
            // When any body bytes arrived, they are kept in `<name>.part` next to a `.part.meta`
            // file; the 404 case keeps nothing.
            if (c.kept > 0) {
                EXPECT_EQ(read_file(dir_ / "kept.pdf.part"), make_body(c.kept));
                names.insert({"kept.pdf.part", "kept.pdf.part.meta"});
            }
            EXPECT_EQ(names_in(dir_), names);
            // Clearing the partial files makes every run start from the same folder state.
            fs::remove(dir_ / "kept.pdf.part");
            fs::remove(dir_ / "kept.pdf.part.meta");
        }
        fs::remove(dir_ / "kept.pdf");
    }
}

TEST_F(DownloadTest, RejectsAServerWhoseCertificateIsNotTrusted) {
    start(Scheme::https);
    // With no CA file the client relies on the system store, so the TLS handshake fails; this is
    // reported as the same read error, and no file is created.
    settings_.net.ca_file.clear();  // the system's store does not know the test certificate
    EXPECT_EQ(download(url("/sized/25000"), local("doc.pdf")), -1);
    expect_one_notice("读文件出错!");
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(DownloadTest, ReportsAReadErrorWhenNothingListens) {
    start(Scheme::http);
    settings_.net.limits.retries = 0;
    // The address is taken before the server goes away, because `url()` needs `server_`.
    const std::string address = url("/sized/25000");
    server_->stop();
    server_.reset();
    EXPECT_EQ(download(address, local("doc.pdf"), 0, false), -1);
    expect_one_notice("读文件出错!");
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(DownloadTest, CannotOpenAFileInAMissingFolderOrInPlaceOfAFolder) {
    start(Scheme::http);
    fs::create_directory(dir_ / "a-folder");
    // A missing parent folder, an existing folder, and a path ending in a slash must all fail
    // before anything is fetched.
    for (const char* name : {"no-such-folder/doc.pdf", "a-folder", "a-folder/"}) {
        SCOPED_TRACE(name);
        notifier_.notices.clear();
        EXPECT_EQ(download(url("/sized/25000"), local(name)), -1);
        expect_one_notice("不能打开本地的文件!");
        EXPECT_TRUE(calls_.empty());
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"a-folder"});
        // The failed open must neither create nor change anything inside the existing folder.
        EXPECT_TRUE(fs::is_empty(dir_ / "a-folder"));
    }
}

TEST_F(DownloadTest, WaitingForTheAnswerIsNoPartOfTheElapsedTime) {
    // The server keeps the client waiting a second for the head, then sends
    // head and body at once.
    constexpr std::chrono::milliseconds kBeforeHead(1000);
    const std::string whole = answer_200("hello");
    // The wait happens before any byte of the answer, so it is all time before the head arrives.
    RawHttpServer raw([&whole, kBeforeHead](int socket, const std::string&) {
        std::this_thread::sleep_for(kBeforeHead);
        RawHttpServer::send_all(socket, whole);
    });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(download(raw.origin() + "/f", local("f.bin")), 0);
    const auto call_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    ASSERT_EQ(calls_.size(), 1u);
    // The clock starts once the head is in, which is after the server's
    // wait; so the elapsed time leaves that wait out of the call's time,
    // however the two sides were scheduled. (A block in the first
    // millisecond reports 10.)
    EXPECT_LE(calls_[0].elapsed, std::max<std::int64_t>(10, call_ms - kBeforeHead.count()))
        << "call took " << call_ms << " ms";
}

TEST_F(DownloadTest, WaitingForTheBodyAfterTheHeadIsPartOfTheElapsedTime) {
    // A first block with the head; the rest a second after the client has
    // taken that block, so the wait lies between its two progress calls.
    constexpr std::chrono::milliseconds kBeforeRest(1000);
    const std::string body = make_body(15000);
    // Set on the download thread by the progress callback and read on the server thread, hence
    // atomic.
    std::atomic<bool> first_block_taken{false};
    progress_ = [&](std::int64_t total, std::int64_t received, std::int64_t elapsed,
                    std::int64_t this_run) {
        calls_.push_back({total, received, elapsed, this_run});
        first_block_taken = true;
    };
    RawHttpServer raw([&](int socket, const std::string&) {
        const std::string whole = answer_200(body);
        // 15000 - 10240 = 4760 body bytes are held back, so the first send is the head plus
        // exactly one full block.
        const std::size_t rest = whole.size() - (body.size() - 10240);
        if (!RawHttpServer::send_all(socket, std::string_view(whole).substr(0, rest))) return;
        // `stopping()` lets the handler leave if the test ends before the first block is reported.
        while (!first_block_taken && !raw.stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(kBeforeRest);
        RawHttpServer::send_all(socket, std::string_view(whole).substr(rest));
    });
    ASSERT_EQ(download(raw.origin() + "/f", local("f.bin")), 0);
    EXPECT_EQ(read_file(dir_ / "f.bin"), body);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0].received, 10240);
    // Both readings are of the same clock, each cut down to the millisecond;
    // a first block in the first millisecond reports 10 in place of 0.
    const std::int64_t first = calls_[0].elapsed == 10 ? 0 : calls_[0].elapsed;
    // The 1 ms allowance covers truncation of both readings, e.g. a first elapsed of 3 requires a
    // second of at least 1002.
    EXPECT_GE(calls_[1].elapsed, first + kBeforeRest.count() - 1);
}

// Run in a child process: the file size limit would hit the test program too.
// The child leaves through exit, so it clears its own folder.
int download_under_size_limit(const std::string& address, const std::string& local_path,
                              const fs::path& target) {
    // Ignoring the signal keeps the process alive past the limit so the download's write error
    // path runs.
    std::signal(SIGXFSZ, SIG_IGN);  // a refused write then fails with EFBIG
    // 15000 bytes leaves room for the first 10240-byte block but not the whole 25000-byte body.
    const rlimit limit{15000, 15000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    testing::RecordingNotifier notifier;
    DownloadSettings settings;
    settings.notifier = &notifier;
    // An empty progress routine: this check cares only about the result, the notice and the files.
    const int result = download_with_progress(address, local_path, {}, 0, true, settings);
    // Each distinct nonzero code names the first check that failed: 2 setrlimit, 3 no failure, 4
    // wrong notice, 5 target changed, 6 wrong folder contents, 7 bad partial data.
    int code = 0;
    if (result != -1) {
        code = 3;
    } else if (notifier.notices.size() != 1 ||
               notifier.notices[0].text != cp936("写本地的文件出错!")) {
        code = 4;
    } else if (read_file(target) != "earlier good file") {
        code = 5;
    } else if (names_in(target.parent_path()) !=
               std::set<std::string>{"big.mp4", "big.mp4.part", "big.mp4.part.meta"}) {
        code = 6;
    } else if (make_body(25000).rfind(read_file(target.string() + ".part"), 0) != 0) {
        code = 7;  // what was written is kept for a later run, and it is the body's start
    }
    std::error_code ignored;
    fs::remove_all(target.parent_path(), ignored);
    return code;
}

TEST_F(DownloadTest, EndsWithAMessageWhenTheFileCannotBeWritten) {
    // In threadsafe style the child re-runs the test program up to this statement, so it gets its
    // own fixture folder and server; the limit never touches the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start(Scheme::http);
    write_file(dir_ / "big.mp4", "earlier good file");
    // `exit` skips `TearDown` in the child, which is why the helper removes its own folder and
    // reports through the exit code, with 0 meaning every check passed.
    EXPECT_EXIT(std::exit(download_under_size_limit(url("/sized/25000"), local("big.mp4"),
                                                    dir_ / "big.mp4")),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadTest, ResumesAfterTheLocalPrefixWhenTheServerHonoursTheRange) {
    start(Scheme::http);
    const std::string body = make_body(25000);
    write_file(dir_ / "part.mp4", body.substr(0, 10000));
    ASSERT_EQ(download(url("/sized/25000"), local("part.mp4"), 10000, true), 0);
    EXPECT_EQ(read_file(dir_ / "part.mp4"), body);
    ASSERT_EQ(calls_.size(), 2u);
    // With a 206 answer the total is the length of the remaining range, 25000 - 10000 = 15000, not
    // the full file.
    EXPECT_EQ(calls_[0].total, 15000);  // the length of the ranged answer
    // `received` includes the local prefix (10000 + 10240), while `this_run` counts only bytes
    // fetched now.
    EXPECT_EQ(calls_[0].received, 20240);
    EXPECT_EQ(calls_[0].this_run, 10240);
    EXPECT_EQ(calls_[1].received, 25000);
    EXPECT_EQ(calls_[1].this_run, 15000);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"part.mp4"});
}

TEST_F(DownloadTest, StartsOverWhenTheServerIgnoresTheRange) {
    const std::string body = make_body(25000);
    // This server answers every request with the full body and a 200, whatever Range it is sent.
    RawHttpServer raw(RawHttpServer::answering(answer_200(body)));
    write_file(dir_ / "part.mp4", body.substr(0, 10000));
    ASSERT_EQ(download(raw.origin() + "/v.mp4", local("part.mp4"), 10000, true), 0);
    ASSERT_EQ(raw.requests().size(), 1u);
    EXPECT_NE(raw.requests()[0].find("\r\nRange:bytes=10000-\r\n"), std::string::npos);
    // The file equals the body rather than the 10000-byte prefix plus the whole body, so the
    // download rewrote it from the start.
    EXPECT_EQ(read_file(dir_ / "part.mp4"), body);
    ASSERT_EQ(calls_.size(), 3u);
    // Counting restarts at 0 on a 200, giving three blocks with the full length as total.
    EXPECT_EQ(calls_[0].received, 10240);
    EXPECT_EQ(calls_[0].this_run, 10240);
    EXPECT_EQ(calls_[2].received, 25000);
    EXPECT_EQ(calls_[2].total, 25000);
}

TEST_F(DownloadTest, RefusesToResumeAfterALocalFileShorterThanTheOffset) {
    start(Scheme::http);
    write_file(dir_ / "part.mp4", "short");
    // A 5-byte local file cannot back a 10000-byte offset; the download fails with the open error
    // and leaves the file unchanged.
    EXPECT_EQ(download(url("/sized/25000"), local("part.mp4"), 10000, true), -1);
    expect_one_notice("不能打开本地的文件!");
    EXPECT_EQ(read_file(dir_ / "part.mp4"), "short");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"part.mp4"});
}

}  // namespace
}  // namespace brindlecast
