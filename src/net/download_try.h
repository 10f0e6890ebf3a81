#pragma once
// One try of a download: one request for the bytes from an offset on, its
// answer checked before a byte of it is stored, its body written into the
// partial file in blocks with a progress call after each. Internal to the
// net layer; download.cpp decides about tries and files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "net/answer_head.h"
#include "net/block_writer.h"
#include "net/curl_handles.h"
#include "net/curl_setup.h"
#include "net/download_handle.h"
#include "net/download_tally.h"
#include "net/net_settings.h"
#include "net/partial_file.h"
#include "net/retry_rule.h"
#include "net/sidecar_keeper.h"
#include "net/try_answer.h"
#include "net/transfer_loop.h"

namespace brindlecast {

struct TryOutcome {
    TryEnd end = TryEnd::failed;
    long status = 0;
    std::string reason;             ///< for the notice: why it failed
    std::optional<std::chrono::seconds> retry_after;
};

/// The receiving side of one transfer of a download: set up on an easy
/// handle, run by whoever drives the handle, then asked how it ended. It
/// judges the answer once its head is in, keeps the sidecar in step and
/// hands the body to its block writer.
class DownloadTransfer {
public:
    DownloadTransfer(const TryRequest& request, PartialFile& part, SidecarKeeper& sidecar,
                     DownloadTally& tally);
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    /// Resets easy and sets it up for the request; false when libcurl
    /// refused an option.
    bool set_up(CURL* easy, const NetSettings& net);
    /// How the try ended, once the transfer did.
    TryOutcome finish(const TransferResult& result);

private:
    static size_t on_data(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
    std::size_t take_header(std::string_view line);
    bool take(const char* data, std::size_t size);
    bool judge();
    bool follow(const AnswerPlan& plan);
    void complete_body(bool transfer_ok);
    bool fail(TryEnd end, std::string reason);

    const TryRequest& request_;
    PartialFile& part_;
    SidecarKeeper& sidecar_;
    DownloadTally& tally_;
    BlockWriter writer_;
    CurlList headers_;
    TrustHold trust_;
    AnswerHead head_;
    std::optional<DownloadTally::SteadyClock::time_point> head_end_;
    bool judged_ = false;
    std::int64_t body_bytes_ = 0;
    std::optional<std::int64_t> announced_;
    bool threw_ = false;
    TryOutcome outcome_;
};

/// How a transfer that brought no verdict of its own ended: stopped, too
/// slow, or what libcurl's result says.
void explain_end(TryOutcome& outcome, const TransferResult& result);

/// Runs one try on easy inside multi. The sidecar keeper holds what the
/// partial file is known to continue; a fresh answer replaces it, and the
/// sidecar with it.
TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, SidecarKeeper& sidecar, DownloadTally& tally,
                            const NetSettings& net);

}  // namespace brindlecast
