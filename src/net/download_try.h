#pragma once
// One try of a download: one request for the bytes from an offset on, its
// answer checked before a byte of it is stored, its body written into the
// partial file in blocks with a progress call after each. Internal to the
// net layer; download.cpp decides about tries and files.

#include <curl/curl.h>

#include "net/answer_receiver.h"
#include "net/download_tally.h"
#include "net/partial_file.h"
#include "net/sidecar_keeper.h"

namespace brindlecast {

/// The receiving side of one try of a download: set up on an easy handle,
/// run by whoever drives the handle, then asked how it ended. It follows
/// the answer's plan (starting the file over, keeping the sidecar in step)
/// and writes the body from where the answer says it starts.
class DownloadTransfer final : public AnswerReceiver {
public:
    DownloadTransfer(const TryRequest& request, PartialFile& part, SidecarKeeper& sidecar,
                     DownloadTally& tally);

    /// Resets easy and sets it up for the request; false when libcurl
    /// refused an option.
    bool set_up(CURL* easy, const NetSettings& net) { return AnswerReceiver::set_up(easy, request_, net); }
    /// How the try ended, once the transfer did.
    TryOutcome finish(const TransferResult& result) { return conclude(result); }

private:
    BodyPlace accept() override;

    const TryRequest& request_;
    PartialFile& part_;
    SidecarKeeper& sidecar_;
};

/// Runs one try on easy inside multi. The sidecar keeper holds what the
/// partial file is known to continue; a fresh answer replaces it, and the
/// sidecar with it.
TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, SidecarKeeper& sidecar, DownloadTally& tally,
                            const NetSettings& net);

}  // namespace brindlecast
