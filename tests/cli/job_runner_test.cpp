/*
 * Tests run_batch, which works through a list of case addresses on several jobs against a local
 * resource library, by comparing a parallel run with a one-job run, counting how many entries are
 * under way at once and checking which files each entry saved. RecordingOutput stands in for the
 * batch's EntryOutput. It keeps each entry's log and notices apart and records start and finish
 * events under a mutex, so tests read them once run_batch has returned. The gate classes are
 * installed with set_before_answer and hold the library's detail answers, so that a known number
 * of entries are surely in flight together. The first two option fields are the job count and the
 * transfers allowed to one host.
 */
#include "cli/job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "demo_catalogue.h"
#include "detail_gate.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::DetailGate;
using testing::LibraryFixture;

// Each entry's log and notices apart, and when entries began and ended.
class RecordingOutput final : public EntryOutput {
public:
    // Both vectors are sized once, one slot per entry, and these tests never resize them, so the
    // references handed out below stay valid while jobs write through them.
    explicit RecordingOutput(std::size_t entries) : logs(entries), notices(entries) {}

    // at() throws std::out_of_range for an entry index beyond the batch instead of writing past
    // the end.
    LogSink& log(std::size_t entry) override { return logs.at(entry); }
    Notifier& notifier(std::size_t entry) override { return notices.at(entry); }
    // most_at_once is the high-water mark of the running set: three entries started before any
    // finishes gives 3, and a fourth that starts after one finished still leaves it at 3.
    void started(std::size_t entry, std::string_view label) override {
        const std::lock_guard lock(mutex_);
        events.push_back("started " + std::to_string(entry) + " " + std::string(label));
        running_.insert(entry);
        most_at_once = std::max(most_at_once, static_cast<int>(running_.size()));
    }
    // The path is converted from CP936 to UTF-8 so tests can compare it with UTF-8 names; each
    // entry's paths are kept in the order its downloads began.
    void downloading(std::size_t entry, std::string_view path) override {
        const std::lock_guard lock(mutex_);
        files[entry].push_back(cp936_to_utf8(path));
    }
    // No lock is taken here, so on_progress runs on whichever job thread reported and must itself
    // cope with being called from several threads at once, as request_stop does.
    void progress(std::size_t entry, const TransferProgress&) override {
        if (on_progress) on_progress(entry);
    }
    // finished is counted for every entry the batch reports, including duplicates and entries
    // never started, which is why tests expect finished_count to equal the number of ids.
    void finished(std::size_t entry) override {
        const std::lock_guard lock(mutex_);
        events.push_back("finished " + std::to_string(entry));
        ++finished_count;
        running_.erase(entry);
    }

    std::vector<testing::RecordingLogSink> logs;
    std::vector<testing::RecordingNotifier> notices;
    std::vector<std::string> events;
    std::map<std::size_t, std::vector<std::string>> files;
    std::function<void(std::size_t)> on_progress;
    int most_at_once = 0;
    std::size_t finished_count = 0;

private:
    std::mutex mutex_;
    std::set<std::size_t> running_;
};

// One address per id, in order, so entry i of the batch result corresponds to ids[i].
std::vector<std::string> addresses_of(const LibraryFixture& fixture, const std::vector<std::string>& ids) {
    std::vector<std::string> addresses;
    for (const std::string& id : ids) addresses.push_back("http://" + fixture.resource_host() + "/cases?id=" + id);
    return addresses;
}

// Every request the library received, by the client's port: one port, one connection.
std::size_t connections_to(LibraryFixture& fixture, demo::ServerRole server) {
    // Each client connection has its own local port, so the number of distinct ports among one
    // server's requests is the number of connections opened to it.
    std::set<int> ports;
    for (const auto& request : fixture.library().requests().of(server)) ports.insert(request.remote_port);
    return ports.size();
}

// ids holds kCaseFull at positions 0 and 3, so entry 3 is the duplicate. Every other entry must
// log exactly what the one-job run logged.
TEST(RunBatch, EachEntryLogsWhatItLogsAloneAndDuplicatesAreFetchedOnce) {
    // Entries whose files have names of their own: which of two entries gets
    // a shared name first is up to the jobs.
    const std::vector<std::string> ids = {demo::kCaseFull,      demo::kCaseNoVideos, demo::kCasePdfCut,
                                          demo::kCaseFull,      demo::kCasePdfNotFound, demo::kCaseNoAuthor};
    LibraryFixture fixture(demo::demo_catalogue());
    fixture.environment().net.limits.retries = 0;
    std::vector<std::vector<std::string>> alone;
    {
        RecordingOutput output(ids.size());
        run_batch(addresses_of(fixture, ids), fixture.environment(), {1, 8, false}, output);
        // The lines are copied out before output is destroyed at the end of this block.
        for (const auto& log : output.logs) alone.push_back(log.lines);
    }
    // A fresh folder: nothing left to continue or to number around.
    for (const auto& file : fs::directory_iterator(fixture.run_directory())) fs::remove(file.path());
    fixture.library().requests().clear();
    fixture.library().set_answer_delay(std::chrono::milliseconds(5));
    RecordingOutput output(ids.size());
    const auto entries = run_batch(addresses_of(fixture, ids), fixture.environment(), {3, 8, false}, output);

    ASSERT_EQ(entries.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        // The fixture's clock stands still: the logs are the same byte for byte.
        EXPECT_EQ(output.logs[i].lines, alone[i]);
        // Only entry 3, the second kCaseFull, does not run.
        EXPECT_EQ(entries[i].ran, i != 3);
    }
    // The duplicate points at its first occurrence, writes no log of its own and is still reported
    // finished exactly once.
    EXPECT_EQ(entries[3].duplicate_of, std::optional<std::size_t>(0));
    EXPECT_TRUE(output.logs[3].lines.empty());
    EXPECT_EQ(std::count(output.events.begin(), output.events.end(), std::string("finished 3")), 1);
    EXPECT_EQ(output.finished_count, ids.size());
    std::size_t full_details = 0;
    // A single detail query for kCaseFull across the whole run shows the duplicate fetched
    // nothing.
    for (const auto& request : fixture.library().requests().all()) {
        full_details += request.target.find(std::string("detail?id=") + demo::kCaseFull) != std::string::npos;
    }
    EXPECT_EQ(full_details, 1u);
    // Notices stay with their entry.
    EXPECT_EQ(output.notices[2].notices.size(), 1u);
    EXPECT_EQ(output.notices[4].notices.size(), 1u);
    EXPECT_TRUE(entry_complete(entries[0].outcome));
    EXPECT_EQ(output.files[0].size(), 3u);
}

// DetailGate(3) holds every detail answer until three queries have arrived, so a most_at_once of
// exactly 3 shows the batch reached its three jobs and never went past them.
TEST(RunBatch, NoMoreJobsAtOnceThanAskedEachKeepingItsConnections) {
    LibraryFixture fixture(demo::demo_catalogue());
    DetailGate gate(3);
    fixture.library().set_before_answer([&gate](const demo::ReceivedRequest& r) { gate(r); });
    const std::vector<std::string> ids = {demo::kCaseNoVideos, demo::kCaseNoTitle,     demo::kCaseNoAuthor,
                                          demo::kCaseConfigNotJson, demo::kCaseNoSrcUrl, demo::kCaseUpperCasePreview};
    RecordingOutput output(ids.size());
    const auto entries = run_batch(addresses_of(fixture, ids), fixture.environment(), {3, 8, false}, output);
    EXPECT_EQ(output.most_at_once, 3);
    for (const BatchEntry& entry : entries) EXPECT_TRUE(entry.ran);
    // Six entries over three jobs: each job reuses its connections from one entry to the next.
    EXPECT_EQ(connections_to(fixture, demo::ServerRole::resource), 3u);
    EXPECT_LE(connections_to(fixture, demo::ServerRole::preview), 3u);
}

// Counts the detail answers under way at once. Each is held until more than
// `allowed` are under way, which a batch keeping its bound never lets happen,
// or for a while, long enough for every job to have sent its query.
class ConcurrentAnswers {
public:
    // Unlike DetailGate, this gate never needs its threshold to be reached: each held answer waits
    // up to 500 ms, long enough for every job to send its query, and is released early only if
    // more than allowed are held at once.
    explicit ConcurrentAnswers(int allowed) : allowed_(allowed) {}
    void operator()(const demo::ReceivedRequest& request) {
        if (request.path != "/api/open/reslib/content/detail") return;
        std::unique_lock lock(mutex_);
        ++now_;
        most_ = std::max(most_, now_);
        changed_.notify_all();
        // The predicate wakes every held answer as soon as the bound is broken, so a batch that
        // breaks it records a most_ above allowed_ instead of stalling.
        changed_.wait_for(lock, std::chrono::milliseconds(500), [this] { return most_ > allowed_; });
        --now_;
    }
    int most() {
        const std::lock_guard lock(mutex_);
        return most_;
    }

private:
    int allowed_;
    int now_ = 0;
    int most_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST(RunBatch, NoMoreTransfersToOneHostThanTheBatchAllows) {
    LibraryFixture fixture(demo::demo_catalogue());
    ConcurrentAnswers answers(2);
    fixture.library().set_before_answer([&answers](const demo::ReceivedRequest& r) { answers(r); });
    const std::vector<std::string> ids = {demo::kCaseNoVideos, demo::kCaseNoTitle, demo::kCaseNoAuthor,
                                          demo::kCaseConfigNotJson};
    RecordingOutput output(ids.size());
    // Four jobs, but two transfers to a host at a time: the other two wait
    // for a slot instead of loading the server.
    const auto entries = run_batch(addresses_of(fixture, ids), fixture.environment(), {4, 2, false}, output);
    // Exactly 2 shows that with four jobs the host limit was reached but never exceeded.
    EXPECT_EQ(answers.most(), 2);
    for (const BatchEntry& entry : entries) EXPECT_TRUE(entry.ran);
    EXPECT_EQ(output.finished_count, ids.size());
}

TEST(RunBatch, EntriesSavingTheSameNamesKeepBothFiles) {
    // With one job the entries run one after the other; with two, DetailGate(2) makes both wait
    // until each has sent its detail query.
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        LibraryFixture fixture(demo::demo_catalogue());
        // With two jobs both entries are under way at once.
        DetailGate gate(jobs);
        fixture.library().set_before_answer([&gate](const demo::ReceivedRequest& r) { gate(r); });
        RecordingOutput output(2);
        const auto entries = run_batch(addresses_of(fixture, {demo::kCaseSameNamesA, demo::kCaseSameNamesB}),
                                       fixture.environment(), {jobs, 8, false}, output);
        const fs::path run = fixture.run_directory();
        // Both entries save the same two names, and the second writer of each name gets the " (2)"
        // form.
        EXPECT_EQ(testing::names_in(run),
                  (std::set<std::string>{"同名文件的案例.pdf", "同名文件的案例 (2).pdf", "same-name.mp4",
                                         "same-name (2).mp4"}));
        // Whichever came first: each file holds what its own entry fetched, and
        // the entry's log and report name it.
        const demo::Catalogue& catalogue = fixture.library().catalogue();
        // The tags map entry 0 and entry 1 to their own catalogue files, so each saved file is
        // checked against the bytes its own entry fetched.
        const std::string tags[] = {"a", "b"};
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(entry_complete(entries[i].outcome));
            const auto& saved = entries[i].outcome.report.saved_paths;
            ASSERT_EQ(saved.size(), 2u);
            // saved[0] is the PDF and saved[1] the video, in the order the entry saved them.
            EXPECT_EQ(testing::read_file(cp936_to_utf8(saved[0])),
                      catalogue.preview_files.at("/files/same-names-" + tags[i] + ".pdf").all_bytes());
            EXPECT_EQ(testing::read_file(cp936_to_utf8(saved[1])),
                      catalogue.videos.at("same-name-" + tags[i]).video.all_bytes());
            std::vector<std::string> said;
            for (const std::string& line : output.logs[i].lines) {
                const std::string text = cp936_to_utf8(line);
                for (const std::string saved_line : {"文件下载成功,文件名为: ", "视频下载成功,文件名为: "}) {
                    const std::size_t at = text.find(saved_line);
                    // The name runs from just after the phrase to the line's end, minus its last
                    // two characters, which hold the line ending. It is converted back to CP936 to
                    // compare with saved_paths.
                    if (at != std::string::npos) said.push_back(cp936(text.substr(at + saved_line.size(), text.size() - at - saved_line.size() - 2)));
                }
            }
            EXPECT_EQ(said, saved);
            EXPECT_TRUE(output.notices[i].notices.empty());
        }
        // With one job entry 1 always runs second, so its video is the one renamed.
        if (jobs == 1) {
            EXPECT_EQ(cp936_to_utf8(entries[1].outcome.report.saved_paths[1]), (run / "same-name (2).mp4").string());
        }
    }
}

// The first progress report of any download requests a stop. DetailGate(jobs) holds the detail
// answers until one entry per job is under way, so exactly that many entries have started when the
// stop comes.
TEST(RunBatch, AStopEndsTheRunningEntriesAndStartsNoOther) {
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        LibraryFixture fixture(demo::demo_catalogue());
        std::stop_source stop;
        fixture.environment().net.stop = stop.get_token();
        DetailGate gate(jobs);
        fixture.library().set_before_answer([&gate](const demo::ReceivedRequest& r) { gate(r); });
        const std::vector<std::string> ids = {demo::kCaseFull, demo::kCaseNoVideos, demo::kCaseNoTitle,
                                              demo::kCaseNoAuthor, demo::kCaseUpperCasePreview};
        RecordingOutput output(ids.size());
        // The first block of any download asks to stop.
        output.on_progress = [&stop](std::size_t) { stop.request_stop(); };
        const auto entries = run_batch(addresses_of(fixture, ids), fixture.environment(), {jobs, 8, true}, output);
        ASSERT_EQ(entries.size(), ids.size());
        std::size_t ran = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            // Entries never started after the stop are skipped; every entry that did start must
            // end as stopped.
            if (!entries[i].ran) continue;
            ++ran;
            EXPECT_EQ(entries[i].outcome.kind, GoOutcome::Kind::stopped);
        }
        // Only those under way when the stop came: one per job.
        EXPECT_EQ(ran, static_cast<std::size_t>(jobs));
        // finished is still reported for every entry, started or not.
        EXPECT_EQ(output.finished_count, ids.size());
        std::set<std::string> asked;
        for (const auto& request : fixture.library().requests().all()) {
            const std::size_t at = request.target.find("detail?id=");
            // The id is read as up to 32 characters after the ten-character "detail?id=". The
            // distinct ids must number exactly one per job, proving that no entry sent a query
            // after the stop.
            if (at != std::string::npos) asked.insert(request.target.substr(at + 10, 32));
        }
        EXPECT_EQ(asked.size(), static_cast<std::size_t>(jobs));
    }
}

}  // namespace
}  // namespace brindlecast
