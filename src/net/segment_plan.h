#pragma once
// How the bytes a download still misses are shared among its connections:
// which piece each connection fetches, which wait for a connection, and who
// takes what when a connection runs dry. Bookkeeping alone: no network, no
// clock, so that every rule can be tried on a table.
//
// A piece is [next, end) of the resource. A connection working a piece asked
// for its bytes up to request_end, which may lie beyond end: the first
// connection asks for everything to the end of the resource, and a piece
// given away from under a connection leaves its request longer than its piece.

#include <cstdint>
#include <optional>
#include <vector>

#include "net/held_ranges.h"

namespace brindlecast {

/// The least a split or a steal leaves to either side: a smaller piece costs
/// a request for too little.
inline constexpr std::int64_t kLeastPieceBytes = std::int64_t{1} << 20;

class SegmentPlan {
public:
    static constexpr int kNoConnection = -1;

    struct Piece {
        std::int64_t next = 0;  ///< the first byte not yet received
        std::int64_t end = 0;
        int connection = kNoConnection;  ///< kNoConnection: waiting for one
        std::int64_t request_end = 0;    ///< one past the last byte its request asked for

        bool operator==(const Piece&) const = default;
    };

    /// What a connection does after bytes of its piece were received.
    enum class Step {
        go_on,      ///< more of its piece to come (perhaps the next piece, taken over)
        finished,   ///< its piece is done and so is its answer
        cut_short,  ///< its piece is done but its answer asked for more: end it
    };

    /// Total is the resource's size; held, what the partial file holds of it.
    SegmentPlan(std::int64_t total, HeldRanges held);

    /// Cuts every hole into pieces, `pieces` of nearly equal size in all
    /// (more when there are more holes; fewer where that would leave a piece
    /// under kLeastPieceBytes), the holes cut at `from` first. The piece
    /// starting at `from` goes to connection, whose request runs to
    /// request_end; the others wait. False (and all pieces wait) when `from`
    /// is held or lies beyond the end. Done once, on a plan without pieces.
    bool split(int connection, std::int64_t from, int pieces, std::int64_t request_end);

    /// Work for a connection that has none; its request is to ask for the
    /// range given, no more: the highest waiting piece, or else the upper
    /// half of the largest piece still being received when both halves keep
    /// kLeastPieceBytes. nullopt when there is nothing worth taking.
    std::optional<ByteRange> next_for(int connection);

    /// The rest of a connection's own piece, for a request that continues it
    /// after its answer broke off; nullopt when it has none.
    std::optional<ByteRange> continue_for(int connection);

    /// Records that the next `bytes` of the connection's piece were received
    /// (no more than it has left). A connection that finishes its piece while
    /// the piece right behind it waits, and its request covers that piece,
    /// takes it over instead of ending its answer.
    Step received(int connection, std::int64_t bytes);

    /// A connection gives up what it has not received of its piece: the rest
    /// waits for another connection.
    void give_back(int connection);

    /// The connection's piece: [next, end); nullopt when it has none.
    std::optional<ByteRange> piece_of(int connection) const;
    /// Pieces not done, ascending.
    const std::vector<Piece>& pieces() const { return pieces_; }
    /// Connections with a piece.
    int working() const;
    bool has_waiting() const;
    bool complete() const { return held_.contains({0, total_}); }

    std::int64_t total() const { return total_; }
    const HeldRanges& held() const { return held_; }

private:
    Piece* find(int connection);
    const Piece* find(int connection) const;
    void insert(Piece piece);

    std::int64_t total_;
    HeldRanges held_;
    std::vector<Piece> pieces_;
};

}  // namespace brindlecast
