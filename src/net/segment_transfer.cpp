#include "net/segment_transfer.h"

#include <algorithm>
#include <utility>

namespace brindlecast {

SegmentTransfer::SegmentTransfer(Owner& owner, int connection, TryRequest request, PartialFile& part,
                                 DownloadTally& tally)
    : AnswerReceiver(part, tally), owner_(owner), connection_(connection), request_(std::move(request)) {}

SegmentTransfer::End SegmentTransfer::finish(const TransferResult& result) {
    End end;
    end.body_bytes = body_bytes();
    end.outcome = conclude(result, &end.trusted);
    end.cut_short = cut_short_;
    return end;
}

// The bytes go in as far as the connection's piece reaches: a piece given
// away from under it, or done, ends the transfer right after its last byte.
bool SegmentTransfer::store(const char* data, std::size_t size) {
    while (size > 0) {
        const std::optional<std::int64_t> room = owner_.room(connection_, writer().written_end());
        const auto piece = room ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                                      *room, 0, static_cast<std::int64_t>(size)))
                                : size;
        if (piece == 0) break;  // nothing more of it is this connection's
        if (!store_all(data, piece)) return false;
        data += piece;
        size -= piece;
        // The piece's last bytes end its last block.
        if (room && static_cast<std::int64_t>(piece) == *room) writer().flush();
        const SegmentPlan::Step step = owner_.written(connection_, static_cast<std::int64_t>(piece));
        // Going on, perhaps into the waiting piece behind, taken over.
        if (step == SegmentPlan::Step::go_on) continue;
        if (step == SegmentPlan::Step::finished && size == 0) return true;
        break;
    }
    if (size == 0 && !cut_short_) {
        const std::optional<std::int64_t> room = owner_.room(connection_, writer().written_end());
        if (!room || *room > 0) return true;
    }
    // Its piece is done while its answer would go on: end it here.
    cut_short_ = true;
    return false;
}

}  // namespace brindlecast
