#pragma once
// One try of a download: one request for the bytes from an offset on, its
// answer checked before a byte of it is stored, its body appended to the
// partial file in blocks with a progress call after each. Internal to the
// net layer; download.cpp decides about tries and files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "net/download.h"
#include "net/partial_file.h"
#include "net/retry_rule.h"

namespace brindlecast {

/// What the tries of one download share: where the progress numbers count
/// from, and the clock of its elapsed time.
struct DownloadTally {
    /// Subtracted from a ranged answer's total for the progress total: the
    /// offset the caller asked for, 0 once the body started over.
    std::int64_t range_base = 0;
    /// Subtracted from the received count for this_run: what the partial file
    /// held when the call began, 0 once the body started over.
    std::int64_t call_base = 0;
    std::optional<std::chrono::steady_clock::time_point> started;
};

struct TryRequest {
    std::string address;       ///< as it goes on the wire
    std::string header_block;  ///< the fixed block, with its range line
    std::int64_t offset = 0;   ///< the first byte asked for
    std::string agent;
};

struct TryOutcome {
    TryEnd end = TryEnd::failed;
    long status = 0;
    std::string reason;             ///< for the notice: why it failed
    std::int64_t new_bytes = 0;     ///< body bytes this try added to the partial file
    std::optional<std::chrono::seconds> retry_after;
};

/// Runs one try on easy (reset first) inside multi. known holds what the
/// partial file is known to continue (empty address: nothing yet); a fresh
/// answer replaces it, and the sidecar with it.
TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, PartialValidators& known, DownloadTally& tally,
                            std::vector<char>& buffer, const ProgressRoutine& progress,
                            const NetSettings& net);

}  // namespace brindlecast
