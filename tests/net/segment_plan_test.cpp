/*
 * Tests how SegmentPlan divides the missing bytes of a file among connections and follows their
 * answers. split hands connection 0 the first piece with a request running to the total and leaves
 * the rest waiting; next_for gives out the highest waiting piece, or, when none waits, the upper
 * half of the largest rest. received reports whether an answer goes on, ends with its piece or
 * runs into bytes that belong elsewhere, and give_back and continue_for handle refused and cut
 * connections. Pieces compare as next, end, connection and request_end. A randomized run checks
 * that every byte is received once.
 */
#include "net/segment_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace brindlecast {
namespace {

// One MiB, the smallest piece the plan leaves on either side of a split.
constexpr std::int64_t MiB = std::int64_t{1} << 20;
// Marks a waiting piece; waiting pieces carry request_end 0.
constexpr int kNone = SegmentPlan::kNoConnection;
using Piece = SegmentPlan::Piece;
using Step = SegmentPlan::Step;

// Builds the held ranges a plan starts from.
HeldRanges holding(const std::vector<ByteRange>& ranges) {
    HeldRanges held;
    for (const ByteRange& range : ranges) held.add(range);
    return held;
}

// 9 MiB + 2 is 9437186 bytes, three pieces of 3145728 with 2 over, so the first two take 3145729;
// 3.5 MiB is 3670016 bytes, too small for 8 pieces of a MiB, so it gets 3: 1223339, 1223339 and
// 1223338. The killed run's holes [10, 20) and [30, 36) are each halved.
TEST(SegmentPlanSplit, CutsTheHolesIntoNearlyEqualPieces) {
    const struct Case {
        const char* name;
        std::int64_t total;
        std::vector<ByteRange> held;
        std::int64_t from;
        int pieces;
        std::vector<Piece> expected;  // request_end of the first one: the total
    } cases[] = {
        {"fresh file in four", 64 * MiB, {}, 0, 4,
         {{0, 16 * MiB, 0, 64 * MiB}, {16 * MiB, 32 * MiB, kNone, 0},
          {32 * MiB, 48 * MiB, kNone, 0}, {48 * MiB, 64 * MiB, kNone, 0}}},
        {"an odd size: the first pieces take a byte more", 9 * MiB + 2, {}, 0, 3,
         {{0, 3 * MiB + 1, 0, 9 * MiB + 2}, {3 * MiB + 1, 6 * MiB + 2, kNone, 0},
          {6 * MiB + 2, 9 * MiB + 2, kNone, 0}}},
        {"continuing behind a prefix", 20 * MiB, {{0, 8 * MiB}}, 8 * MiB, 2,
         {{8 * MiB, 14 * MiB, 0, 20 * MiB}, {14 * MiB, 20 * MiB, kNone, 0}}},
        {"no piece under a MiB", 3 * MiB + MiB / 2, {}, 0, 8,
         {{0, 1223339, 0, 3 * MiB + MiB / 2},
          {1223339, 2446678, kNone, 0},
          {2446678, 3 * MiB + MiB / 2, kNone, 0}}},
        {"holes of a killed run: larger holes get more pieces", 40 * MiB,
         {{0, 10 * MiB}, {20 * MiB, 30 * MiB}, {36 * MiB, 40 * MiB}}, 10 * MiB, 4,
         {{10 * MiB, 15 * MiB, 0, 40 * MiB}, {15 * MiB, 20 * MiB, kNone, 0},
          {30 * MiB, 33 * MiB, kNone, 0}, {33 * MiB, 36 * MiB, kNone, 0}}},
        {"more holes than pieces: one piece each", 10 * MiB,
         {{1 * MiB, 2 * MiB}, {3 * MiB, 4 * MiB}, {5 * MiB, 6 * MiB}}, 0, 2,
         {{0, 1 * MiB, 0, 10 * MiB}, {2 * MiB, 3 * MiB, kNone, 0},
          {4 * MiB, 5 * MiB, kNone, 0}, {6 * MiB, 10 * MiB, kNone, 0}}},
        {"one piece: all of it on the first connection", 50 * MiB, {}, 0, 1,
         {{0, 50 * MiB, 0, 50 * MiB}}},
        {"from inside a hole: what lies before it waits", 10 * MiB, {}, 4 * MiB, 2,
         {{0, 4 * MiB, kNone, 0}, {4 * MiB, 10 * MiB, 0, 10 * MiB}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentPlan plan(c.total, holding(c.held));
        // The last argument is the end of connection 0's request; each case passes the total.
        EXPECT_TRUE(plan.split(0, c.from, c.pieces, c.total));
        EXPECT_EQ(plan.pieces(), c.expected);
        // Only connection 0 works after a split; every other piece waits.
        EXPECT_EQ(plan.working(), 1);
        EXPECT_EQ(plan.has_waiting(), c.expected.size() > 1);
    }
}

// 0 and 2 MiB lie inside the held [0, 3 MiB), 10 MiB is the end and 11 MiB past it; after a
// refusal nothing works and the hole still waits.
TEST(SegmentPlanSplit, RefusesAStartThatIsHeldOrPastTheEnd) {
    const struct Case {
        std::int64_t from;
    } cases[] = {{2 * MiB}, {0}, {10 * MiB}, {11 * MiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SegmentPlan plan(10 * MiB, holding({{0, 3 * MiB}}));
        EXPECT_FALSE(plan.split(0, c.from, 2, 10 * MiB));
        EXPECT_EQ(plan.working(), 0);
        EXPECT_TRUE(plan.has_waiting());
    }
}

TEST(SegmentPlanNext, TakesTheHighestWaitingPieceFirst) {
    SegmentPlan plan(64 * MiB, {});
    plan.split(0, 0, 4, 64 * MiB);
    EXPECT_EQ(plan.next_for(1), (ByteRange{48 * MiB, 64 * MiB}));
    EXPECT_EQ(plan.next_for(2), (ByteRange{32 * MiB, 48 * MiB}));
    // Connection 2 is refused: its piece waits again and goes to the next one.
    plan.give_back(2);
    // After give_back the connection holds no piece.
    EXPECT_EQ(plan.piece_of(2), std::nullopt);
    EXPECT_EQ(plan.next_for(3), (ByteRange{32 * MiB, 48 * MiB}));
    EXPECT_EQ(plan.next_for(4), (ByteRange{16 * MiB, 32 * MiB}));
    EXPECT_FALSE(plan.has_waiting());
    EXPECT_EQ(plan.working(), 4);
    // Each asked only for its own piece.
    for (const Piece& piece : plan.pieces()) {
        if (piece.connection != 0) {
            EXPECT_EQ(piece.request_end, piece.end);
        }
    }
}

TEST(SegmentPlanNext, StealsTheUpperHalfOfTheLargestPiece) {
    SegmentPlan plan(40 * MiB, {});
    plan.split(0, 0, 2, 40 * MiB);
    ASSERT_EQ(plan.next_for(1), (ByteRange{20 * MiB, 40 * MiB}));
    // Connection 0 now has [4, 20), 16 MiB left, and connection 1 has [30, 40), 10 MiB left, so
    // the largest rest is connection 0's and its upper half is [12, 20).
    EXPECT_EQ(plan.received(0, 4 * MiB), Step::go_on);   // 16 MiB left
    EXPECT_EQ(plan.received(1, 10 * MiB), Step::go_on);  // 10 MiB left
    // Nothing waits: a third connection takes half of the first one's rest.
    EXPECT_EQ(plan.next_for(2), (ByteRange{12 * MiB, 20 * MiB}));
    EXPECT_EQ(plan.piece_of(0), (ByteRange{4 * MiB, 12 * MiB}));
    // The victim's request still runs to the end; the thief's to its piece's end.
    const std::vector<Piece> expected = {{4 * MiB, 12 * MiB, 0, 40 * MiB},
                                         {12 * MiB, 20 * MiB, 2, 20 * MiB},
                                         {30 * MiB, 40 * MiB, 1, 40 * MiB}};
    EXPECT_EQ(plan.pieces(), expected);
    // Rests are now 8, 8 and 10 MiB, so the 10 MiB rest is halved; of the two 8 MiB rests,
    // connection 0's [4, 12) is the one halved.
    EXPECT_EQ(plan.next_for(3), (ByteRange{35 * MiB, 40 * MiB}));
    EXPECT_EQ(plan.next_for(4), (ByteRange{8 * MiB, 12 * MiB}));
}

TEST(SegmentPlanNext, NeverLeavesLessThanAMiBOnEitherSide) {
    const struct Case {
        std::int64_t rest;
        bool stolen;
    } cases[] = {{2 * MiB, true}, {2 * MiB - 1, false}, {MiB, false}, {1, false}, {100 * MiB, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        SegmentPlan plan(c.rest, {});
        plan.split(0, 0, 1, c.rest);
        const auto taken = plan.next_for(1);
        EXPECT_EQ(taken.has_value(), c.stolen);
        if (taken) {
            EXPECT_GE(taken->size(), MiB);
            EXPECT_GE(plan.piece_of(0)->size(), MiB);
            // The victim's piece ends where the stolen one begins.
            EXPECT_EQ(plan.piece_of(0)->end, taken->first);
        } else {
            EXPECT_EQ(plan.piece_of(0), (ByteRange{0, c.rest}));
        }
    }
}

TEST(SegmentPlanReceived, SaysWhetherTheAnswerEndsWithThePiece) {
    SegmentPlan plan(40 * MiB, {});
    plan.split(0, 0, 2, 40 * MiB);
    plan.next_for(1);  // [20, 40)
    plan.next_for(2);  // steals [10, 20) from the first connection
    // Connection 2's request ends at 20 MiB, so receiving its whole 10 MiB finishes it.
    EXPECT_EQ(plan.received(2, 10 * MiB), Step::finished);  // asked for exactly its piece
    EXPECT_EQ(plan.received(0, 10 * MiB - 1), Step::go_on);
    // Connection 0's request runs to 40 MiB, so once its piece [0, 10) is full the answer carries
    // bytes that belong to connection 2.
    EXPECT_EQ(plan.received(0, 1), Step::cut_short);  // asked for all to the end
    EXPECT_EQ(plan.received(1, 20 * MiB), Step::finished);
    EXPECT_TRUE(plan.complete());
    EXPECT_TRUE(plan.pieces().empty());
    // The received ranges have merged into one.
    EXPECT_EQ(plan.held().ranges(), (std::vector<ByteRange>{{0, 40 * MiB}}));
}

TEST(SegmentPlanReceived, TheFirstConnectionTakesOverTheWaitingPieceBehindIt) {
    // 30 MiB in three pieces; connection 0 asked for everything, and each
    // answer brings 10 MiB.
    struct Taken {
        // The pieces are [0, 10), [10, 20) and [20, 30) MiB; every received call below brings 10
        // MiB, one whole piece.
        int connection;
        ByteRange range;  // what next_for gave it
    };
    struct Received {
        int connection;
        Step step;
        std::optional<ByteRange> first_piece;  // connection 0's piece after it
    };
    const struct Case {
        const char* name;
        std::vector<Taken> taken;
        std::vector<Received> received;
        bool complete;
    } cases[] = {
        {"[10, 20) waits for a connection that never came: connection 0 streams on into it, and its answer "
         "ends there once what lies right behind is done",
         {{1, {20 * MiB, 30 * MiB}}},
         {{0, Step::go_on, ByteRange{10 * MiB, 20 * MiB}}, {1, Step::finished, {}}, {0, Step::cut_short, {}}},
         true},
        {"no extra connection got through: the first one streams on through both",
         {},
         {{0, Step::go_on, ByteRange{10 * MiB, 20 * MiB}}, {0, Step::go_on, {}}, {0, Step::finished, {}}},
         true},
        {"a piece another connection took is no longer waiting: the first one ends at its own piece's end",
         {{1, {20 * MiB, 30 * MiB}}, {2, {10 * MiB, 20 * MiB}}},
         {{0, Step::cut_short, {}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentPlan plan(30 * MiB, {});
        plan.split(0, 0, 3, 30 * MiB);
        for (const Taken& taken : c.taken) EXPECT_EQ(plan.next_for(taken.connection), taken.range);
        for (const Received& received : c.received) {
            EXPECT_EQ(plan.received(received.connection, 10 * MiB), received.step);
            if (received.first_piece) {
                EXPECT_EQ(plan.piece_of(0), *received.first_piece);
            }
        }
        // In the third case pieces [10, 30) have been given out but never received, so the plan is
        // not complete.
        EXPECT_EQ(plan.complete(), c.complete);
    }
}

TEST(SegmentPlanReceived, AClosedRequestTakesNothingOverItDidNotAskFor) {
    SegmentPlan plan(30 * MiB, {});
    plan.split(0, 0, 3, 30 * MiB);
    plan.next_for(1);  // [20, 30)
    plan.next_for(2);  // [10, 20)
    // Connection 1's [20, 30) waits again without an owner.
    plan.give_back(1);
    EXPECT_EQ(plan.received(2, 10 * MiB), Step::finished);
    // Connection 2's request ended at 20 MiB, so it finishes there and does not pick up the
    // waiting piece behind it.
    EXPECT_EQ(plan.pieces().back(), (Piece{20 * MiB, 30 * MiB, kNone, 0}));
}

// 40 MiB in one piece for connection 0; connection 1, the thief, has taken
// its upper half.
class SegmentPlanGiveBack : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing waits after a single piece, so next_for(1) steals [20, 40).
        plan_.split(0, 0, 1, 40 * MiB);
        ASSERT_EQ(plan_.next_for(1), (ByteRange{20 * MiB, 40 * MiB}));
    }

    SegmentPlan plan_{40 * MiB, {}};
};

TEST_F(SegmentPlanGiveBack, AVictimWhoseThiefFailedTakesItsPieceBack) {
    plan_.give_back(1);  // refused before a byte came
    // The first connection's request still covers it: no new request needed.
    EXPECT_EQ(plan_.received(0, 20 * MiB), Step::go_on);
    EXPECT_EQ(plan_.piece_of(0), (ByteRange{20 * MiB, 40 * MiB}));
    EXPECT_EQ(plan_.received(0, 20 * MiB), Step::finished);
    EXPECT_TRUE(plan_.complete());
}

TEST_F(SegmentPlanGiveBack, WhatAFailedThiefReceivedStaysHeld) {
    // The thief brings [20, 23) before it fails; give_back leaves [23, 40) waiting.
    plan_.received(1, 3 * MiB);
    plan_.give_back(1);
    EXPECT_EQ(plan_.pieces().back(), (Piece{23 * MiB, 40 * MiB, kNone, 0}));
    // The bytes the thief brought lie between: the victim cannot stream on.
    EXPECT_EQ(plan_.received(0, 20 * MiB), Step::cut_short);
    // The waiting piece goes to connection 0 as a new request.
    EXPECT_EQ(plan_.next_for(0), (ByteRange{23 * MiB, 40 * MiB}));
    EXPECT_EQ(plan_.received(0, 17 * MiB), Step::finished);
    EXPECT_TRUE(plan_.complete());
}

TEST(SegmentPlanContinue, ACutPieceGoesOnFromItsOwnBytes) {
    SegmentPlan plan(20 * MiB, {});
    plan.split(0, 0, 2, 20 * MiB);
    plan.next_for(1);
    plan.received(0, 3 * MiB + 5);
    // The piece was [0, 10); after 3 MiB + 5 bytes the new request starts at the first missing
    // byte.
    EXPECT_EQ(plan.continue_for(0), (ByteRange{3 * MiB + 5, 10 * MiB}));
    // The new request is closed at the piece's end: no taking over any more.
    EXPECT_EQ(plan.pieces().front().request_end, 10 * MiB);
    // A connection with no piece gets nothing to continue.
    EXPECT_EQ(plan.continue_for(7), std::nullopt);
}

// Connections receive uneven amounts in turn, finish, take waiting pieces and
// steal, some give up; every byte is received exactly once and the plan's
// pieces never overlap what is held or each other.
TEST(SegmentPlanRun, EveryByteArrivesOnceWhateverTheOrder) {
    const struct Case {
        std::int64_t total;
        std::vector<ByteRange> held;
        int connections;
        unsigned seed;
    } cases[] = {
        {64 * MiB, {}, 4, 1},
        {64 * MiB + 12345, {}, 16, 2},
        {9 * MiB, {{0, MiB}}, 8, 3},
        {50 * MiB, {{0, 5 * MiB}, {20 * MiB, 22 * MiB}, {40 * MiB, 41 * MiB}}, 4, 4},
        {30 * MiB, {}, 2, 5},
    };
    int all_steals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        SegmentPlan plan(c.total, holding(c.held));
        // The first missing byte, so split never starts inside a held range.
        const std::int64_t from = plan.held().first_missing();
        ASSERT_TRUE(plan.split(0, from, c.connections, c.total));
        // Counting starts from what is held, so the final total matches only if every missing byte
        // arrived exactly once.
        std::int64_t received = plan.held().held_bytes();
        std::vector<int> idle;
        for (int connection = 1; connection < c.connections; ++connection) idle.push_back(connection);
        int next_id = c.connections;
        int steals = 0;
        for (int round = 0; !plan.complete(); ++round) {
            // Bounds the run, so a plan that never completes fails instead of hanging.
            ASSERT_LT(round, 1000000);
            // Idle connections look for work; a few are dropped instead.
            for (auto it = idle.begin(); it != idle.end();) {
                // Read before next_for: a success with nothing waiting can only have been a steal.
                const bool waiting = plan.has_waiting();
                if (plan.next_for(*it)) {
                    if (!waiting) ++steals;
                    it = idle.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<Piece> pieces = plan.pieces();
            // Pieces ascend and never overlap each other or what is held.
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_LT(pieces[i].next, pieces[i].end);
                EXPECT_FALSE(plan.held().overlaps({pieces[i].next, pieces[i].end}));
                if (i > 0) {
                    EXPECT_LE(pieces[i - 1].end, pieces[i].next);
                }
            }
            std::vector<int> working;
            for (const Piece& piece : pieces) {
                if (piece.connection != kNone) working.push_back(piece.connection);
            }
            // Never more connections at work than the case allows.
            ASSERT_LE(static_cast<int>(working.size()), c.connections);
            if (working.empty()) {
                // Everyone gave up: a fresh connection picks up what waits.
                idle.push_back(next_id++);
                continue;
            }
            const int connection = working[random() % working.size()];
            // One pick in 50 gives its piece back, and a fresh id replaces it, so the count of
            // connections stays.
            if (random() % 50 == 0) {
                plan.give_back(connection);
                idle.push_back(next_id++);
                continue;
            }
            const ByteRange piece = *plan.piece_of(connection);
            // From 1 byte to 3 MiB, never more than is left in the piece.
            const std::int64_t bytes =
                std::min<std::int64_t>(piece.size(), 1 + random() % (3 * MiB));
            received += bytes;
            // finished and cut_short both free the connection to look for work.
            if (plan.received(connection, bytes) != Step::go_on) idle.push_back(connection);
        }
        EXPECT_EQ(received, c.total);
        all_steals += steals;
        EXPECT_TRUE(plan.pieces().empty());
        EXPECT_EQ(plan.held().ranges(), (std::vector<ByteRange>{{0, c.total}}));
    }
    // The runs took the stealing path too, not only waiting pieces.
    EXPECT_GT(all_steals, 0);
}

}  // namespace
}  // namespace brindlecast
