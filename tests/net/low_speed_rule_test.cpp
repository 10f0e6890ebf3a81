#include "net/low_speed_rule.h"

#include <gtest/gtest.h>

namespace brindlecast {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = LowSpeedRule::Clock;

// Feeds the rule a transfer that gains `bytes_per_step` every `step`; returns
// when it first found the transfer too slow, or nullopt within `horizon`.
std::optional<Clock::duration> first_verdict(std::int64_t bytes_per_step, milliseconds step,
                                             seconds horizon) {
    const Clock::time_point start{};
    LowSpeedRule rule(1024, seconds(60), start);
    std::int64_t received = 0;
    for (Clock::time_point now = start; now - start <= horizon; now += step) {
        if (rule.too_slow(now, received)) return now - start;
        received += bytes_per_step;
    }
    return std::nullopt;
}

TEST(LowSpeedRule, EndsADripButNotASteadyTransfer) {
    // One byte every 20 s never stalls long enough for an idle timer.
    const auto drip = first_verdict(1, milliseconds(20000), seconds(600));
    ASSERT_TRUE(drip.has_value());
    EXPECT_GE(*drip, seconds(60));
    EXPECT_LE(*drip, seconds(80));

    // Silence is slow too, once a whole window has passed.
    const auto silent = first_verdict(0, milliseconds(500), seconds(600));
    ASSERT_TRUE(silent.has_value());
    EXPECT_GE(*silent, seconds(60));
    EXPECT_LE(*silent, seconds(65));

    // 2 KiB a second, in bursts every 5 s, is fast enough.
    EXPECT_FALSE(first_verdict(10240, milliseconds(5000), seconds(600)).has_value());
    // Just under the limit is not.
    EXPECT_TRUE(first_verdict(1000, milliseconds(1000), seconds(600)).has_value());
}

TEST(LowSpeedRule, AnEarlyBurstDoesNotCoverALaterStall) {
    const Clock::time_point start{};
    LowSpeedRule rule(1024, seconds(60), start);
    EXPECT_FALSE(rule.too_slow(start + seconds(1), 100 * 1024 * 1024));
    int ended_at = 0;
    for (int s = 2; s <= 70 && ended_at == 0; ++s) {
        if (rule.too_slow(start + seconds(s), 100 * 1024 * 1024)) ended_at = s;
    }
    EXPECT_GE(ended_at, 61);
    EXPECT_LE(ended_at, 70);
}

TEST(LowSpeedRule, AnIdleTimeOutEndsOnlyAStandstill) {
    const Clock::time_point start{};
    const milliseconds step(10);
    // A sign of life every 900 ms keeps a 1 s idle time-out quiet for good.
    LowSpeedRule ticking = LowSpeedRule::idle(seconds(1), start, 7);
    std::int64_t moves = 7;
    for (Clock::time_point now = start; now - start <= seconds(60); now += step) {
        if ((now - start) % milliseconds(900) == milliseconds(0)) ++moves;
        ASSERT_FALSE(ticking.too_slow(now, moves)) << (now - start).count();
    }
    // A standstill ends it one window after the last move, or a sixteenth more.
    LowSpeedRule stopping = LowSpeedRule::idle(seconds(1), start, 7);
    std::optional<Clock::duration> ended;
    for (Clock::time_point now = start; now - start <= seconds(60) && !ended; now += step) {
        const std::int64_t count = now - start < seconds(5) ? (now - start) / step : 500;
        if (stopping.too_slow(now, 7 + count)) ended = now - start;
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_GE(*ended, seconds(6));
    EXPECT_LE(*ended, milliseconds(6000 + 1000 / 16 + 10));
    // No window, no time-out.
    LowSpeedRule off = LowSpeedRule::idle(milliseconds(0), start);
    EXPECT_FALSE(off.too_slow(start + seconds(3600), 0));
}

TEST(LowSpeedRule, IsOffWithoutALimitOrWindow) {
    const Clock::time_point start{};
    LowSpeedRule no_limit(0, seconds(60), start);
    LowSpeedRule no_window(1024, seconds(0), start);
    EXPECT_FALSE(no_limit.too_slow(start + seconds(3600), 0));
    EXPECT_FALSE(no_window.too_slow(start + seconds(3600), 0));
}

}  // namespace
}  // namespace brindlecast
