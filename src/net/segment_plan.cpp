/*
 * Keeps the piece table of a download split across connections. split cuts the held ranges' holes
 * into pieces once. next_for gives an idle connection the highest waiting piece, or else steals
 * the upper half of the largest piece being received. received records bytes into held_ and may
 * let a connection take over the waiting piece behind it. give_back puts a piece back to waiting.
 * pieces_ stays ordered by next, as insert's binary search needs.
 */
#include "net/segment_plan.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace brindlecast {
namespace {

// How many pieces each hole is cut into: one each at least, and the rest go
// one by one to the hole whose pieces are largest, while that leaves them
// at least kLeastPieceBytes.
std::vector<std::int64_t> pieces_per_hole(const std::vector<ByteRange>& holes, int wanted) {
    std::vector<std::int64_t> counts(holes.size(), 1);
    for (auto extra = static_cast<std::int64_t>(wanted) - static_cast<std::int64_t>(holes.size());
         extra > 0; --extra) {
        std::size_t best = holes.size();
        for (std::size_t i = 0; i < holes.size(); ++i) {
            // A hole takes another piece only while all its pieces keep kLeastPieceBytes: a 3 MiB
            // hole in 2 pieces may go to 3, not to 4.
            if (holes[i].size() / (counts[i] + 1) < kLeastPieceBytes) continue;
            if (best == holes.size() ||
                holes[i].size() / counts[i] > holes[best].size() / counts[best]) {
                best = i;
            }
        }
        // No hole can take another, so fewer pieces than wanted result. With more holes than
        // wanted, extra starts at zero or below and each hole keeps one piece.
        if (best == holes.size()) break;
        ++counts[best];
    }
    return counts;
}

}  // namespace

SegmentPlan::SegmentPlan(std::int64_t total, HeldRanges held) : total_(total), held_(std::move(held)) {}

bool SegmentPlan::split(int connection, std::int64_t from, int pieces, std::int64_t request_end) {
    assert(pieces_.empty() && connection != kNoConnection);
    std::vector<ByteRange> holes;
    for (const ByteRange& hole : held_.gaps(total_)) {
        // A hole holding from strictly inside is cut there, so that one piece starts exactly at
        // from; when from equals hole.first, no cut is needed.
        if (hole.first < from && from < hole.end) {
            holes.push_back({hole.first, from});
            holes.push_back({from, hole.end});
        } else {
            holes.push_back(hole);
        }
    }
    const std::vector<std::int64_t> counts = pieces_per_hole(holes, pieces);
    bool given = false;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const std::int64_t size = holes[i].size() / counts[i];
        const std::int64_t spare = holes[i].size() % counts[i];
        std::int64_t at = holes[i].first;
        for (std::int64_t k = 0; k < counts[i]; ++k) {
            // The remainder goes one byte each to the first pieces: a 10-byte hole in 3 pieces
            // gives 4, 3 and 3.
            const std::int64_t end = at + size + (k < spare ? 1 : 0);
            Piece piece{at, end, kNoConnection, 0};
            // Only the piece starting at from goes to the connection. When from is held or lies
            // past total, no piece starts there and given stays false.
            if (at == from) {
                piece.connection = connection;
                piece.request_end = request_end;
                given = true;
            }
            pieces_.push_back(piece);
            at = end;
        }
    }
    return given;
}

std::optional<ByteRange> SegmentPlan::next_for(int connection) {
    assert(connection != kNoConnection && find(connection) == nullptr);
    // The highest waiting piece: the lower ones may still be taken over by
    // the connection whose request runs through them, the first one's.
    for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
        if (piece->connection != kNoConnection) continue;
        piece->connection = connection;
        // The new request asks for exactly this piece.
        piece->request_end = piece->end;
        return ByteRange{piece->next, piece->end};
    }
    // The largest piece still being received gives its upper half away, so
    // that all connections end at about the same time.
    Piece* victim = nullptr;
    for (Piece& piece : pieces_) {
        // Every piece left here is being received, since a waiting one would have been taken
        // above. Only a piece with twice kLeastPieceBytes left can give half.
        if (piece.end - piece.next < 2 * kLeastPieceBytes) continue;
        if (victim == nullptr || piece.end - piece.next > victim->end - victim->next) victim = &piece;
    }
    if (victim == nullptr) return std::nullopt;
    const std::int64_t middle = victim->next + (victim->end - victim->next) / 2;
    // Built from the old end before victim->end shrinks. With next 10 MiB and end 14 MiB, middle
    // is 12 MiB: the victim keeps [10, 12) with its longer request_end, and the taker gets [12,
    // 14).
    const Piece taken{middle, victim->end, connection, victim->end};
    victim->end = middle;
    insert(taken);
    return ByteRange{taken.next, taken.end};
}

std::optional<ByteRange> SegmentPlan::continue_for(int connection) {
    Piece* piece = find(connection);
    if (piece == nullptr) return std::nullopt;
    // The resumed request asks only up to the piece's end, which may lie below the earlier
    // request's end.
    piece->request_end = piece->end;
    return ByteRange{piece->next, piece->end};
}

SegmentPlan::Step SegmentPlan::received(int connection, std::int64_t bytes) {
    Piece* piece = find(connection);
    assert(piece != nullptr && bytes >= 0 && bytes <= piece->end - piece->next);
    held_.add({piece->next, piece->next + bytes});
    piece->next += bytes;
    if (piece->next < piece->end) return Step::go_on;
    // Taking over the waiting piece right behind costs no new request.
    const auto behind = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& other) {
        // Only a waiting piece that starts right at this end and lies within the bytes the request
        // already asked for, as with the first connection's request to the end of the resource.
        return other.connection == kNoConnection && other.next == piece->end &&
               other.end <= piece->request_end;
    });
    if (behind != pieces_.end()) {
        piece->end = behind->end;
        pieces_.erase(behind);
        return Step::go_on;
    }
    // A request that runs past its finished piece, as after a steal, has to be ended: cut_short.
    const bool asked_for_more = piece->request_end > piece->end;
    pieces_.erase(pieces_.begin() + (piece - pieces_.data()));
    return asked_for_more ? Step::cut_short : Step::finished;
}

void SegmentPlan::give_back(int connection) {
    Piece* piece = find(connection);
    if (piece == nullptr) return;
    piece->connection = kNoConnection;
    // next stays as it is, so whoever takes the piece starts after the bytes already received.
    piece->request_end = 0;
}

std::optional<ByteRange> SegmentPlan::piece_of(int connection) const {
    const Piece* piece = find(connection);
    if (piece == nullptr) return std::nullopt;
    return ByteRange{piece->next, piece->end};
}

int SegmentPlan::working() const {
    return static_cast<int>(std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& piece) {
        return piece.connection != kNoConnection;
    }));
}

bool SegmentPlan::has_waiting() const {
    return std::any_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& piece) { return piece.connection == kNoConnection; });
}

SegmentPlan::Piece* SegmentPlan::find(int connection) {
    return const_cast<Piece*>(std::as_const(*this).find(connection));
}

const SegmentPlan::Piece* SegmentPlan::find(int connection) const {
    if (connection == kNoConnection) return nullptr;
    const auto at = std::find_if(pieces_.begin(), pieces_.end(),
                                 [&](const Piece& piece) { return piece.connection == connection; });
    return at == pieces_.end() ? nullptr : &*at;
}

void SegmentPlan::insert(Piece piece) {
    // upper_bound places the piece after any with the same next, which keeps pieces_ ordered;
    // push_back would not, since a stolen half starts inside the list.
    const auto at = std::upper_bound(pieces_.begin(), pieces_.end(), piece.next,
                                     [](std::int64_t next, const Piece& other) { return next < other.next; });
    pieces_.insert(at, piece);
}

}  // namespace brindlecast
