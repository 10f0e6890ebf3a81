/*
 * Tests OrderedOutput, which stands between entries running at once and a single BatchScreen. Each
 * entry's log lines and notices reach the screen whole and in entry order, while started,
 * downloading, progress and finished calls pass through as they happen. With a progress call the
 * screen is also told whether that entry has the turn. RecordingScreen turns every screen call
 * into a text event so that whole sequences can be compared, and it flags any two calls that
 * overlap.
 */
#include "cli/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "text/cp936.h"

namespace brindlecast {
namespace {

// Keeps what reached the screen, and notices any two calls at once.
class RecordingScreen final : public BatchScreen {
public:
    // Lines arrive as CP936 bytes; converting them lets the expected events be written as UTF-8
    // literals.
    void write_line(std::string_view line) override { record(cp936_to_utf8(line)); }
    void notify(std::string_view text, std::string_view caption, std::string_view) override {
        record("notice " + cp936_to_utf8(caption) + cp936_to_utf8(text));
    }
    // The turn shows as "now" or "later", followed by the received count: progress(1, {100, 7, 1,
    // 7}) while entry 0 has the turn records "numbers 1 later 7".
    void take_progress(std::size_t entry, bool its_turn, const TransferProgress& progress) override {
        record("numbers " + std::to_string(entry) + (its_turn ? " now " : " later ") +
               std::to_string(progress.received));
    }
    void entry_started(std::size_t entry, std::string_view label) override {
        record("started " + std::to_string(entry) + " " + std::string(label));
    }
    void entry_downloading(std::size_t entry, std::string_view path) override {
        record("file " + std::to_string(entry) + " " + std::string(path));
    }
    void entry_finished(std::size_t entry) override { record("finished " + std::to_string(entry)); }
    void finish() override {}

    std::vector<std::string> events;
    std::atomic<bool> overlapped{false};

private:
    // exchange returns true if another call is already inside record, which marks an overlap; it
    // only detects concurrent calls and does not prevent them.
    void record(std::string event) {
        if (busy_.exchange(true)) overlapped = true;
        events.push_back(std::move(event));
        busy_ = false;
    }
    std::atomic<bool> busy_{false};
};

// A log line as entries write it: a fixed timestamp, the message and CRLF, encoded to CP936.
std::string line(const std::string& message) { return cp936("12/9 14:05:09: " + message + "\r\n"); }

TEST(OrderedOutput, EachEntryIsWrittenWholeAfterTheOnesBeforeIt) {
    struct Case {
        bool keeps_held_progress;
        std::vector<std::string> events;
    };
    // Entry 0 has the turn, so its lines appear at once. Entry 1's lines and notice are held until
    // entry 0 finishes, and entry 2, finished early, follows entry 1. Started, finished, file and
    // progress events appear when they are called, whatever the turn.
    const Case cases[] = {
        {true,
         {"started 0 a", "12/9 14:05:09: a1\r\n", "started 1 b", "numbers 1 later 7", "started 2 c",
          "finished 2", "numbers 0 now 9", "12/9 14:05:09: 已下载:50%\r\n", "12/9 14:05:09: a2\r\n",
          "finished 0",
          // The turn passes to entry 1: all it held, then what comes.
          "12/9 14:05:09: b1\r\n", "12/9 14:05:09: 已下载:1%\r\n", "notice 信息：b's notice",
          "12/9 14:05:09: b2\r\n", "file 1 /out/b.mp4", "finished 1",
          // Entry 2 ended long ago: its whole log follows at once.
          "12/9 14:05:09: c1\r\n", "notice 信息：c's notice"}},
        // A held entry's progress lines are left out: on a terminal only
        // the latest state counts, and it is no longer the latest.
        {false,
         {"started 0 a", "12/9 14:05:09: a1\r\n", "started 1 b", "numbers 1 later 7", "started 2 c",
          "finished 2", "numbers 0 now 9", "12/9 14:05:09: 已下载:50%\r\n", "12/9 14:05:09: a2\r\n",
          "finished 0", "12/9 14:05:09: b1\r\n", "notice 信息：b's notice", "12/9 14:05:09: b2\r\n",
          "file 1 /out/b.mp4", "finished 1", "12/9 14:05:09: c1\r\n", "notice 信息：c's notice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keeps_held_progress);
        RecordingScreen screen;
        // The last argument decides whether a held entry's progress lines are replayed when its
        // turn comes.
        OrderedOutput output(screen, 3, c.keeps_held_progress);
        const std::string caption = cp936("信息：");
        output.started(0, "a");
        output.log(0).write_line(line("a1"));
        output.started(1, "b");
        output.log(1).write_line(line("b1"));
        // This progress call arrives while entry 1 is held, so the line written after it is the
        // one dropped when held progress is not kept.
        output.progress(1, {100, 7, 1, 7});
        output.log(1).write_line(line("已下载:1%"));
        output.notifier(1).notify(cp936("b's notice"), caption, "");
        output.started(2, "c");
        output.log(2).write_line(line("c1"));
        output.notifier(2).notify(cp936("c's notice"), caption, "");
        output.finished(2);
        output.progress(0, {100, 9, 1, 9});
        output.log(0).write_line(line("已下载:50%"));
        output.log(0).write_line(line("a2"));
        output.finished(0);
        output.log(1).write_line(line("b2"));
        output.downloading(1, "/out/b.mp4");
        output.finished(1);
        EXPECT_EQ(screen.events, c.events);
    }
}

// Entry 1 finishes without logging anything. Entry 2's line waits until entries 0 and 1 are both
// finished, which happens once a1 is written and entry 0 finishes.
TEST(OrderedOutput, AnEntryThatNeverRanPassesTheTurnOn) {
    RecordingScreen screen;
    OrderedOutput output(screen, 3, true);
    output.log(2).write_line(line("c1"));
    output.finished(2);
    output.finished(1);  // a duplicate, or not started after a stop
    output.log(0).write_line(line("a1"));
    output.finished(0);
    EXPECT_EQ(screen.events, (std::vector<std::string>{"finished 2", "finished 1", "12/9 14:05:09: a1\r\n",
                                                       "finished 0", "12/9 14:05:09: c1\r\n"}));
}

// Four threads take entry indices from a shared atomic counter, so each entry is written by
// exactly one thread. Each writes 150 lines, a notice every 50 and a yield every 7, so the threads
// interleave.
TEST(OrderedOutput, JobsWritingAtOnceStillGiveEachLogWholeAndInOrder) {
    constexpr std::size_t kEntries = 12;
    constexpr int kJobs = 4;
    constexpr int kLines = 150;
    RecordingScreen screen;
    OrderedOutput output(screen, kEntries, true);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j) {
        jobs.emplace_back([&] {
            for (std::size_t entry = next++; entry < kEntries; entry = next++) {
                for (int k = 0; k < kLines; ++k) {
                    output.log(entry).write_line(line(std::to_string(entry) + "." + std::to_string(k)));
                    if (k % 50 == 0) output.notifier(entry).notify(cp936(std::to_string(entry)), "", "");
                    if (k % 7 == 0) std::this_thread::yield();
                }
                output.finished(entry);
            }
        });
    }
    for (std::thread& job : jobs) job.join();
    // OrderedOutput must never call the screen from two threads at once.
    EXPECT_FALSE(screen.overlapped);

    std::vector<std::string> expected;
    for (std::size_t entry = 0; entry < kEntries; ++entry) {
        for (int k = 0; k < kLines; ++k) {
            expected.push_back("12/9 14:05:09: " + std::to_string(entry) + "." + std::to_string(k) + "\r\n");
            if (k % 50 == 0) expected.push_back("notice " + std::to_string(entry));
        }
    }
    std::vector<std::string> written;
    for (const std::string& event : screen.events) {
        // Finished events are left out: they pass through whenever a thread gets to them, so their
        // position is not fixed.
        if (event.rfind("finished ", 0) != 0) written.push_back(event);
    }
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace brindlecast
