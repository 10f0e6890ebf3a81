#include "net/segment_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace brindlecast {

SegmentTransfer::SegmentTransfer(Owner& owner, int connection, TryRequest request, PartialFile& part,
                                 DownloadTally& tally)
    : owner_(owner), connection_(connection), request_(std::move(request)), tally_(tally), writer_(part, tally) {}

bool SegmentTransfer::set_up(CURL* easy, const NetSettings& net) {
    return set_up_download_handle(easy, request_, net, headers_, trust_, &SegmentTransfer::on_data,
                                  &SegmentTransfer::on_header, this);
}

SegmentTransfer::End SegmentTransfer::finish(const TransferResult& result) {
    End end;
    end.body_bytes = body_bytes_;
    if (threw_) {
        end.outcome.reason = "the download's own handling of the answer failed";
        return end;
    }
    // A transfer ended at the end of its piece ended well, whatever libcurl
    // makes of a callback that took no more.
    const bool ok = result.ok() || cut_short_;
    complete_body(ok);
    end.trusted = judged_ && outcome_.end == TryEnd::complete;
    end.cut_short = cut_short_;
    end.outcome = std::move(outcome_);
    if (!ok && !(judged_ && end.outcome.end != TryEnd::complete)) explain_end(end.outcome, result);
    return end;
}

// No exception may unwind through libcurl: one ends the transfer instead
// (a count other than the one given is a failure to libcurl).
size_t SegmentTransfer::on_data(char* data, size_t size, size_t count, void* self) noexcept {
    auto* transfer = static_cast<SegmentTransfer*>(self);
    try {
        return transfer->take(data, size * count) ? size * count : 0;
    } catch (...) {
        transfer->threw_ = true;
        return 0;
    }
}

size_t SegmentTransfer::on_header(char* data, size_t size, size_t count, void* self) noexcept {
    auto* transfer = static_cast<SegmentTransfer*>(self);
    try {
        return transfer->take_header(std::string_view(data, size * count));
    } catch (...) {
        transfer->threw_ = true;
        return 0;
    }
}

std::size_t SegmentTransfer::take_header(std::string_view line) {
    if (judged_) return line.size();  // trailers after a chunked body
    if (line == "\r\n" || line == "\n") {
        head_end_ = DownloadTally::SteadyClock::now();
    } else {
        head_.take_line(line);
    }
    return line.size();
}

bool SegmentTransfer::take(const char* data, std::size_t size) {
    if (cut_short_ || !judge()) return false;
    body_bytes_ += static_cast<std::int64_t>(size);
    // More than announced would put foreign bytes into the file.
    if (announced_ && body_bytes_ > *announced_) {
        return fail(TryEnd::broken, "the answer is longer than it announced");
    }
    return take_within_piece(data, size);
}

// The bytes go in as far as the connection's piece reaches: a piece given
// away from under it, or done, ends the transfer right after its last byte.
bool SegmentTransfer::take_within_piece(const char* data, std::size_t size) {
    while (size > 0) {
        const std::optional<std::int64_t> room = owner_.room(connection_, writer_.written_end());
        const auto piece = room ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                                      *room, 0, static_cast<std::int64_t>(size)))
                                : size;
        if (piece == 0) break;  // nothing more of it is this connection's
        if (!writer_.take(data, piece)) return fail(TryEnd::local, std::strerror(errno));
        data += piece;
        size -= piece;
        // The piece's last bytes end its last block.
        if (room && static_cast<std::int64_t>(piece) == *room) writer_.flush();
        const SegmentPlan::Step step = owner_.written(connection_, static_cast<std::int64_t>(piece));
        // Going on, perhaps into the waiting piece behind, taken over.
        if (step == SegmentPlan::Step::go_on) continue;
        if (step == SegmentPlan::Step::finished && size == 0) return true;
        break;
    }
    if (size == 0 && !cut_short_) {
        const std::optional<std::int64_t> room = owner_.room(connection_, writer_.written_end());
        if (!room || *room > 0) return true;
    }
    // Its piece is done while its answer would go on: end it here.
    cut_short_ = true;
    return false;
}

// Once, at the first body byte or, for an answer without a body, at its end.
bool SegmentTransfer::judge() {
    if (judged_) return outcome_.end == TryEnd::complete;
    judged_ = true;
    outcome_.status = head_.status();
    outcome_.retry_after = head_.retry_after();
    if (head_end_) tally_.body_began(*head_end_);
    const SegmentAnswer answer = owner_.accept(*this);
    if (answer.end != TryEnd::complete) return fail(answer.end, answer.reason);
    announced_ = answer.announced;
    writer_.start_at(answer.position);
    outcome_.end = TryEnd::complete;
    return true;
}

// Reports the last, short block; at the end of a whole answer also checks
// that the announced length came.
void SegmentTransfer::complete_body(bool transfer_ok) {
    if (outcome_.end != TryEnd::complete && judged_) return;
    if (transfer_ok && !judge()) return;
    if (!judged_) return;  // nothing came
    // The bytes of a trusted answer are good even when the connection broke
    // after them: the next request continues behind them.
    writer_.flush();
    if (!transfer_ok || cut_short_) return;
    if (announced_ && body_bytes_ != *announced_) {
        fail(TryEnd::cut, "the answer ended before its announced length");
    }
}

bool SegmentTransfer::fail(TryEnd end, std::string reason) {
    outcome_.end = end;
    outcome_.reason = std::move(reason);
    return false;
}

}  // namespace brindlecast
