#pragma once
// Drives one libcurl transfer to its end on the calling thread, under the
// rules every transfer of the program shares: a stop request ends it at once,
// even while the server stalls; so do the low-speed rule and a deadline.
// Internal to the net layer.

#include <chrono>
#include <optional>

#include <curl/curl.h>

#include "net/net_settings.h"

namespace brindlecast {

enum class TransferEnd {
    finished,       ///< libcurl ended it; see the result code
    stopped,        ///< stop was requested
    too_slow,       ///< the low-speed rule ended it
    past_deadline,  ///< the deadline ended it
    not_started,    ///< the handle could not be added
};

struct TransferResult {
    TransferEnd end = TransferEnd::not_started;
    CURLcode code = CURLE_OK;  ///< libcurl's result when finished
    bool ok() const { return end == TransferEnd::finished && code == CURLE_OK; }
};

/// Runs easy inside multi (which must not hold other transfers) and removes
/// it again before returning.
TransferResult run_transfer(CURLM* multi, CURL* easy, const NetSettings& net,
                            std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace brindlecast
