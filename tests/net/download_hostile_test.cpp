// Downloads against servers that lie: nothing they say is taken on faith,
// and nothing a broken answer brings replaces a good file.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "loopback_server.h"
#include "folder_contents.h"
#include "net/download.h"
#include "net/download_progress.h"
#include "net/partial_file.h"
#include "raw_http_server.h"
#include "recorders.h"
#include "resource_server.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::RawHttpServer;
using testing::resource_bytes;

class DownloadHostile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-hostile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        settings_.notifier = &notifier_;
        // With no retries every failure ends at the first try, so the notifier receives one notice
        // for notice() to read.
        settings_.net.limits.retries = 0;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    int download(const std::string& address, const std::string& name) {
        // Both the address and the local path are passed in cp936, which is how the Chinese names
        // of the percent-encoding test reach the download.
        return download_with_progress(utf8_to_cp936(address), utf8_to_cp936((dir_ / name).string()),
                                      progress_, 0, true, settings_);
    }
    std::string notice() const {
        // Anything but exactly one notice gives an empty string, so a second notice fails the
        // comparison too.
        return notifier_.notices.size() == 1 ? cp936_to_utf8(notifier_.notices[0].text) : "";
    }

    fs::path dir_;
    testing::RecordingNotifier notifier_;
    DownloadSettings settings_;
    ProgressRoutine progress_;
};

TEST_F(DownloadHostile, ABrokenOrUselessAnswerKeepsTheEarlierFileByteForByte) {
    // Each case is an answer that cannot be a whole, consistent file for a plain request, paired
    // with the one notice the download must give for it.
    const struct Case {
        const char* label;
        std::string answer;
        const char* notice;
    } cases[] = {
        {"206 from another byte",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-199/200\r\nContent-Length: 100\r\n\r\n" +
             std::string(100, 'x'),
         "读文件出错!"},
        {"206 covering less than the file",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-99/200\r\nContent-Length: 100\r\n\r\n" +
             std::string(100, 'x'),
         "读文件出错!"},
        {"206 of unknown size",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-99/*\r\nContent-Length: 100\r\n\r\n" +
             std::string(100, 'x'),
         "读文件出错!"},
        {"206 without a range",
         "HTTP/1.1 206 Partial\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'), "读文件出错!"},
        {"two Content-Lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Length: 50\r\n\r\n" + std::string(100, 'x'),
         "读文件出错!"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", "下载失败,服务器返回状态: 204"},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", "下载失败,服务器返回状态: 304"},
        {"a redirect without a place", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
         "下载失败,服务器返回状态: 302"},
        {"418", "HTTP/1.1 418 Teapot\r\nContent-Length: 5\r\n\r\nteapot", "下载失败,服务器返回状态: 418"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        notifier_.notices.clear();
        // Rewritten for every case, so each starts from the same earlier good file.
        std::ofstream(dir_ / "doc.pdf") << "earlier good file";
        RawHttpServer server(RawHttpServer::answering(c.answer));
        EXPECT_EQ(download(server.origin() + "/doc.pdf", "doc.pdf"), -1);
        EXPECT_EQ(notice(), c.notice);
        EXPECT_EQ(read_file(dir_ / "doc.pdf"), "earlier good file");
        // Only the earlier file remains: no partial file or sidecar outlives a refused answer.
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"doc.pdf"});
    }
}

TEST_F(DownloadHostile, ChineseAndBlankNamesGoOutPercentEncodedAndAreSavedAsNamed) {
    const std::string body = resource_bytes(0, 5000);
    RawHttpServer server(RawHttpServer::answering(
        "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + body));
    // Spaces and Chinese characters appear in both the path and the query.
    ASSERT_EQ(download(server.origin() + "/videos/第一讲 导论.mp4?k=值 1", "第一讲 导论.mp4"), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    // rfind(prefix, 0) == 0 checks that the request line begins with the path and query as
    // percent-encoded UTF-8 bytes, with each space sent as %20.
    EXPECT_EQ(server.requests()[0].rfind("GET /videos/%E7%AC%AC%E4%B8%80%E8%AE%B2%20%E5%AF%BC%E8%AE%BA.mp4"
                                         "?k=%E5%80%BC%201 HTTP/1.1\r\n",
                                         0),
              0u)
        << server.requests()[0];
    // The file is saved under the unencoded name given as the target.
    EXPECT_EQ(read_file(dir_ / "第一讲 导论.mp4"), body);
}

TEST_F(DownloadHostile, AnHttpsDownloadIsNeverRedirectedToPlainHttp) {
    // This plain-HTTP server would serve "fake" if the secure redirect were followed.
    RawHttpServer plain(RawHttpServer::answering("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake"));
    testing::LoopbackServer secure(testing::Scheme::https);
    secure.server().Get("/down", [&plain](const auto&, httplib::Response& res) {
        res.set_redirect(plain.origin() + "/doc.pdf");
    });
    secure.server().Get("/up", [](const auto&, httplib::Response& res) {
        res.set_content("secure body", "application/pdf");
    });
    testing::LoopbackServer insecure(testing::Scheme::http);
    insecure.server().Get("/to-https", [&secure](const auto&, httplib::Response& res) {
        res.set_redirect(secure.origin() + "/up");
    });
    secure.start();
    insecure.start();
    settings_.net.ca_file = testing::test_certificate_path();

    // The redirect from HTTPS to plain HTTP fails the download. The plain server gets no request
    // at all, and no file is created.
    EXPECT_EQ(download(secure.origin() + "/down", "doc.pdf"), -1);
    EXPECT_EQ(notice(), "读文件出错!");
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(names_in(dir_).empty());

    // The other way is an upgrade, and allowed.
    notifier_.notices.clear();
    // A redirect from HTTP to HTTPS is followed, and the secure body is saved.
    ASSERT_EQ(download(insecure.origin() + "/to-https", "up.pdf"), 0);
    EXPECT_EQ(read_file(dir_ / "up.pdf"), "secure body");
}

TEST_F(DownloadHostile, ADrippingServerFailsWithinTheLowSpeedWindow) {
    // Without the rule this download would take 300 × 50 ms and succeed.
    settings_.net.limits.low_speed_window = std::chrono::milliseconds(1000);
    // The header arrives at once, then one byte every 50 ms, about 20 bytes a second, far too slow
    // to finish 300 bytes inside the 1000 ms window.
    RawHttpServer dripping([](int socket, const std::string&) {
        if (!RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n")) return;
        for (int i = 0; i < 300; ++i) {
            if (!RawHttpServer::send_all(socket, "x")) return;
            ::usleep(50 * 1000);
        }
    });
    std::ofstream(dir_ / "slow.mp4") << "earlier good file";
    EXPECT_EQ(download(dripping.origin() + "/slow.mp4", "slow.mp4"), -1);
    EXPECT_EQ(notice(), "读文件出错!");
    EXPECT_EQ(read_file(dir_ / "slow.mp4"), "earlier good file");
}

TEST_F(DownloadHostile, CountsAbove2GiBGiveSharesThatRiseToOneHundred) {
    // A sparse partial file stands for the first 2.1 GiB; the server sends
    // the rest of a 2.2 GiB file, generated as it goes.
    const std::int64_t total = 2362232013;  // 2.2 GiB
    const std::int64_t held = 2254857830;   // 2.1 GiB
    RawHttpServer server([&](int socket, const std::string&) {
        std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                           std::to_string(held) + "-" + std::to_string(total - 1) + "/" +
                           std::to_string(total) + "\r\nContent-Length: " +
                           std::to_string(total - held) + "\r\n\r\n";
        if (!RawHttpServer::send_all(socket, head)) return;
        const std::string piece(1 << 20, 'z');
        // The remaining 107374183 bytes go out as 102 pieces of 1 MiB and a last piece of 419431
        // bytes.
        for (std::int64_t at = held; at < total; at += static_cast<std::int64_t>(piece.size())) {
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(piece.size(), total - at));
            if (!RawHttpServer::send_all(socket, std::string_view(piece).substr(0, length))) return;
        }
    });
    const std::string address = server.origin() + "/big.mp4";
    const std::string target = (dir_ / "big.mp4").string();
    {
        // The validators record this address and the total size. ftruncate then extends the file
        // sparsely to held bytes. The block ends before the download starts, so this PartialFile
        // is closed; an open one makes the download refuse the target.
        PartialFile part;
        ASSERT_EQ(part.open(target), PartialFile::OpenResult::opened);
        ASSERT_TRUE(part.store_validators({address, total, "", ""}));
        ASSERT_EQ(::ftruncate(part.fd(), held), 0);
    }
    // One connection: the server answers every request with the same range.
    settings_.net.limits.connections = 1;
    std::vector<std::string> shares;
    testing::RecordingLogSink log;
    progress_ = [&shares](std::int64_t total_now, std::int64_t received, std::int64_t, std::int64_t) {
        shares.push_back(cp936_to_utf8(download_progress_message(total_now, received)));
    };
    ASSERT_EQ(download(address, "big.mp4"), 0);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.front(), "已下载:95.45%");
    EXPECT_EQ(shares.back(), "已下载:100%");
    for (const std::string& share : shares) {
        // A '-' would mean a negative share from arithmetic that overflowed; every share must also
        // lie between 95 and 100.
        ASSERT_EQ(share.find('-'), std::string::npos) << share;
        const double value = std::stod(share.substr(share.find(':') + 1));
        ASSERT_GE(value, 95.0);
        ASSERT_LE(value, 100.0);
    }
    // The finished file has all 2362232013 bytes: the sparse part followed by the received rest.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(dir_ / "big.mp4")), total);
}

}  // namespace
}  // namespace brindlecast
