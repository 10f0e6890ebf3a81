// brindlecast-cli fetching several entries at once (-j): the same logs, in
// the same order, as one entry after another; the same files; never more
// entries under way than jobs; names two entries share kept apart; a stop
// that ends every running entry; and on a terminal, a status row per
// running entry.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "child_process.h"
#include "demo_catalogue.h"
#include "detail_gate.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "link_relay.h"
#include "loopback_server.h"
#include "output_lines.h"
#include "run_in_terminal.h"
#include "run_process.h"
#include "screen_emulator.h"
#include "wait_for.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::DetailGate;
using testing::LibraryFixture;
using testing::lines_of;
using testing::ProcessResult;
using testing::read_file;
using testing::wait_for;

const std::string kCli = BRINDLECAST_CLI_PATH;
constexpr std::chrono::milliseconds kEventLimit(60000);

// The text without what differs from run to run: the stamps of the lines and
// the stamps in the query addresses.
std::string without_stamps(const std::string& text) {
    static const std::regex line_stamp(R"((^|\n)\d{1,2}/\d{1,2} \d\d:\d\d:\d\d: )");
    static const std::regex query_stamp("&_=[0-9]{13}");
    return std::regex_replace(std::regex_replace(text, line_stamp, "$1"), query_stamp, "&_=");
}

// Entries "jobs-case-N" with a PDF and two videos each, every file under a
// name of its own; every request of entry N names "jobs-...N".
struct JobsEntry {
    std::string id;
    std::vector<std::pair<std::string, demo::Payload>> files;  // saved name, what is served
};

demo::Catalogue jobs_catalogue(int count, std::uint64_t video_bytes, std::vector<JobsEntry>& entries) {
    demo::Catalogue catalogue;
    for (int n = 1; n <= count; ++n) {
        const std::string tag = "jobs-" + std::to_string(n);
        JobsEntry entry{"jobs-case-" + std::to_string(n), {}};
        demo::CaseEntry listed;
        listed.title = "批次案例" + std::to_string(n);
        listed.author = "王五";
        listed.preview = demo::preview_address("jobs-doc-" + std::to_string(n));
        catalogue.add_document("jobs-doc-" + std::to_string(n),
                               demo::Payload::generated(25000 + 111 * n, 40 + n, "application/pdf"));
        entry.files.emplace_back(*listed.title + ".pdf",
                                 catalogue.preview_files.at("/files/jobs-doc-" + std::to_string(n) + ".pdf"));
        for (int v = 1; v <= 2; ++v) {
            demo::VideoEntry video;
            video.filename = tag + "-" + std::to_string(v) + ".mp4";
            video.video = demo::Payload::generated(video_bytes + 977 * n + v, 100 * n + v, "video/mp4");
            catalogue.videos[tag + "-" + std::to_string(v)] = video;
            (v == 1 ? listed.video_key1 : listed.video_key2) = tag + "-" + std::to_string(v);
            entry.files.emplace_back(video.filename, video.video);
        }
        catalogue.cases[entry.id] = listed;
        entries.push_back(std::move(entry));
    }
    return catalogue;
}

class CliJobs : public ::testing::Test {
protected:
    explicit CliJobs(demo::Catalogue catalogue = demo::demo_catalogue())
        : fixture_(std::move(catalogue)), output_(fixture_.run_directory() / "out") {}

    std::vector<std::string> arguments(const std::vector<std::string>& options) const {
        std::vector<std::string> arguments = {
            "--resource-host", fixture_.resource_host(), "--preview-host", fixture_.preview_host(),
            "--ca-file", testing::test_certificate_path(), "-o", output_.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    ProcessResult run_cli(const std::vector<std::string>& options) {
        return testing::run_process(kCli, arguments(options));
    }
    std::string address_of(const std::string& case_id) const {
        return "http://" + fixture_.resource_host() + "/cases?id=" + case_id;
    }
    void empty_output() {
        fs::remove_all(output_);
        fixture_.library().requests().clear();
    }

    LibraryFixture fixture_;
    fs::path output_;
};

// Made before the fixture that serves them.
struct Entries {
    std::vector<JobsEntry> entries_;
};

class CliSixEntries : protected Entries, public CliJobs {
protected:
    CliSixEntries() : CliJobs(six()) {}
    demo::Catalogue six() {
        demo::Catalogue catalogue = jobs_catalogue(6, 150 * 1024, entries_);
        // The third entry's first video breaks off: a notice, and a partial file.
        catalogue.videos["jobs-3-1"].video.cut_after = 40000;
        // The fifth entry's details are an error page.
        catalogue.cases["jobs-case-5"].raw_detail = demo::RawAnswer::html_error_page(502);
        return catalogue;
    }
};

TEST_F(CliSixEntries, ThreeJobsWriteWhatOneJobWritesAndNeverRunMoreAtOnce) {
    std::vector<std::string> options = {"--retries", "0"};
    for (const JobsEntry& entry : entries_) options.push_back(address_of(entry.id));
    std::vector<std::string> one_job = options;
    one_job.insert(one_job.begin(), {"-j", "1"});
    const ProcessResult alone = run_cli(one_job);
    ASSERT_EQ(alone.exit_code, 1) << alone.err;

    empty_output();
    fixture_.library().set_answer_delay(std::chrono::milliseconds(20));
    DetailGate gate(3);
    fixture_.library().set_before_answer([&gate](const demo::ReceivedRequest& r) { gate(r); });
    options.insert(options.begin(), {"-j", "3"});
    const ProcessResult together = run_cli(options);
    ASSERT_EQ(together.exit_code, 1) << together.err;

    // Every entry's log whole, in the batch's order, and the notice and the
    // summary the same: byte for byte but for the time stamps.
    EXPECT_EQ(without_stamps(together.out), without_stamps(alone.out));
    EXPECT_EQ(together.err, alone.err);
    const auto err = lines_of(together.err);
    ASSERT_EQ(err.size(), 7u) << together.err;
    EXPECT_EQ(err[0].rfind("信息：读文件出错! (" + (output_ / "jobs-3-1.mp4").string(), 0), 0u) << err[0];
    EXPECT_EQ(err[5], "jobs-case-5: incomplete: saved nothing; failed: details");

    // Every file whole.
    for (const JobsEntry& entry : entries_) {
        for (const auto& [name, payload] : entry.files) {
            SCOPED_TRACE(name);
            if (name == "jobs-3-1.mp4" || entry.id == "jobs-case-5") {
                EXPECT_FALSE(fs::exists(output_ / name));
                continue;
            }
            EXPECT_EQ(read_file(output_ / name), payload.all_bytes());
        }
    }

    // Counted at the server: from an entry's first request to its last, no
    // more than three entries are under way, and the gate saw to three.
    const std::regex entry_of(R"(jobs-(?:case-|doc-)?(\d))");
    std::map<int, std::pair<std::size_t, std::size_t>> span;  // entry: first and last request
    const auto requests = fixture_.library().requests().all();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(requests[i].target, match, entry_of)) << requests[i].target;
        const int entry = std::stoi(match[1]);
        if (!span.count(entry)) span[entry] = {i, i};
        span[entry].second = i;
    }
    ASSERT_EQ(span.size(), 6u);
    int most = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        int under_way = 0;
        for (const auto& [entry, first_last] : span) under_way += first_last.first <= i && i <= first_last.second;
        most = std::max(most, under_way);
    }
    EXPECT_EQ(most, 3);
}

TEST_F(CliJobs, TwoEntriesSavingTheSameNamesKeepBothFilesAtOnceOrOneAfterTheOther) {
    const demo::Catalogue& catalogue = fixture_.library().catalogue();
    const std::map<std::string, std::string> contents = {
        {demo::kCaseSameNamesA, catalogue.preview_files.at("/files/same-names-a.pdf").all_bytes() +
                                    catalogue.videos.at("same-name-a").video.all_bytes()},
        {demo::kCaseSameNamesB, catalogue.preview_files.at("/files/same-names-b.pdf").all_bytes() +
                                    catalogue.videos.at("same-name-b").video.all_bytes()},
    };
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        empty_output();
        DetailGate gate(std::stoi(jobs));
        fixture_.library().set_before_answer([&gate](const demo::ReceivedRequest& r) { gate(r); });
        const ProcessResult result =
            run_cli({"-j", jobs, address_of(demo::kCaseSameNamesA), address_of(demo::kCaseSameNamesB)});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(testing::names_in(output_),
                  (std::set<std::string>{"同名文件的案例.pdf", "同名文件的案例 (2).pdf", "same-name.mp4",
                                         "same-name (2).mp4"}));
        // No lock failed; the summary names the two files of each entry.
        const auto err = lines_of(result.err);
        ASSERT_EQ(err.size(), 2u) << result.err;
        const std::regex summary(R"(([0-9a-f]{32}): complete: (同名文件的案例(?: \(2\))?\.pdf), (same-name(?: \(2\))?\.mp4))");
        std::set<std::string> named;
        for (const std::string& line : err) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, summary)) << line;
            // What each entry saved under the names it gives is its own.
            EXPECT_EQ(read_file(output_ / match[2].str()) + read_file(output_ / match[3].str()),
                      contents.at(match[1].str()));
            // The log names the same files for the entry.
            for (const std::string& name : {match[2].str(), match[3].str()}) {
                EXPECT_NE(result.out.find("成功,文件名为: " + (output_ / name).string() + "\n"), std::string::npos)
                    << name;
            }
            named.insert(match[2].str());
        }
        EXPECT_EQ(named.size(), 2u);
        if (std::string(jobs) == "1") {
            EXPECT_EQ(err[1], std::string(demo::kCaseSameNamesB) + ": complete: 同名文件的案例 (2).pdf, same-name (2).mp4");
        }
        fixture_.library().set_before_answer({});
    }
}

int port_of(const std::string& host) { return std::stoi(host.substr(host.rfind(':') + 1)); }

// The library's resource server behind a link of limited bandwidth, so that
// videos stay under way for a while.
class CliJobsBehindALink : public CliJobs {
protected:
    CliJobsBehindALink(demo::Catalogue catalogue, double bits_per_second)
        : CliJobs(std::move(catalogue)),
          link_("127.0.0.1", port_of(fixture_.resource_host()), {std::chrono::microseconds(0), bits_per_second}) {}

    void SetUp() override {
        ASSERT_TRUE(link_.start()) << link_.error();
        fixture_.library().set_hosts(link_.host(), fixture_.preview_host());
    }
    std::vector<std::string> linked_arguments(const std::vector<std::string>& options,
                                              const std::vector<JobsEntry>& entries) const {
        std::vector<std::string> arguments = {
            "--resource-host", link_.host(), "--preview-host", fixture_.preview_host(),
            "--ca-file", testing::test_certificate_path(), "-o", output_.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const JobsEntry& entry : entries) arguments.push_back("http://" + link_.host() + "/cases?id=" + entry.id);
        return arguments;
    }

    relay::LinkRelay link_;
};

class CliJobsStopped : protected Entries, public CliJobsBehindALink {
protected:
    // Six entries whose 32 MiB videos share 20 Mbit/s: each takes far longer than the test.
    CliJobsStopped() : CliJobsBehindALink(jobs_catalogue(6, 32 << 20, entries_), 20e6) {}
};

std::int64_t size_of(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

TEST_F(CliJobsStopped, ASignalStopsEveryRunningEntryAndKeepsItsPartialFile) {
    testing::ChildProcess child(kCli, linked_arguments({"-j", "3"}, entries_));
    ASSERT_TRUE(child.started());
    // Each of the three running entries has bytes of its first video on disk.
    const auto part_of = [this](int n) { return output_ / ("jobs-" + std::to_string(n) + "-1.mp4.part"); };
    ASSERT_TRUE(wait_for([&] { return size_of(part_of(1)) > 0 && size_of(part_of(2)) > 0 && size_of(part_of(3)) > 0; },
                         kEventLimit));
    child.signal(SIGINT);
    const testing::ChildExit exit = child.wait(kEventLimit);
    ASSERT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.exit_code, 130);

    const auto err = lines_of(exit.err);
    ASSERT_EQ(err.size(), 6u) << exit.err;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(err[n - 1], "jobs-case-" + std::to_string(n) + ": stopped: saved 批次案例" + std::to_string(n) + ".pdf");
        EXPECT_GT(size_of(part_of(n)), 0);
        EXPECT_TRUE(fs::exists(output_ / ("jobs-" + std::to_string(n) + "-1.mp4.part.meta")));
    }
    for (int n = 4; n <= 6; ++n) EXPECT_EQ(err[n - 1], "jobs-case-" + std::to_string(n) + ": not started");
    // The stopped entries' logs, whole and in order, and nothing of the others.
    std::vector<std::string> began;
    for (const std::string& line : lines_of(without_stamps(exit.out))) {
        const std::size_t at = line.find("detail?id=");
        if (at != std::string::npos) began.push_back(line.substr(at + 10, 11));
    }
    EXPECT_EQ(began, (std::vector<std::string>{"jobs-case-1", "jobs-case-2", "jobs-case-3"}));
    for (const auto& request : fixture_.library().requests().all()) {
        EXPECT_EQ(request.target.find("jobs-case-4"), std::string::npos);
    }
}

// Four entries of two 1 MiB videos over 40 Mbit/s: long enough for the status
// rows to be drawn many times.
class CliJobsOnATerminal : protected Entries, public CliJobsBehindALink {
protected:
    CliJobsOnATerminal() : CliJobsBehindALink(jobs_catalogue(4, 1 << 20, entries_), 40e6) {}
};

// The rows of each draw of the status board, in order.
std::vector<std::vector<std::string>> board_draws(const std::string& screen) {
    std::vector<std::vector<std::string>> draws;
    for (std::size_t at = screen.find("\033[?7l"); at != std::string::npos; at = screen.find("\033[?7l", at)) {
        at += 5;
        const std::size_t end = screen.find("\033[?7h", at);
        if (end == std::string::npos) break;
        std::vector<std::string> rows;
        for (std::string row : lines_of(screen.substr(at, end - at))) {
            if (row.rfind("\r\033[K", 0) == 0) row.erase(0, 4);
            rows.push_back(row);
        }
        draws.push_back(rows);
    }
    return draws;
}

TEST_F(CliJobsOnATerminal, ARowPerRunningEntryRedrawnAtMostTenTimesASecondAndGoneAtTheEnd) {
    const auto start = std::chrono::steady_clock::now();
    const testing::TerminalResult result = testing::run_in_terminal(kCli, linked_arguments({"-j", "3"}, entries_));
    const auto wall_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.exit_code, 0) << result.screen;

    // Each row: the identifier, the file on its way and how it goes.
    const std::regex row(R"(jobs-case-\d(  (批次案例\d\.pdf|jobs-\d-\d\.mp4)(  [\d.]+ (KiB|MiB) / [\d.]+ (KiB|MiB)  )"
                         R"([\d.]+ (KiB|MiB|GiB)/s  (\d+:\d\d|--:--) left)?)?)");
    const auto draws = board_draws(result.screen);
    std::size_t most_rows = 0;
    std::size_t new_states = 0;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        for (const std::string& text : draws[i]) EXPECT_TRUE(std::regex_match(text, row)) << text;
        EXPECT_LE(draws[i].size(), 3u);
        most_rows = std::max(most_rows, draws[i].size());
        new_states += i == 0 || draws[i] != draws[i - 1];
    }
    EXPECT_EQ(most_rows, 3u);
    // At most ten new states a second, yet several while the videos came.
    EXPECT_LE(static_cast<std::int64_t>(new_states), wall_ms / 100 + 2) << wall_ms << " ms";
    EXPECT_GE(new_states, 5u);
    // No progress line of its own: the rows show how downloads go.
    EXPECT_EQ(result.screen.find("已下载:"), std::string::npos);

    // In the end the screen holds the logs in the batch's order and the
    // summary, and not a row of the board.
    testing::ScreenEmulator screen;
    screen.feed(result.screen);
    EXPECT_TRUE(screen.unknown().empty());
    empty_output();
    const ProcessResult quiet =
        testing::run_process(kCli, linked_arguments({"-j", "1", "--quiet"}, entries_));
    ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
    std::vector<std::string> shown;
    for (const std::string& line : screen.lines()) shown.push_back(without_stamps(line));
    std::vector<std::string> expected = lines_of(without_stamps(quiet.out));
    for (const std::string& line : lines_of(quiet.err)) expected.push_back(line);
    EXPECT_EQ(shown, expected);
}

TEST_F(CliJobsOnATerminal, QuietDrawsNoRowsWithSeveralJobs) {
    const testing::TerminalResult result =
        testing::run_in_terminal(kCli, linked_arguments({"-j", "3", "--quiet"}, entries_));
    ASSERT_EQ(result.exit_code, 0) << result.screen;
    EXPECT_EQ(result.screen.find('\033'), std::string::npos);
    EXPECT_EQ(result.screen.find("已下载:"), std::string::npos);
    EXPECT_NE(result.screen.find("jobs-case-4: complete: 批次案例4.pdf, jobs-4-1.mp4, jobs-4-2.mp4"), std::string::npos);
}

}  // namespace
}  // namespace brindlecast
