/*
 * Judges how each download try ended. worth_retrying and took_further feed RetryBudget::next_try,
 * which decides whether another try follows. retry_wait then picks the delay before it: a server's
 * Retry-After, no wait after progress, or a doubling back-off.
 */
#include "net/retry_rule.h"

#include <algorithm>

#include "text/cp936.h"
#include "text/format_number.h"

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

bool took_further(std::int64_t before, std::int64_t after, std::int64_t total) {
    if (after <= before) return false;
    return after - before >= kLeastProgressBytes || (total >= 0 && after >= total);
}

bool RetryBudget::next_try(bool again, bool further, bool changed) {
    // Progress gives back the retries spent since the last progress, except those spent on
    // restarts. With used_ 3 and restarts_ 1, a further try sets used_ to 1, and the new try makes
    // it 2.
    if (further) used_ = restarts_;
    if (!again || used_ >= retries_) return false;
    ++used_;
    if (changed) ++restarts_;
    idle_tries_ = further ? 0 : idle_tries_ + 1;
    return true;
}

std::string retry_log_message(int used, int retries) {
    static const std::string kRetrying = cp936("下载中断,正在重试(");
    return kRetrying + format_number(used) + "/" + format_number(retries) + ")";
}

std::chrono::milliseconds retry_wait(const TransferLimits& limits, bool went_further,
                                     int idle_tries,
                                     std::optional<std::chrono::seconds> retry_after) {
    // Compared in whole seconds: turning a header's seconds into
    // milliseconds first would overflow for the largest of them.
    const auto bound = std::chrono::floor<std::chrono::seconds>(limits.max_retry_after);
    // A negative or over-large Retry-After falls through to the computed wait.
    if (retry_after && retry_after->count() >= 0 && *retry_after <= bound) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(*retry_after);
    }
    if (went_further) return std::chrono::milliseconds(0);
    // 2^30 is far beyond any number of tries; the cap only keeps the shift sane.
    const int doublings = std::clamp(idle_tries - 1, 0, 30);
    // idle_tries 3 gives two doublings, four times first_retry_wait; idle_tries 0 and 1 both give
    // the plain wait.
    return limits.first_retry_wait * (std::int64_t{1} << doublings);
}

}  // namespace brindlecast
