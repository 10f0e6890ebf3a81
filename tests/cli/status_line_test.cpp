#include "cli/status_line.h"

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "written_file.h"

namespace brindlecast {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;

TEST(FormatSize, PicksTheUnitByTheRoundedFigure) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0 KiB"},
        {-5, "0.0 KiB"},
        {10240, "10.0 KiB"},
        {1000 * kKiB, "1000.0 KiB"},
        {kMiB - 1, "1.0 MiB"},
        {5 * kMiB + kMiB / 2, "5.5 MiB"},
        {kGiB - kKiB, "1.0 GiB"},
        {3 * kGiB + kGiB / 2, "3.5 GiB"},
        {5000 * kGiB, "5000.0 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size(c.bytes), c.text);
    }
}

TEST(FormatDuration, MinutesAndSecondsThenHours) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},       {9, "0:09"},         {61, "1:01"},         {3599, "59:59"},
        {3600, "1:00:00"}, {36061, "10:01:01"}, {359999, "99:59:59"}, {360000, "--:--"},
        {-1, "--:--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(format_duration(c.seconds), c.text);
    }
}

TEST(FormatStatus, SpeedIsThisRunOverElapsedAndTimeLeftFollowsFromIt) {
    struct Case {
        TransferProgress progress;
        const char* text;
    };
    const Case cases[] = {
        // 2 MiB in 1 s, 8 MiB to go.
        {{10 * kMiB, 2 * kMiB, 1000, 2 * kMiB}, "2.0 MiB / 10.0 MiB  2.0 MiB/s  0:04 left"},
        // Continued from 6 MiB on disk: only this run's 1 MiB counts for the speed.
        {{10 * kMiB, 7 * kMiB, 2000, kMiB}, "7.0 MiB / 10.0 MiB  512.0 KiB/s  0:06 left"},
        // A second left over is a second, not none.
        {{100 * kKiB, 99 * kKiB, 1000, 99 * kKiB}, "99.0 KiB / 100.0 KiB  99.0 KiB/s  0:01 left"},
        {{4 * kGiB, 4 * kGiB, 65000, 4 * kGiB}, "4.0 GiB / 4.0 GiB  63.0 MiB/s  0:00 left"},
        // Hours at a crawl; without any speed the time is unknown.
        {{100 * kMiB, 0, 10000, 10 * kKiB}, "0.0 KiB / 100.0 MiB  1.0 KiB/s  28:26:40 left"},
        {{kGiB, 5 * kMiB, 10000, 0}, "5.0 MiB / 1.0 GiB  0.0 KiB/s  --:-- left"},
        // A server that sends no length.
        {{0, 3 * kMiB, 1000, 3 * kMiB}, "3.0 MiB / ?  3.0 MiB/s  --:-- left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_status(c.progress), c.text);
    }
}

// A status line on a temporary file, with a clock the test moves.
class StatusLineDrawing : public ::testing::Test {
protected:
    StatusLineDrawing() : file_(std::tmpfile()), line_(file_.get(), [this] { return now_ms_; }) {}

    std::string drawn() { return testing::written(file_.get()); }

    testing::FileHandle file_;
    std::int64_t now_ms_ = 5000;
    StatusLine line_;
};

TEST_F(StatusLineDrawing, RedrawsAtMostEveryHundredMillisecondsAndEndsOnTheLastState) {
    line_.set_progress({100 * kKiB, 10 * kKiB, 100, 10 * kKiB});
    line_.show("a 10%");  // the first is drawn at once
    now_ms_ += 40;
    line_.set_progress({100 * kKiB, 20 * kKiB, 140, 20 * kKiB});
    line_.show("a 20%");  // held back
    now_ms_ += 59;
    line_.show("a 30%");  // 99 ms after the draw: still held back
    now_ms_ += 1;
    line_.set_progress({100 * kKiB, 40 * kKiB, 200, 40 * kKiB});
    line_.show("a 40%");  // 100 ms: drawn
    now_ms_ += 10;
    line_.set_progress({100 * kKiB, 100 * kKiB, 210, 100 * kKiB});
    line_.show("a 100%");  // held back, then drawn once by finish
    line_.finish();
    EXPECT_EQ(drawn(),
              "\r\033[K\033[?7la 10%  10.0 KiB / 100.0 KiB  100.0 KiB/s  0:01 left\033[?7h"
              "\r\033[K\033[?7la 40%  40.0 KiB / 100.0 KiB  200.0 KiB/s  0:01 left\033[?7h"
              "\r\033[K\033[?7la 100%  100.0 KiB / 100.0 KiB  476.2 KiB/s  0:00 left\033[?7h\n");
}

TEST_F(StatusLineDrawing, FinishForgetsTheNumbersAndDrawsNothingTwice) {
    line_.finish();  // nothing shown: nothing to end
    line_.set_progress({0, 10 * kKiB, 100, 10 * kKiB});
    line_.show("a");
    line_.finish();
    line_.finish();
    now_ms_ += 1000;
    // The next download's line stands alone until its own numbers come.
    line_.show("b");
    line_.finish();
    EXPECT_EQ(drawn(),
              "\r\033[K\033[?7la  10.0 KiB / ?  100.0 KiB/s  --:-- left\033[?7h\n"
              "\r\033[K\033[?7lb\033[?7h\n");
}

}  // namespace
}  // namespace brindlecast
