// brindlecast-cli as a user runs it: a separate process against the demo
// library on loopback.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <regex>

#include "demo_catalogue.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "output_lines.h"
#include "run_process.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;
using testing::lines_of;
using testing::ProcessResult;

// Path of the built program, taken from a macro defined outside this file, so these tests run the
// real binary as a separate process.
const std::string kCli = BRINDLECAST_CLI_PATH;

// Drops the "M/d hh:mm:ss: " stamp of a log line.
std::string message_of(const std::string& line) {
    // The pattern is anchored at the start and replaced once, so only the leading stamp goes:
    // later text that looks like a stamp stays, and a line without a stamp comes back unchanged.
    static const std::regex stamp(R"(^\d{1,2}/\d{1,2} \d\d:\d\d:\d\d: )");
    return std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
}

// Each test gets a library fixture serving the demo catalogue, plus an output directory under its
// run directory. Every run points the program at that library with the test certificate.
class CliRun : public ::testing::Test {
protected:
    CliRun() : fixture_(demo::demo_catalogue()), output_(fixture_.run_directory() / "out") {}

    // Options are taken by value so the case's address can be appended last, after any options the
    // test passes.
    ProcessResult run_case(const std::string& case_id, std::vector<std::string> options = {}) {
        options.push_back(address_of(case_id));
        return run_cli(options);
    }

    // The program pointed at the fixture's library, saving into output_.
    ProcessResult run_cli(const std::vector<std::string>& options, const std::string& input = {},
                          const testing::OutputWatcher& watch = {}) {
        // Every run names both hosts, the CA file and the output directory explicitly, so the
        // results do not depend on the program's built-in defaults or the working directory.
        std::vector<std::string> arguments = {
            "--resource-host", fixture_.resource_host(), "--preview-host", fixture_.preview_host(),
            "--ca-file", testing::test_certificate_path(), "-o", output_.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // input is written to the child's standard input. The watcher is called as output arrives,
        // which lets the signal test time its kill.
        return testing::run_process(kCli, arguments, {}, input, watch);
    }

    std::string address_of(const std::string& case_id) const {
        // Builds the address form the program accepts, with a lowercase id parameter; tests build
        // invalid addresses by writing ID instead.
        return "http://" + fixture_.resource_host() + "/cases?id=" + case_id;
    }

    // Whether the library was asked for this entry's details.
    bool queried(const std::string& case_id) {
        // A substring match on every recorded request target, so it reports any detail query for
        // this id made since the fixture started or its log was last cleared.
        for (const auto& request : fixture_.library().requests().all()) {
            if (request.target.find("detail?id=" + case_id) != std::string::npos) return true;
        }
        return false;
    }

    LibraryFixture fixture_;
    fs::path output_;
};

// On a full entry the log goes to standard output only, with LF endings. lines[1] is matched whole
// to pin the stamp format, and later lines are compared with the stamp stripped. When output goes
// to a pipe it must be plain: several progress lines, no KiB status text and no escape characters.
// The saved file names come from the title and the video names.
TEST_F(CliRun, FullEntryPrintsTheLogAsUtf8LinesAndExitsZero) {
    const ProcessResult result = run_case(demo::kCaseFull);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    const auto lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d{1,2}/\d{1,2} \d\d:\d\d:\d\d: Json解析成功)")))
        << lines[1];
    EXPECT_EQ(message_of(lines[2]), "标题获取成功:案例研究：城市更新");
    EXPECT_EQ(message_of(lines.back()),
              "视频下载成功,文件名为: " + output_.string() + "/city-renewal-2.mp4");
    // Not a terminal: one progress line per block, as the log has them, and
    // no status line.
    std::size_t progress = 0;
    for (const auto& line : lines) progress += message_of(line).rfind("已下载:", 0) == 0 ? 1 : 0;
    EXPECT_GT(progress, 3u);
    EXPECT_EQ(result.out.find("KiB"), std::string::npos);
    EXPECT_EQ(result.out.find('\033'), std::string::npos);
    EXPECT_TRUE(fs::exists(output_ / "案例研究：城市更新.pdf"));
    EXPECT_TRUE(fs::exists(output_ / "city-renewal-1.mp4"));
    EXPECT_TRUE(fs::exists(output_ / "city-renewal-2.mp4"));
}

// A nonzero exit means some file the entry names was not saved. When a download fails, standard
// error holds exactly one line: the notice, then in parentheses the failed file's full output path
// and a reason. Entries that fail before any download leave standard error empty, and the entry
// without videos exits 0.
TEST_F(CliRun, ExitCodeTellsWhetherEverythingTheEntryNamesWasSaved) {
    struct Case {
        const char* case_id;
        int exit_code;
        const char* notice;       // nullptr: nothing on standard error
        const char* failed_file;  // named in the notice's detail
        const char* last_message;
    };
    const Case cases[] = {
        {demo::kCaseNoVideos, 0, nullptr, nullptr, "预览地址获取失败,请重试!"},
        {demo::kCasePdfNotFound, 1, "下载失败,服务器返回状态: 404", "文件不存在的案例.pdf", "获取失败"},
        {demo::kCaseVideoCut, 1, "读文件出错!", "cut-video.mp4", nullptr},
        {demo::kCaseDetailEmpty, 1, nullptr, nullptr, "获取失败"},
        {demo::kCaseDetailNotJson, 1, nullptr, nullptr, "获取失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.case_id);
        // A single try: the demo library cuts every try at the same byte.
        const ProcessResult result = run_case(c.case_id, {"--retries", "0"});
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (c.notice == nullptr) {
            EXPECT_EQ(result.err, "");
        } else {
            // The notice's text, then which file failed and why.
            const std::string head = std::string("信息：") + c.notice + " (" +
                                     (output_ / c.failed_file).string() + ": ";
            // rfind at position 0 is a starts-with test. The reason after the path is not pinned;
            // the check only requires that the line closes with ")" and a newline.
            EXPECT_EQ(result.err.rfind(head, 0), 0u) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - 2), ")\n");
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        }
        if (c.last_message != nullptr) {
            const auto lines = lines_of(result.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(message_of(lines.back()), c.last_message);
        }
    }
}

// This run uses no fixture hosts. The address's host matches --resource-host, but the query spells
// ID rather than id. So the program prints two lines, the error and an example address built on
// the configured host, exits 2, and the library receives no request.
TEST_F(CliRun, AnAddressWithoutIdentifierShowsTheExpectedFormAndExitsTwo) {
    const ProcessResult result = testing::run_process(
        kCli, {"--resource-host", "lib.example", "http://lib.example/cases?ID=abc"});
    EXPECT_EQ(result.exit_code, 2);
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(message_of(lines[0]), "链接非法,请检查链接正确性.");
    EXPECT_EQ(lines[1], "示例: http://lib.example/cases?id=ff808081769a6f150176a809d8d4049d");
    EXPECT_TRUE(fixture_.library().requests().all().empty());
}

// The quiet run must produce the loud run's output minus its progress lines, in the same order.
// Both sides are compared after stripping the leading stamp and the digits after any &_=.
TEST_F(CliRun, QuietLeavesOutTheProgressLinesOnly) {
    const ProcessResult loud = run_case(demo::kCaseFull);
    const ProcessResult quiet = run_case(demo::kCaseFull, {"-q"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    // Queries carry a time stamp of their own; the rest of each line must match.
    const auto without_stamps = [](const std::string& line) {
        static const std::regex query_stamp("&_=[0-9]+");
        return std::regex_replace(message_of(line), query_stamp, "&_=");
    };
    std::vector<std::string> expected;
    for (const auto& line : lines_of(loud.out)) {
        if (message_of(line).rfind("已下载:", 0) != 0) expected.push_back(without_stamps(line));
    }
    std::vector<std::string> messages;
    for (const auto& line : lines_of(quiet.out)) messages.push_back(without_stamps(line));
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(quiet.out.find("已下载:"), std::string::npos);
}

// The last count lines of text.
std::vector<std::string> last_lines(const std::string& text, std::size_t count) {
    const auto lines = lines_of(text);
    // Taking min(count, size) makes a shorter text yield all its lines rather than an iterator
    // before begin; for example, asking a two-line text for 3 lines returns both.
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

// Three addresses run in one process, and the third lacks an identifier. Headlines are collected
// to show each entry's log appears in address order. Standard error holds the cut video's notice,
// then one summary line per entry, in the order the addresses were given. The exit is 1 because
// not every entry completed.
TEST_F(CliRun, ABatchRunsEveryEntryAndEndsWithASummaryLineForEach) {
    const std::string invalid = "http://" + fixture_.resource_host() + "/cases?ID=abc";
    // One job: the entries come one after another, as the names below show.
    const ProcessResult result = run_cli({"--retries", "0", "-j", "1", address_of(demo::kCaseFull),
                                          address_of(demo::kCaseVideoCut), invalid});
    // The invalid address does not stop the others, but the batch fails.
    EXPECT_EQ(result.exit_code, 1);
    // Each entry's log, as a run of it alone writes it.
    std::vector<std::string> headlines;
    for (const auto& line : lines_of(result.out)) {
        const std::string message = message_of(line);
        if (message.rfind("标题获取成功:", 0) == 0 || message.rfind("链接非法", 0) == 0) {
            headlines.push_back(message);
        }
    }
    EXPECT_EQ(headlines, (std::vector<std::string>{"标题获取成功:案例研究：城市更新",
                                                   "标题获取成功:视频下载中断的案例",
                                                   "链接非法,请检查链接正确性."}));
    // The failing video's notice first, then the summary.
    const auto err = lines_of(result.err);
    ASSERT_EQ(err.size(), 4u) << result.err;
    EXPECT_EQ(err[0].rfind("信息：读文件出错!", 0), 0u) << err[0];
    // The summary forms are "complete" with the saved files, "incomplete" with saved and failed
    // parts separated by a semicolon, and a plain reason for an address that was never fetched.
    EXPECT_EQ(last_lines(result.err, 3),
              (std::vector<std::string>{
                  std::string(demo::kCaseFull) +
                      ": complete: 案例研究：城市更新.pdf, city-renewal-1.mp4, city-renewal-2.mp4",
                  // Its second video has the name the first entry's took.
                  std::string(demo::kCaseVideoCut) +
                      ": incomplete: saved 视频下载中断的案例.pdf, city-renewal-2 (2).mp4; failed: video cut-video",
                  invalid + ": no identifier in the address",
              }));
}

// With -j 1, each server role sees every request from a single client port, meaning all three
// entries share one connection per host. The exact request total also catches any extra or
// repeated request.
TEST_F(CliRun, ABatchOfOneJobReachesEachHostOverOneConnectionInAll) {
    const ProcessResult result = run_cli({"-j", "1", address_of(demo::kCaseFull), address_of(demo::kCaseNoVideos),
                                          address_of(demo::kCaseNoPreview)});
    ASSERT_EQ(result.exit_code, 1) << result.err;  // the last entry has no PDF
    std::map<demo::ServerRole, std::set<int>> ports;
    std::size_t requests = 0;
    for (const auto& request : fixture_.library().requests().all()) {
        ports[request.server].insert(request.remote_port);
        ++requests;
    }
    EXPECT_EQ(requests, 9u + 3u + 4u);
    EXPECT_EQ(ports[demo::ServerRole::resource].size(), 1u);
    EXPECT_EQ(ports[demo::ServerRole::preview].size(), 1u);
}

// The list mixes a comment line, blank and whitespace-only lines, a CRLF ending, an address
// commented out after leading spaces, and an address with a leading tab and trailing spaces. Only
// the two uncommented addresses should run, and the commented one must never be queried. A
// successful batch prints only its summary lines on standard error.
TEST_F(CliRun, ABatchFileSkipsCommentsAndBlankLinesAndMayBeStandardInput) {
    const std::string list = "# cases for the review\n\n" + address_of(demo::kCaseNoVideos) +
                             "\r\n   \n  # " + address_of(demo::kCaseVideoCut) + "\n\t" +
                             address_of(demo::kCaseFull) + "  \n";
    const fs::path list_file = fixture_.run_directory() / "list.txt";
    std::ofstream(list_file) << list;
    const std::vector<std::string> expected = {
        std::string(demo::kCaseNoVideos) + ": complete: 案例研究：乡村振兴.pdf",
        std::string(demo::kCaseFull) +
            ": complete: 案例研究：城市更新.pdf, city-renewal-1.mp4, city-renewal-2.mp4",
    };
    struct Case {
        const char* how;
        std::vector<std::string> options;
        std::string input;
    };
    const Case cases[] = {
        {"file", {"-a", list_file.string()}, ""},
        {"standard input", {"--batch-file", "-"}, list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Clears the recorded requests so queried() sees only this run.
        fixture_.library().requests().clear();
        const ProcessResult result = run_cli(c.options, c.input);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(lines_of(result.err), expected);
        EXPECT_FALSE(queried(demo::kCaseVideoCut));
    }

    // Addresses on the command line come first; one address from a file is still a batch.
    const ProcessResult mixed =
        run_cli({address_of(demo::kCaseFull), "-a", "-"}, "http://x/cases?ID=none\n");
    EXPECT_EQ(mixed.exit_code, 1);
    EXPECT_EQ(last_lines(mixed.err, 2),
              (std::vector<std::string>{expected[1], "http://x/cases?ID=none: no identifier in the address"}));
}

// A batch file that cannot be read stops the program before any fetch, even when a valid address
// is also given. It exits 2 with nothing on standard output and one line naming the path and the
// system's error text. A directory therefore reports "Is a directory" rather than an empty list.
TEST_F(CliRun, AnUnreadableBatchFileIsBadUsage) {
    struct Case {
        std::string path;
        std::string error;
    };
    const std::string missing = (fixture_.run_directory() / "missing.txt").string();
    const Case cases[] = {
        {missing, "brindlecast-cli: cannot read batch file " + missing + ": No such file or directory\n"},
        {fixture_.run_directory().string(),
         "brindlecast-cli: cannot read batch file " + fixture_.run_directory().string() + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProcessResult result = run_cli({address_of(demo::kCaseFull), "-a", c.path});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(fixture_.library().requests().all().empty());
}

// A list left empty once comments and blank lines are dropped is a usage error with exit 2,
// whether it comes from a file or from standard input. The message names the file, or says
// standard input for "-". Nothing is fetched or saved, even with a valid address on the command
// line.
TEST_F(CliRun, ABatchWithoutAddressesIsBadUsageAndFetchesNothing) {
    const fs::path empty = fixture_.run_directory() / "empty.txt";
    std::ofstream(empty).flush();
    const fs::path comments = fixture_.run_directory() / "comments.txt";
    std::ofstream(comments) << "# nothing yet\n\n   \n";
    struct Case {
        const char* why;
        std::vector<std::string> options;
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"an empty file", {"-a", empty.string()}, "",
         "brindlecast-cli: no address in batch file " + empty.string() + "\n"},
        {"only comments and blank lines", {"--batch-file", comments.string()}, "",
         "brindlecast-cli: no address in batch file " + comments.string() + "\n"},
        {"empty standard input", {"-a", "-"}, "", "brindlecast-cli: no address in standard input\n"},
        {"standard input of comments", {"-a", "-"}, "#\n\n", "brindlecast-cli: no address in standard input\n"},
        // The addresses beside it do not make the empty list right.
        {"beside an address", {address_of(demo::kCaseFull), "-a", empty.string()}, "",
         "brindlecast-cli: no address in batch file " + empty.string() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult result = run_cli(c.options, c.input);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(fixture_.library().requests().all().empty());
    EXPECT_FALSE(fs::exists(output_ / "案例研究：城市更新.pdf"));
}

// The size limit is inclusive: kLimit is 16 << 20 = 16,777,216 bytes. A file of exactly that size
// is read, while one byte more is refused with exit 2 and no output.
TEST_F(CliRun, ABatchFileOfUpTo16MiBIsReadAndALargerOneRefused) {
    constexpr std::size_t kLimit = std::size_t{16} << 20;
    const std::string invalid = "http://x/cases?ID=none\n";
    // Comment lines fill the file up to the size, the one address ends it.
    const auto write_list = [&](const fs::path& path, std::size_t size) {
        // Fills with '#' so every line is a comment, with a newline every 1024 bytes (index 1023,
        // 2047, …). The last filler byte is forced to a newline so the address starts its own
        // line. Binary mode keeps each newline one byte, making the file exactly size bytes, which
        // the returned check confirms.
        std::string text(size - invalid.size(), '#');
        for (std::size_t i = 1023; i < text.size(); i += 1024) text[i] = '\n';
        text.back() = '\n';
        text += invalid;
        std::ofstream(path, std::ios::binary) << text;
        return fs::file_size(path) == size;
    };
    const fs::path at_limit = fixture_.run_directory() / "at-limit.txt";
    const fs::path over_limit = fixture_.run_directory() / "over-limit.txt";
    ASSERT_TRUE(write_list(at_limit, kLimit));
    ASSERT_TRUE(write_list(over_limit, kLimit + 1));

    const ProcessResult read = run_cli({"-a", at_limit.string()});
    EXPECT_EQ(read.exit_code, 1);  // a batch whose one address has no identifier
    EXPECT_EQ(read.err, "http://x/cases?ID=none: no identifier in the address\n");

    const ProcessResult refused = run_cli({"-a", over_limit.string()});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "brindlecast-cli: cannot read batch file " + over_limit.string() + ": larger than 16 MiB\n");
    EXPECT_EQ(refused.out, "");
}

// The watcher sees the accumulated standard output and the child's pid. It sends SIGTERM at the
// first progress line, while the large entry is mid-download. The program must exit 143 (128 plus
// SIGTERM's number, 15), summarise the large entry as stopped with what it saved, and mark the
// next entry as not started without querying it.
TEST_F(CliRun, ASignalStopsTheWholeBatch) {
    // The large entry is still downloading when its first progress line shows.
    bool signalled = false;
    const ProcessResult result = run_cli(
        {"-j", "1", address_of(demo::kCaseLarge), address_of(demo::kCaseFull)}, {},
        [&signalled](const std::string& out, pid_t child) {
            // The flag limits the kill to one signal, though the callback keeps firing as more
            // output arrives.
            if (!signalled && out.find("已下载:") != std::string::npos) {
                kill(child, SIGTERM);
                signalled = true;
            }
        });
    ASSERT_TRUE(signalled);
    EXPECT_EQ(result.exit_code, 143);
    const auto summary = last_lines(result.err, 2);
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].rfind(std::string(demo::kCaseLarge) + ": stopped: saved ", 0), 0u) << summary[0];
    EXPECT_EQ(summary[1], std::string(demo::kCaseFull) + ": not started");
    EXPECT_FALSE(queried(demo::kCaseFull));
}

// These runs need no fixture: --help prints usage on standard output and exits 0, while no
// arguments at all exit 2 with the parser's error on standard error.
TEST(CliUsage, HelpAndBadUsage) {
    const ProcessResult help = testing::run_process(kCli, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Usage: brindlecast-cli"), std::string::npos);

    const ProcessResult none = testing::run_process(kCli, {});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("no address given"), std::string::npos);
}

}  // namespace
}  // namespace brindlecast
