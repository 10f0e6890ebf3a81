#include "net/download_try.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace brindlecast {
namespace {

TryEnd end_of_transfer(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return TryEnd::refused;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT:
            return TryEnd::cut;
        default:
            return TryEnd::failed;
    }
}

TryOutcome failed_try(std::string reason) {
    TryOutcome outcome;
    outcome.reason = std::move(reason);
    return outcome;
}

}  // namespace

void explain_end(TryOutcome& outcome, const TransferResult& result) {
    switch (result.end) {
        case TransferEnd::stopped:
            outcome.end = TryEnd::stopped;
            outcome.reason = "stopped";
            break;
        case TransferEnd::too_slow:
            outcome.end = TryEnd::too_slow;
            outcome.reason = "the server sent too little for too long";
            break;
        case TransferEnd::past_deadline:
            outcome.end = TryEnd::too_slow;
            outcome.reason = "the transfer took too long";
            break;
        case TransferEnd::not_started:
            outcome.end = TryEnd::failed;
            outcome.reason = "the transfer could not be started";
            break;
        case TransferEnd::finished:
            outcome.end = end_of_transfer(result.code);
            outcome.reason = curl_easy_strerror(result.code);
            break;
    }
}


DownloadTransfer::DownloadTransfer(const TryRequest& request, PartialFile& part,
                                   SidecarKeeper& sidecar, DownloadTally& tally)
    : request_(request), part_(part), sidecar_(sidecar), tally_(tally), writer_(part, tally) {}

bool DownloadTransfer::set_up(CURL* easy, const NetSettings& net) {
    return set_up_download_handle(easy, request_, net, headers_, trust_, &DownloadTransfer::on_data,
                                  &DownloadTransfer::on_header, this);
}

TryOutcome DownloadTransfer::finish(const TransferResult& result) {
    if (threw_) return failed_try("the download's own handling of the answer failed");
    complete_body(result.ok());
    TryOutcome outcome = std::move(outcome_);
    // The transfer's own verdict (a status, a broken head, a local error)
    // is why libcurl stopped; otherwise the transfer says how it ended.
    if (result.ok() || (judged_ && outcome.end != TryEnd::complete)) return outcome;
    explain_end(outcome, result);
    return outcome;
}

// No exception may unwind through libcurl: one ends the transfer instead
// (a count other than the one given is a failure to libcurl).
size_t DownloadTransfer::on_data(char* data, size_t size, size_t count, void* self) noexcept {
    auto* transfer = static_cast<DownloadTransfer*>(self);
    try {
        return transfer->take(data, size * count) ? size * count : 0;
    } catch (...) {
        transfer->threw_ = true;
        return 0;
    }
}

size_t DownloadTransfer::on_header(char* data, size_t size, size_t count, void* self) noexcept {
    auto* transfer = static_cast<DownloadTransfer*>(self);
    try {
        return transfer->take_header(std::string_view(data, size * count));
    } catch (...) {
        transfer->threw_ = true;
        return 0;
    }
}

std::size_t DownloadTransfer::take_header(std::string_view line) {
    if (judged_) return line.size();  // trailers after a chunked body
    if (line == "\r\n" || line == "\n") {
        // The body is read from here on, so elapsed time counts from the
        // end of the first answer's head, not from connecting.
        head_end_ = DownloadTally::SteadyClock::now();
    } else {
        head_.take_line(line);
    }
    return line.size();
}

bool DownloadTransfer::take(const char* data, std::size_t size) {
    if (!judge()) return false;
    body_bytes_ += static_cast<std::int64_t>(size);
    // More than announced would put foreign bytes into the file.
    if (announced_ && body_bytes_ > *announced_) {
        return fail(TryEnd::broken, "the answer is longer than it announced");
    }
    if (!writer_.take(data, size)) return fail(TryEnd::local, std::strerror(errno));
    return true;
}

// Once, at the first body byte or, for an answer without a body, at its end.
bool DownloadTransfer::judge() {
    if (judged_) return outcome_.end == TryEnd::complete;
    judged_ = true;
    outcome_.status = head_.status();
    outcome_.retry_after = head_.retry_after();
    if (head_end_) tally_.body_began(*head_end_);
    return follow(plan_answer(head_, request_.offset, request_.address, sidecar_.known()));
}

bool DownloadTransfer::follow(const AnswerPlan& plan) {
    if (plan.end != TryEnd::complete) return fail(plan.end, plan.reason);
    announced_ = plan.announced;
    if (plan.starts_over) {
        if (part_.size() > 0 && !part_.restart()) return fail(TryEnd::local, std::strerror(errno));
        tally_.restart();
    }
    tally_.answer_total(plan.total);
    if (plan.record && !sidecar_.record(*plan.record)) {
        return fail(TryEnd::local, std::strerror(errno));
    }
    // The body's first byte belongs where the answer says it does.
    writer_.start_at(plan.starts_over ? 0 : request_.offset);
    outcome_.end = TryEnd::complete;
    return true;
}

// Reports the last, short block; at the end of a whole answer also checks
// that the announced length came.
void DownloadTransfer::complete_body(bool transfer_ok) {
    if (outcome_.end != TryEnd::complete && judged_) return;
    if (transfer_ok && !judge()) return;
    if (!judged_) return;  // nothing came
    // The bytes of a trusted answer are good even when the connection
    // broke after them: the next try continues behind them.
    writer_.flush();
    if (!transfer_ok) return;
    if (announced_ && body_bytes_ != *announced_) {
        fail(TryEnd::cut, "the answer ended before its announced length");
    }
}

bool DownloadTransfer::fail(TryEnd end, std::string reason) {
    outcome_.end = end;
    outcome_.reason = std::move(reason);
    return false;
}

TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, SidecarKeeper& sidecar, DownloadTally& tally,
                            const NetSettings& net) {
    tally.try_begins(part.size());
    DownloadTransfer transfer(request, part, sidecar, tally);
    if (!transfer.set_up(easy, net)) return failed_try("libcurl refused the transfer's options");
    return transfer.finish(run_transfer(multi, easy, net, request.address));
}

}  // namespace brindlecast
