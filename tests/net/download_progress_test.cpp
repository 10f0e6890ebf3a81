#include "net/download_progress.h"

#include <gtest/gtest.h>

#include "fixed_clock.h"

#include "recorders.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

struct Case {
    std::int64_t total;
    std::int64_t received;
    const char* shown;  // what follows "已下载:"
};

TEST(ReportDownloadProgress, WritesTheShareRoundedHalfAwayFromZeroToTwoPlaces) {
    const Case cases[] = {
        {3, 1, "33.33%"},
        {3, 2, "66.67%"},
        {8, 1, "12.5%"},
        {20000, 201, "1.01%"},   // 1.005 lies just below its decimal form
        {100, 100, "100%"},      // a whole value carries no point
        {10240, 25000, "244.14%"},  // more arrived than was announced
        {1000, 0, "0%"},
        {2147483647, 2147483647, "100%"},
        // Above 2 GiB the share still rises from its first block to 100.
        {2362232013, 10240, "0%"},
        {2362232013, 2147483648, "90.91%"},
        {2362232013, 2362232013, "100%"},
        {-8, 1, "-12.5%"},       // the sign is kept apart from the rounding
    };
    const testing::FixedClock clock(testing::ninth_of_december());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total));
        testing::RecordingLogSink sink;
        report_download_progress(sink, c.total, c.received, 5, 7, clock);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], cp936(std::string("12/9 14:05:09: 已下载:") + c.shown + "\r\n"));
    }
}

TEST(ReportDownloadProgress, ShowsTheBytesSoFarWhenNoTotalIsKnown) {
    const Case cases[] = {
        {0, 0, "0 B"},
        {0, 1023, "1023 B"},
        {0, 10240, "10 KB"},
        {0, 25000, "24.4 KB"},
        {0, 1572864, "1.5 MB"},
        {0, 2147483647, "2 GB"},
        {0, 2362232013, "2.2 GB"},
        {0, 5368709120, "5 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(download_progress_message(c.total, c.received),
                  cp936(std::string("已下载:") + c.shown));
    }
}

TEST(ReportDownloadProgress, IgnoresElapsedTimeAndThisRun) {
    EXPECT_EQ(download_progress_message(8, 1), cp936("已下载:12.5%"));
    const testing::FixedClock clock(testing::ninth_of_december());
    testing::RecordingLogSink first;
    testing::RecordingLogSink second;
    report_download_progress(first, 8, 1, 10, 1, clock);
    report_download_progress(second, 8, 1, 99999, -5, clock);
    EXPECT_EQ(first.lines, second.lines);
}

// A clock whose second the test moves on, telling it the cheap way too.
class SteppingClock final : public Clock {
public:
    LocalDateTime now() const override {
        ++nows;
        return {2026, 12, 31, 23, 59, second_, 0};
    }
    long long epoch_second() const override { return second_; }
    void tick() { ++second_; }
    mutable int nows = 0;

private:
    int second_ = 50;
};

TEST(DownloadProgressLog, WritesTheSameBytesAsTheRoutineOneLineAtATime) {
    struct Step {
        std::int64_t total, received;
        bool tick;  // the clock moves on a second first
    };
    const Step steps[] = {
        {3, 1, false},          {3, 1, false},  // the same share again
        {3, 2, true},           {20000, 201, false},
        {0, 25000, false},      // no total: the count of bytes
        {20000, 202, false},    {100, 100, true},
        {2362232013, 2147483648, false},
    };
    SteppingClock stepping;
    testing::RecordingLogSink fast;
    DownloadProgressLog lines(fast, stepping);
    testing::RecordingLogSink plain;
    for (const Step& step : steps) {
        if (step.tick) stepping.tick();
        lines.report(step.total, step.received);
        const testing::FixedClock now(stepping.now());
        report_download_progress(plain, step.total, step.received, 5, 7, now);
    }
    EXPECT_EQ(fast.lines, plain.lines);
    EXPECT_EQ(fast.lines[2], cp936("12/31 23:59:51: 已下载:66.67%\r\n"));
    EXPECT_EQ(fast.lines.back(), cp936("12/31 23:59:52: 已下载:90.91%\r\n"));
}

TEST(DownloadProgressLog, ReadsTheTimeOnlyWhenTheSecondChanges) {
    SteppingClock stepping;
    testing::RecordingLogSink sink;
    DownloadProgressLog lines(sink, stepping);
    for (int i = 0; i < 100; ++i) lines.report(1000, i);
    EXPECT_EQ(stepping.nows, 1);
    stepping.tick();
    lines.report(1000, 100);
    EXPECT_EQ(stepping.nows, 2);
    EXPECT_EQ(sink.lines.back(), cp936("12/31 23:59:51: 已下载:10%\r\n"));
    // A clock that cannot tell its second cheaply is asked every time.
    const testing::FixedClock fixed(testing::ninth_of_december());
    testing::RecordingLogSink other;
    DownloadProgressLog plain(other, fixed);
    plain.report(8, 1);
    plain.report(8, 2);
    EXPECT_EQ(other.lines[1], cp936("12/9 14:05:09: 已下载:25%\r\n"));
}

}  // namespace
}  // namespace brindlecast
