#pragma once
// The rule that ends a transfer standing still or crawling along: counting
// over a sliding window, so that a server dripping a byte now and then
// cannot keep a transfer alive under a speed bound. The same rule, asking
// for a single sign of life per window, is an idle time-out.

#include <chrono>
#include <cstdint>
#include <deque>

namespace brindlecast {

class LowSpeedRule {
public:
    using Clock = std::chrono::steady_clock;

    /// Too slow below bytes_per_second on average over the window. A limit
    /// of 0 or an empty window switches the rule off. received_at_start is
    /// the count at start.
    LowSpeedRule(std::int64_t bytes_per_second, std::chrono::milliseconds window,
                 Clock::time_point start, std::int64_t received_at_start = 0);

    /// An idle time-out: too slow once the count has not moved for a whole
    /// window (or a little more). An empty window switches it off.
    static LowSpeedRule idle(std::chrono::milliseconds window, Clock::time_point start,
                             std::int64_t received_at_start = 0);

    /// Takes the count received since the start (bytes, or for an idle
    /// time-out anything that only grows), at now; true once the last window
    /// fell short.
    bool too_slow(Clock::time_point now, std::int64_t received);

    /// How often the count should be looked at: a fraction of the window.
    std::chrono::milliseconds check_interval() const;

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t received;
    };

    LowSpeedRule(std::int64_t bytes_per_second, std::int64_t at_least,
                 std::chrono::milliseconds window, Clock::time_point start,
                 std::int64_t received_at_start);

    std::int64_t bytes_per_second_;
    // Fewer than this over the window is too slow, whatever the span.
    std::int64_t at_least_;
    std::chrono::milliseconds window_;
    std::deque<Sample> samples_;
};

}  // namespace brindlecast
