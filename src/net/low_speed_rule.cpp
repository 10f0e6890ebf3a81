#include "net/low_speed_rule.h"

#include <algorithm>

namespace brindlecast {
namespace {

// Samples kept per window: the baseline is at most a sixteenth of a window
// older than the window itself.
constexpr int kSamplesPerWindow = 16;

}  // namespace

LowSpeedRule::LowSpeedRule(std::int64_t bytes_per_second, std::chrono::milliseconds window,
                           Clock::time_point start, std::int64_t received_at_start)
    : LowSpeedRule(bytes_per_second, 0, window, start, received_at_start) {}

LowSpeedRule LowSpeedRule::idle(std::chrono::milliseconds window, Clock::time_point start,
                                std::int64_t received_at_start) {
    return LowSpeedRule(0, 1, window, start, received_at_start);
}

LowSpeedRule::LowSpeedRule(std::int64_t bytes_per_second, std::int64_t at_least,
                           std::chrono::milliseconds window, Clock::time_point start,
                           std::int64_t received_at_start)
    : bytes_per_second_(bytes_per_second), at_least_(at_least), window_(window) {
    samples_.push_back({start, received_at_start});
}

bool LowSpeedRule::too_slow(Clock::time_point now, std::int64_t received) {
    if ((bytes_per_second_ <= 0 && at_least_ <= 0) || window_.count() <= 0) return false;
    if (now - samples_.back().at >= check_interval()) samples_.push_back({now, received});
    // The baseline is the newest sample at least a window old; older ones
    // are of no more use.
    const Clock::time_point window_start = now - window_;
    while (samples_.size() > 1 && samples_[1].at <= window_start) samples_.pop_front();
    const Sample& base = samples_.front();
    if (base.at > window_start) return false;  // not a whole window yet
    const std::int64_t gained = received - base.received;
    if (gained < at_least_) return true;
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - base.at).count();
    // bytes / seconds < limit, without dividing.
    return gained * 1000 < bytes_per_second_ * span;
}

std::chrono::milliseconds LowSpeedRule::check_interval() const {
    return std::max(std::chrono::milliseconds(1), window_ / kSamplesPerWindow);
}

}  // namespace brindlecast
