// brindlecast-cli on a pseudo-terminal: the progress line drawn in place.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "demo_catalogue.h"
#include "library_fixture.h"
#include "link_relay.h"
#include "loopback_server.h"
#include "run_in_terminal.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;
using testing::TerminalResult;
namespace relay = brindlecast::relay;

const std::string kCli = BRINDLECAST_CLI_PATH;
constexpr const char* kCaseTerminal = "terminal-case";
constexpr std::uint64_t kVideoBytes = 4 << 20;

// The demo entries and one with a 4 MiB video.
demo::Catalogue terminal_catalogue() {
    demo::Catalogue catalogue = demo::demo_catalogue();
    demo::VideoEntry video;
    video.filename = "terminal.mp4";
    video.video = demo::Payload::generated(kVideoBytes, 21, "video/mp4");
    catalogue.videos["terminal-video"] = video;
    demo::CaseEntry entry;
    entry.title = "终端案例";
    entry.author = "王五";
    entry.preview = demo::preview_address("shared-doc");
    entry.video_key1 = "terminal-video";
    entry.video_key2 = "";
    catalogue.cases[kCaseTerminal] = entry;
    return catalogue;
}

// What each redraw put on the line, in order.
std::vector<std::string> drawn_lines(const std::string& screen) {
    static const std::string kOpen = "\r\033[K\033[?7l";
    static const std::string kClose = "\033[?7h";
    std::vector<std::string> lines;
    for (std::size_t at = screen.find(kOpen); at != std::string::npos; at = screen.find(kOpen, at)) {
        at += kOpen.size();
        const std::size_t end = screen.find(kClose, at);
        if (end == std::string::npos) break;
        lines.push_back(screen.substr(at, end - at));
    }
    return lines;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

int port_of(const std::string& host) { return std::stoi(host.substr(host.rfind(':') + 1)); }

// The resource library behind a 40 Mbit/s link, so that the video takes
// most of a second however fast the machine is, and the line is redrawn
// several times on the way. The answers name the relay, so the video comes
// through it too.
class CliOnATerminal : public ::testing::Test {
protected:
    CliOnATerminal()
        : fixture_(terminal_catalogue()),
          link_("127.0.0.1", port_of(fixture_.resource_host()), {std::chrono::microseconds(0), 40e6}),
          output_(fixture_.run_directory() / "out") {}

    void SetUp() override {
        ASSERT_TRUE(link_.start()) << link_.error();
        fixture_.library().set_hosts(link_.host(), fixture_.preview_host());
    }

    TerminalResult run(std::vector<std::string> options) {
        std::vector<std::string> arguments = {
            "--resource-host", link_.host(), "--preview-host", fixture_.preview_host(),
            "--ca-file", testing::test_certificate_path(), "-o", output_.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("http://" + link_.host() + "/cases?id=" + kCaseTerminal);
        return testing::run_in_terminal(kCli, arguments);
    }

    LibraryFixture fixture_;
    relay::LinkRelay link_;
    fs::path output_;
};

TEST_F(CliOnATerminal, RedrawsOneLineWithSizesSpeedAndTimeLeftAndKeepsTheFinalState) {
    const auto start = std::chrono::steady_clock::now();
    const TerminalResult result = run({});
    const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    ASSERT_EQ(result.exit_code, 0) << result.screen;
    ASSERT_EQ(fs::file_size(output_ / "terminal.mp4"), kVideoBytes);

    const auto draws = drawn_lines(result.screen);
    const std::regex status(
        R"(\d{1,2}/\d{1,2} \d\d:\d\d:\d\d: 已下载:[\d.]+%  [\d.]+ (KiB|MiB) / [\d.]+ (KiB|MiB)  )"
        R"([\d.]+ (KiB|MiB|GiB)/s  \d+:\d\d left)");
    for (const std::string& line : draws) EXPECT_TRUE(std::regex_match(line, status)) << line;
    // Progress shows only in the redrawn line, never as lines of its own.
    EXPECT_EQ(count_of(result.screen, "已下载:"), draws.size());

    // At most ten draws a second, plus each download's final state, however
    // long the run took (a draw per 10 KB block would make over four hundred
    // within the second or so the link needs for the video), yet several
    // while the video came.
    EXPECT_LE(static_cast<std::int64_t>(draws.size()), wall_ms / 100 + 4) << wall_ms << " ms";
    std::size_t video_on_the_way = 0;
    for (const std::string& line : draws) {
        video_on_the_way += line.find("/ 4.0 MiB") != std::string::npos &&
                            line.find("已下载:100%") == std::string::npos;
    }
    EXPECT_GE(video_on_the_way, 3u);

    // The video's last state stays on the screen, and the next log line starts below it.
    const std::regex final_state(
        R"(已下载:100%  4\.0 MiB / 4\.0 MiB  [\d.]+ (KiB|MiB|GiB)/s  0:00 left\x1b\[\?7h\n)"
        R"(\d{1,2}/\d{1,2} \d\d:\d\d:\d\d: 视频下载成功,文件名为: )");
    EXPECT_TRUE(std::regex_search(result.screen, final_state)) << result.screen;
    EXPECT_NE(draws.back().find("已下载:100%  4.0 MiB / 4.0 MiB"), std::string::npos) << draws.back();
}

TEST_F(CliOnATerminal, QuietDrawsNoProgressAtAll) {
    const TerminalResult result = run({"--quiet"});
    ASSERT_EQ(result.exit_code, 0) << result.screen;
    EXPECT_EQ(result.screen.find("已下载:"), std::string::npos);
    EXPECT_EQ(result.screen.find('\033'), std::string::npos);
    EXPECT_NE(result.screen.find("视频下载成功,文件名为: "), std::string::npos);
}

}  // namespace
}  // namespace brindlecast
