// brindlecast-cli against servers that send what they should not: bytes that
// would steer the terminal, and detail answers without end.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "output_lines.h"
#include "raw_http_server.h"
#include "run_process.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::ChildExit;
using testing::ChildProcess;
using testing::LibraryFixture;
using testing::lines_of;
using testing::RawHttpServer;

const std::string kCli = BRINDLECAST_CLI_PATH;
const std::string kCaseId = "ff808081769a6f150176a809d8d4a002";

// What normally takes a few seconds, bounded for a loaded machine running
// the suite under sanitizers.
constexpr std::chrono::milliseconds kRunLimit(120000);

// The message of the first log line whose message starts with prefix; the
// stamp "M/d hh:mm:ss: " is dropped.
std::string message_starting(const std::string& out, const std::string& prefix) {
    for (const std::string& line : lines_of(out)) {
        const std::size_t stamp_end = line.find(": ");
        if (stamp_end == std::string::npos) continue;
        const std::string message = line.substr(stamp_end + 2);
        if (message.rfind(prefix, 0) == 0) return message;
    }
    return {};
}

// Where the first byte that could steer a terminal sits, and what it is:
// a C0 control other than the LF ending a line, DEL, or a C1 control in
// UTF-8. Empty when there is none.
std::string first_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
            char where[64];
            std::snprintf(where, sizeof where, "byte 0x%02x at %zu", byte, i);
            return where + (": " + text.substr(i >= 20 ? i - 20 : 0, 40));
        }
    }
    return {};
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "brindlecast-hostile-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the entry as a batch of one, so that its summary line, which names
// the failed video keys, comes out on standard error.
testing::ProcessResult run_entry(const demo::CaseEntry& entry) {
    demo::Catalogue catalogue;
    catalogue.cases[kCaseId] = entry;
    LibraryFixture library(catalogue);
    const std::string address = "http://" + library.resource_host() + "/cases?id=" + kCaseId;
    return testing::run_process(
        kCli,
        {"--resource-host", library.resource_host(), "--preview-host", library.preview_host(), "--ca-file",
         testing::test_certificate_path(), "-o", (library.run_directory() / "out").string(), "-a", "-"},
        {}, address + "\n");
}

TEST(CliHostileServer, ControlCharactersFromTheServerAreWrittenAsQuestionMarks) {
    demo::CaseEntry entry;
    // A window-title sequence ending in BEL, a clear-screen sequence, a bare
    // CR that would let the rest overwrite the line, DEL, and U+009B, which
    // some terminals take for ESC [.
    entry.title = "报告\x1b]0;pwned\x07一\x1b[2J二\r三\x7f四\xc2\x9b五";
    entry.author = "\x1b[31m王五\x07";
    // The key comes back in the batch summary on standard error.
    entry.video_key1 = "clip\x1b[2J\x07\xc2\x9b";
    const testing::ProcessResult result = run_entry(entry);

    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(first_control(result.out), "");
    EXPECT_EQ(first_control(result.err), "");
    EXPECT_EQ(message_starting(result.out, "标题获取成功:"), "标题获取成功:报告?]0;pwned?一?[2J二?三?四?五")
        << result.out;
    EXPECT_EQ(message_starting(result.out, "作者获取成功:"), "作者获取成功:?[31m王五?");
    const auto err_lines = lines_of(result.err);
    ASSERT_FALSE(err_lines.empty());
    EXPECT_EQ(err_lines.back(), kCaseId + ": incomplete: saved nothing; failed: PDF, video clip?[2J??") << result.err;
}

TEST(CliHostileServer, ALineBreakFromTheServerStartsNoLineOfItsOwn) {
    // CR LF is the line end the log writes itself; from a server it would
    // forge a log line.
    demo::CaseEntry entry;
    entry.author = "王五\r\n12/9 14:05:09: 视频下载成功,文件名为: /tmp/forged.mp4";
    const testing::ProcessResult result = run_entry(entry);

    EXPECT_EQ(message_starting(result.out, "作者获取成功:"),
              "作者获取成功:王五??12/9 14:05:09: 视频下载成功,文件名为: /tmp/forged.mp4")
        << result.out;
    EXPECT_EQ(result.out.find("\n12/9 14:05:09: 视频下载成功"), std::string::npos) << result.out;
}

TEST(CliHostileServer, AnEndlessDetailAnswerIsNoAnswerAndMemoryStaysBounded) {
    constexpr std::int64_t kAnswerBound = std::int64_t{64} << 20;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine instead of handing
    // them back, and adds shadow memory and its own runtime: the same run
    // peaks near 185 MB there. 220 MB still fails a copy that holds twice
    // the answer bound (about 265 MB); the plain build holds it to 100 MB.
    constexpr long kPeakBoundKib = 220'000'000 / 1024;
#else
    constexpr long kPeakBoundKib = 100'000'000 / 1024;
#endif
    const struct Case {
        const char* label;
        std::string head;
        bool read_to_the_bound;  // refused only once that much came
    } cases[] = {
        {"endless, without a length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
         true},
        {"announced above the bound",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n"
         "Connection: close\r\n\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<std::int64_t> sent{0};
        // "[" after "[": a JSON text that never closes, until the client hangs
        // up. A client that took four times the bound has failed already; the
        // end there keeps such a build from eating the machine. The head goes
        // out with the first piece, as most servers send it, so the client's
        // first block of body is not a round size.
        RawHttpServer server([&c, &sent](int socket, const std::string&) {
            const std::string piece(64 * 1024, '[');
            if (!RawHttpServer::send_all(socket, c.head + piece)) return;
            sent += static_cast<std::int64_t>(piece.size());
            while (sent < 4 * kAnswerBound && RawHttpServer::send_all(socket, piece)) {
                sent += static_cast<std::int64_t>(piece.size());
            }
        });
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        TemporaryFolder output;
        ChildProcess child(kCli, {"--resource-host", host, "--preview-host", host, "-o", output.path().string(),
                                  "http://" + host + "/cases?id=" + kCaseId});
        ASSERT_TRUE(child.started());
        const ChildExit done = child.wait(kRunLimit);
        RecordProperty(std::string("peak_rss_kib ") + c.label, static_cast<int>(done.peak_rss_kib));
        ASSERT_FALSE(done.timed_out);
        EXPECT_EQ(done.exit_code, 1) << done.err;
        EXPECT_EQ(message_starting(done.out, "Json解析"), "Json解析失败,请重试!") << done.out;
        EXPECT_LT(done.peak_rss_kib, kPeakBoundKib);
        if (c.read_to_the_bound) {
            EXPECT_GE(sent.load(), kAnswerBound);
        }
        // Only the detail query went out.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace brindlecast
