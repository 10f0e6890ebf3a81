#pragma once
// When a download is tried again, and how long it waits first.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/net_settings.h"

namespace brindlecast {

/// How one try of a download ended.
enum class TryEnd {
    complete,      ///< the whole resource is in the partial file
    cut,           ///< the connection broke mid-answer, or the server sent nothing
    too_slow,      ///< the low-speed rule ended it
    refused,       ///< no connection: refused or reset
    server_error,  ///< 408, 429, 500, 502, 503 or 504
    status,        ///< any other status
    broken,        ///< an answer that contradicts itself or the request
    changed,       ///< a range of another resource: the body must start over
    local,         ///< the local file could not be written
    stopped,       ///< stop was requested
    failed,        ///< anything else (no such host, certificate refused, ...)
};

/// True for the ends that another try may mend.
bool worth_retrying(TryEnd end);

/// A try takes the file further only with at least this many new bytes (or
/// the rest of the file): a server that sends a few bytes per answer gets
/// no more tries than one that sends none.
inline constexpr std::int64_t kLeastProgressBytes = 64 * 1024;

/// Whether a try that began with `before` bytes in the partial file and left
/// `after` there took it further; total is the whole size, -1 when unknown.
bool took_further(std::int64_t before, std::int64_t after, std::int64_t total);

/// The tries a download has left. A try that took the file further gives
/// back those spent since the file last got further, except those spent on
/// starting over after the resource changed, so that a server whose every
/// answer differs cannot restart the download for ever.
class RetryBudget {
public:
    explicit RetryBudget(int retries) : retries_(retries) {}

    /// Counts a try that ended: again, whether its end is worth another try;
    /// further, whether it took the file further; changed, whether the
    /// resource changed and the body starts over. True when another try
    /// follows, which then uses up one retry.
    bool next_try(bool again, bool further, bool changed);

    /// Retries used up, counting the one about to start.
    int used() const { return used_; }
    int retries() const { return retries_; }
    /// Tries in a row that did not take the file further.
    int idle_tries() const { return idle_tries_; }

private:
    int retries_;
    int used_ = 0;
    int restarts_ = 0;
    int idle_tries_ = 0;
};

/// The log's line for a retry: "下载中断,正在重试(used/retries)", in code page 936.
std::string retry_log_message(int used, int retries);

/// The wait before the next try. A try that took the file further is
/// followed at once; after idle_tries tries in a row that did not, the wait
/// is first_retry_wait doubled for each but the first (1, 2, 4, 8, 16 s). A
/// server's Retry-After up to max_retry_after replaces it; a larger one, up
/// to the largest a header can hold, is not waited for.
std::chrono::milliseconds retry_wait(const TransferLimits& limits, bool went_further,
                                     int idle_tries,
                                     std::optional<std::chrono::seconds> retry_after);

}  // namespace brindlecast
