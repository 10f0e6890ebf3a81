#pragma once
// The rule that ends a transfer crawling along: counting bytes over a sliding
// window, so that a server dripping a byte now and then cannot keep it alive
// the way a plain idle timer would let it.

#include <chrono>
#include <cstdint>
#include <deque>

namespace brindlecast {

class LowSpeedRule {
public:
    using Clock = std::chrono::steady_clock;

    /// A limit of 0 or an empty window switches the rule off.
    LowSpeedRule(std::int64_t bytes_per_second, std::chrono::milliseconds window,
                 Clock::time_point start);

    /// Takes the count of bytes received since the start, at now; true once
    /// the average over the last window (or a little more) fell below the limit.
    bool too_slow(Clock::time_point now, std::int64_t received);

    /// How often the count should be looked at: a fraction of the window.
    std::chrono::milliseconds check_interval() const;

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t received;
    };

    std::int64_t bytes_per_second_;
    std::chrono::milliseconds window_;
    std::deque<Sample> samples_;
};

}  // namespace brindlecast
