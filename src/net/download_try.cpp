/*
 * Runs one try of a download: run_download_try seeds the tally from the partial file, sets up a
 * DownloadTransfer on the easy handle and drives it, while accept reads the answer's plan to
 * decide where the body goes, restarting the file and recording the sidecar when the plan asks.
 */
#include "net/download_try.h"

#include <cerrno>
#include <cstring>

namespace brindlecast {

DownloadTransfer::DownloadTransfer(const TryRequest& request, PartialFile& part,
                                   SidecarKeeper& sidecar, DownloadTally& tally)
    : AnswerReceiver(part, tally), request_(request), part_(part), sidecar_(sidecar) {}

BodyPlace DownloadTransfer::accept() {
    const AnswerPlan plan = plan_answer(head(), request_.offset, request_.address, sidecar_.known());
    BodyPlace verdict;
    const auto refused = [&verdict](TryEnd end, std::string reason) {
        verdict.end = end;
        verdict.reason = std::move(reason);
        return verdict;
    };
    if (plan.end != TryEnd::complete) return refused(plan.end, plan.reason);
    if (plan.starts_over) {
        // An empty file has nothing to restart; a failed restart ends the try as a local error
        // carrying errno's text.
        if (part_.size() > 0 && !part_.restart()) return refused(TryEnd::local, std::strerror(errno));
        tally().restart();
    }
    // Comes after any tally restart, so a fresh body's total is not reduced by the offset asked
    // for.
    tally().answer_total(plan.total);
    if (plan.record && !sidecar_.record(*plan.record)) {
        return refused(TryEnd::local, std::strerror(errno));
    }
    verdict.announced = plan.announced;
    // A fresh body is written from byte 0; otherwise from the asked offset, so offset 5000
    // continues at byte 5000.
    verdict.position = plan.starts_over ? 0 : request_.offset;
    return verdict;
}

TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, SidecarKeeper& sidecar, DownloadTally& tally,
                            const NetSettings& net) {
    // Done before the transfer exists, so received starts at what the file already holds.
    tally.try_begins(part.size());
    DownloadTransfer transfer(request, part, sidecar, tally);
    if (!transfer.set_up(easy, net)) return failed_try("libcurl refused the transfer's options");
    return transfer.finish(run_transfer(multi, easy, net, request.address));
}

}  // namespace brindlecast
