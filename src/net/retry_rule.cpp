#include "net/retry_rule.h"

#include <algorithm>

namespace brindlecast {

bool worth_retrying(TryEnd end) {
    switch (end) {
        case TryEnd::cut:
        case TryEnd::too_slow:
        case TryEnd::refused:
        case TryEnd::server_error:
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds retry_wait(const TransferLimits& limits, bool brought_bytes,
                                     int empty_tries,
                                     std::optional<std::chrono::seconds> retry_after) {
    if (retry_after && *retry_after <= limits.max_retry_after) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(*retry_after);
    }
    if (brought_bytes) return std::chrono::milliseconds(0);
    // 2^30 is far beyond any number of tries; the cap only keeps the shift sane.
    const int doublings = std::clamp(empty_tries - 1, 0, 30);
    return limits.first_retry_wait * (std::int64_t{1} << doublings);
}

}  // namespace brindlecast
