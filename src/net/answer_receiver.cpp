#include "net/answer_receiver.h"

#include <cerrno>
#include <cstring>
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

}  // namespace

TryOutcome failed_try(std::string reason) {
    TryOutcome outcome;
    outcome.reason = std::move(reason);
    return outcome;
}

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

bool AnswerReceiver::set_up(CURL* easy, const TryRequest& request, const NetSettings& net) {
    return set_up_download_handle(easy, request, net, headers_, trust_, &AnswerReceiver::on_data,
                                  &AnswerReceiver::on_header, this);
}

TryOutcome AnswerReceiver::conclude(const TransferResult& result, bool* accepted) {
    if (accepted) *accepted = false;
    if (threw_) return failed_try("the download's own handling of the answer failed");
    // A transfer ended at the end of what it had to bring ended well,
    // whatever libcurl makes of a callback that took no more.
    const bool ok = result.ok() || ended_on_purpose();
    complete_body(ok);
    TryOutcome outcome = std::move(outcome_);
    const bool verdict = judged_ && outcome.end != TryEnd::complete;
    if (accepted) *accepted = judged_ && !verdict;
    // The answer's own verdict (a status, a broken head, a local error) is
    // why libcurl stopped; otherwise the transfer says how it ended.
    if (!ok && !verdict) explain_end(outcome, result);
    return outcome;
}

// No exception may unwind through libcurl: one ends the transfer instead
// (a count other than the one given is a failure to libcurl).
size_t AnswerReceiver::on_data(char* data, size_t size, size_t count, void* self) noexcept {
    auto* receiver = static_cast<AnswerReceiver*>(self);
    try {
        return receiver->take(data, size * count) ? size * count : 0;
    } catch (...) {
        receiver->threw_ = true;
        return 0;
    }
}

size_t AnswerReceiver::on_header(char* data, size_t size, size_t count, void* self) noexcept {
    auto* receiver = static_cast<AnswerReceiver*>(self);
    try {
        return receiver->take_header(std::string_view(data, size * count));
    } catch (...) {
        receiver->threw_ = true;
        return 0;
    }
}

std::size_t AnswerReceiver::take_header(std::string_view line) {
    if (judged_) return line.size();  // trailers after a chunked body
    if (line == "\r\n" || line == "\n") {
        // The body is read from here on, so elapsed time counts from the
        // end of the answer's head, not from connecting.
        head_end_ = DownloadTally::SteadyClock::now();
    } else {
        head_.take_line(line);
    }
    return line.size();
}

bool AnswerReceiver::take(const char* data, std::size_t size) {
    if (ended_on_purpose() || !judge()) return false;
    body_bytes_ += static_cast<std::int64_t>(size);
    // More than announced would put foreign bytes into the file.
    if (announced_ && body_bytes_ > *announced_) {
        return fail(TryEnd::broken, "the answer is longer than it announced");
    }
    return store(data, size);
}

bool AnswerReceiver::store_all(const char* data, std::size_t size) {
    if (!writer_.take(data, size)) return fail(TryEnd::local, std::strerror(errno));
    return true;
}

// Once, at the first body byte or, for an answer without a body, at its end.
bool AnswerReceiver::judge() {
    if (judged_) return outcome_.end == TryEnd::complete;
    judged_ = true;
    outcome_.status = head_.status();
    outcome_.retry_after = head_.retry_after();
    if (head_end_) tally_.body_began(*head_end_);
    const BodyPlace verdict = accept();
    if (verdict.end != TryEnd::complete) return fail(verdict.end, verdict.reason);
    announced_ = verdict.announced;
    // The body's first byte belongs where the verdict says it does.
    writer_.start_at(verdict.position);
    outcome_.end = TryEnd::complete;
    return true;
}

// Reports the last, short block; at the end of a whole answer also checks
// that the announced length came.
void AnswerReceiver::complete_body(bool transfer_ok) {
    if (outcome_.end != TryEnd::complete && judged_) return;
    if (transfer_ok && !judge()) return;
    if (!judged_) return;  // nothing came
    // The bytes of a trusted answer are good even when the connection broke
    // after them: the next request continues behind them.
    writer_.flush();
    if (!transfer_ok || ended_on_purpose()) return;
    if (announced_ && body_bytes_ != *announced_) {
        fail(TryEnd::cut, "the answer ended before its announced length");
    }
}

bool AnswerReceiver::fail(TryEnd end, std::string reason) {
    outcome_.end = end;
    outcome_.reason = std::move(reason);
    return false;
}

}  // namespace brindlecast
