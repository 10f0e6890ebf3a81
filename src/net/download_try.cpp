#include "net/download_try.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "net/answer_head.h"
#include "net/curl_handles.h"
#include "net/curl_setup.h"
#include "net/transfer_loop.h"

namespace brindlecast {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A larger receive buffer than libcurl's default means fewer callbacks; the
// command-line curl uses the same size.
constexpr long kCurlBufferSize = 100 * 1024;

// The receiving side of one try: judges the answer once its head is in,
// cuts the body into blocks, writes and reports them.
class Receiver {
public:
    Receiver(const TryRequest& request, PartialFile& part, PartialValidators& known,
             DownloadTally& tally, std::vector<char>& buffer, const ProgressRoutine& progress)
        : request_(request),
          part_(part),
          known_(known),
          tally_(tally),
          buffer_(buffer),
          progress_(progress),
          received_(part.size()) {}

    // No exception may unwind through libcurl: one ends the transfer instead
    // (a count other than the one given is a failure to libcurl).
    static size_t on_data(char* data, size_t size, size_t count, void* self) noexcept {
        auto* receiver = static_cast<Receiver*>(self);
        try {
            return receiver->take(data, size * count) ? size * count : 0;
        } catch (...) {
            receiver->threw_ = true;
            return 0;
        }
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept {
        auto* receiver = static_cast<Receiver*>(self);
        try {
            return receiver->take_header(std::string_view(data, size * count));
        } catch (...) {
            receiver->threw_ = true;
            return 0;
        }
    }

    /// True when a callback ended the transfer on an exception.
    bool threw() const { return threw_; }

    /// An answer without a body is judged only at its end.
    bool judge() {
        if (judged_) return outcome_.end == TryEnd::complete;
        judged_ = true;
        outcome_.status = head_.status();
        outcome_.retry_after = head_.retry_after();
        if (!tally_.started && head_end_) tally_.started = head_end_;
        announced_ = announced_length(head_);
        switch (judge_answer(head_, request_.offset)) {
            case AnswerVerdict::whole:
                return take_whole();
            case AnswerVerdict::tail:
                return take_tail();
            case AnswerVerdict::server_error:
                return fail(TryEnd::server_error, "HTTP status " + std::to_string(head_.status()));
            case AnswerVerdict::status:
                // What the partial file holds may be all there is: the server
                // cannot give a range beyond the end. Start over rather than
                // fail on every later run.
                if (head_.status() == 416 && request_.offset > 0) {
                    return fail(TryEnd::changed, "the range asked for is past the end");
                }
                return fail(TryEnd::status, "HTTP status " + std::to_string(head_.status()));
            case AnswerVerdict::broken:
                return fail(TryEnd::broken, broken_reason());
        }
        return false;
    }

    /// Writes what is left in the block buffer; at the end of a whole answer
    /// also checks that the announced length came.
    void finish(bool transfer_ok) {
        if (outcome_.end != TryEnd::complete && judged_) return;
        if (transfer_ok && !judge()) return;
        if (!judged_) return;  // nothing came
        // The bytes of a trusted answer are good even when the connection
        // broke after them: the next try continues behind them.
        if (filled_ > 0 && !write_block(buffer_.data(), filled_)) return;
        filled_ = 0;
        if (!transfer_ok) return;
        if (announced_ && body_bytes_ != *announced_) {
            fail(TryEnd::cut, "the answer ended before its announced length");
        }
    }

    TryOutcome& outcome() { return outcome_; }
    bool judged() const { return judged_; }

private:
    std::size_t take_header(std::string_view line) {
        if (judged_) return line.size();  // trailers after a chunked body
        if (line == "\r\n" || line == "\n") {
            // The body is read from here on, so elapsed time counts from the
            // end of the first answer's head, not from connecting.
            if (!tally_.started) head_end_ = SteadyClock::now();
        } else {
            head_.take_line(line);
        }
        return line.size();
    }

    bool fail(TryEnd end, std::string reason) {
        outcome_.end = end;
        outcome_.reason = std::move(reason);
        return false;
    }

    std::string broken_reason() const {
        if (head_.content_length_broken()) return "the answer's Content-Length headers disagree";
        return "the answer's Content-Range is not the rest of the file from byte " +
               std::to_string(request_.offset);
    }

    // A whole resource: the partial file starts over with it.
    bool take_whole() {
        if (part_.size() > 0) {
            if (!part_.restart()) return fail(TryEnd::local, std::strerror(errno));
            received_ = 0;
            tally_.range_base = 0;
            tally_.call_base = 0;
        }
        progress_total_ = head_.content_length().value_or(0);
        return remember(head_.content_length().value_or(-1));
    }

    // The rest of a resource: appended only when it is the same resource as
    // the bytes before it.
    bool take_tail() {
        const ContentRange range = *head_.content_range();
        progress_total_ = range.total - tally_.range_base;
        if (request_.offset == 0 || known_.address.empty()) return remember(range.total);
        const bool same = (known_.total < 0 || known_.total == range.total) &&
                          (known_.etag.empty() || known_.etag == head_.etag()) &&
                          (known_.last_modified.empty() ||
                           known_.last_modified == head_.last_modified());
        if (!same) return fail(TryEnd::changed, "the file changed on the server");
        outcome_.end = TryEnd::complete;
        return true;
    }

    // The validators of a fresh answer go into the sidecar before its first
    // byte goes into the partial file, so the pair on disk always agrees.
    bool remember(std::int64_t total) {
        known_ = {request_.address, total, head_.etag(), head_.last_modified()};
        if (!part_.store_validators(known_)) return fail(TryEnd::local, std::strerror(errno));
        outcome_.end = TryEnd::complete;
        return true;
    }

    bool take(const char* data, std::size_t size) {
        if (!judge()) return false;
        body_bytes_ += static_cast<std::int64_t>(size);
        // More than announced would put foreign bytes into the file.
        if (announced_ && body_bytes_ > *announced_) {
            return fail(TryEnd::broken, "the answer is longer than it announced");
        }
        const std::size_t block = buffer_.size();
        while (size > 0) {
            if (filled_ == 0 && size >= block) {
                // A whole block already lies in libcurl's buffer: no need to copy it.
                if (!write_block(data, block)) return false;
                data += block;
                size -= block;
                continue;
            }
            const std::size_t piece = std::min(block - filled_, size);
            std::memcpy(buffer_.data() + filled_, data, piece);
            filled_ += piece;
            data += piece;
            size -= piece;
            if (filled_ == block) {
                filled_ = 0;
                if (!write_block(buffer_.data(), block)) return false;
            }
        }
        return true;
    }

    bool write_block(const char* data, std::size_t size) {
        if (!part_.append(data, size)) return fail(TryEnd::local, std::strerror(errno));
        received_ += static_cast<std::int64_t>(size);
        if (progress_) {
            const SteadyClock::time_point now = SteadyClock::now();
            const SteadyClock::time_point start = tally_.started ? *tally_.started : now;
            // One clock reading per block: this runs for every 10 KB.
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            if (elapsed == 0) elapsed = 10;
            progress_(progress_total_, received_, elapsed, received_ - tally_.call_base);
        }
        return true;
    }

    const TryRequest& request_;
    PartialFile& part_;
    PartialValidators& known_;
    DownloadTally& tally_;
    std::vector<char>& buffer_;
    const ProgressRoutine& progress_;
    AnswerHead head_;
    std::optional<SteadyClock::time_point> head_end_;
    bool judged_ = false;
    std::int64_t received_;
    std::int64_t body_bytes_ = 0;
    std::int64_t progress_total_ = 0;
    std::optional<std::int64_t> announced_;
    std::size_t filled_ = 0;
    bool threw_ = false;
    TryOutcome outcome_;
};

CurlList make_header_list(const std::string& block) {
    CurlList list;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string::npos) end = block.size();
        if (!append_line(list, block.substr(start, end - start).c_str())) return nullptr;
        start = end + 2;
    }
    // Asks caches on the way to fetch from the origin.
    if (!append_line(list, "Pragma: no-cache")) return nullptr;
    return list;
}

bool configure(CURL* easy, const TryRequest& request, curl_slist* headers, Receiver& receiver,
               const NetSettings& net, TrustHold& trust) {
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.address.c_str()) == CURLE_OK;
    ok = ok && apply_protocols(easy, request.address) && apply_trust(easy, net, trust) &&
         apply_connections(easy, net);
    // The queries speak HTTP/1.1; so do the downloads, so that both can ride
    // the same connection to a host.
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                                static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
    ok = ok && apply_redirects(easy, true, kDownloadRedirectLimit);
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    // The body is stored as it arrives, whatever encoding the header invited.
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Receiver::on_data) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Receiver::on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiver) == CURLE_OK;
    return ok;
}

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

TryOutcome run_download_try(CURLM* multi, CURL* easy, const TryRequest& request,
                            PartialFile& part, PartialValidators& known, DownloadTally& tally,
                            std::vector<char>& buffer, const ProgressRoutine& progress,
                            const NetSettings& net) {
    curl_easy_reset(easy);
    Receiver receiver(request, part, known, tally, buffer, progress);
    const CurlList headers = make_header_list(request.header_block);
    TrustHold trust;
    if (!headers || !configure(easy, request, headers.get(), receiver, net, trust)) {
        TryOutcome outcome;
        outcome.reason = "libcurl refused the transfer's options";
        return outcome;
    }
    const TransferResult result = run_transfer(multi, easy, net);
    if (receiver.threw()) {
        TryOutcome outcome;
        outcome.reason = "the download's own handling of the answer failed";
        return outcome;
    }
    receiver.finish(result.ok());
    TryOutcome outcome = std::move(receiver.outcome());
    // The receiver's own verdict (a status, a broken head, a local error)
    // is why libcurl stopped; otherwise the transfer says how it ended.
    if (result.ok() || (receiver.judged() && outcome.end != TryEnd::complete)) return outcome;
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
    return outcome;
}

}  // namespace brindlecast
