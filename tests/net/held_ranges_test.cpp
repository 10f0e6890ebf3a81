/*
 * Tests HeldRanges, a set of half-open byte ranges that are kept sorted and merged, and the text
 * form of one ByteRange. Each test adds ranges and compares the results of ranges, held_bytes,
 * contains, overlaps, gaps or first_missing against a table. The last two tests check that
 * format_byte_range and parse_byte_range round-trip, and that the parser refuses any text the
 * formatter could not have written.
 */
#include "net/held_ranges.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace brindlecast {
namespace {

using Ranges = std::vector<ByteRange>;

// Ranges are half-open, so {0,10} and {10,20} share no byte yet still merge into {0,20}. {0,10}
// and {11,20} leave byte 10 out and stay apart. {5,45} reaches from the first island into the
// third, so {0,10}, {20,30} and {40,50} become {0,50}.
TEST(HeldRanges, AddMergesWhatOverlapsOrTouches) {
    const struct Case {
        const char* name;
        Ranges added;
        Ranges held;
    } cases[] = {
        {"nothing", {}, {}},
        {"one", {{10, 20}}, {{10, 20}}},
        {"empty and reversed add nothing", {{5, 5}, {9, 3}}, {}},
        {"apart, out of order", {{30, 40}, {0, 10}}, {{0, 10}, {30, 40}}},
        {"touching on the right", {{0, 10}, {10, 20}}, {{0, 20}}},
        {"touching on the left", {{10, 20}, {0, 10}}, {{0, 20}}},
        {"overlapping", {{0, 15}, {10, 20}}, {{0, 20}}},
        {"inside", {{0, 20}, {5, 6}}, {{0, 20}}},
        {"around", {{5, 6}, {0, 20}}, {{0, 20}}},
        {"bridging three", {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {5, 45}}, {{0, 50}, {60, 70}}},
        {"filling a hole exactly", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
        {"one byte short of touching", {{0, 10}, {11, 20}}, {{0, 10}, {11, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRanges held;
        for (const ByteRange& range : c.added) held.add(range);
        EXPECT_EQ(held.ranges(), c.held);
        // An overlap counted twice would show here: {0,15} and {10,20} must total 20 bytes, not
        // 25.
        std::int64_t bytes = 0;
        for (const ByteRange& range : c.held) bytes += range.size();
        EXPECT_EQ(held.held_bytes(), bytes);
    }
}

// contains needs the whole range inside one held range, so {15,35} spans the hole and only
// overlaps. Sharing just an edge, as {20,30} and {0,10} do, is not an overlap.
TEST(HeldRanges, ContainsAndOverlaps) {
    HeldRanges held;
    held.add({10, 20});
    held.add({30, 40});
    const struct Case {
        ByteRange range;
        bool contains;
        bool overlaps;
    } cases[] = {
        {{10, 20}, true, true},  {{12, 15}, true, true},   {{19, 20}, true, true},
        {{9, 11}, false, true},  {{19, 21}, false, true},  {{15, 35}, false, true},
        {{20, 30}, false, false}, {{0, 10}, false, false}, {{40, 50}, false, false},
        {{25, 25}, true, false},  // empty: held, touches nothing
        {{0, 100}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_byte_range(c.range));
        EXPECT_EQ(held.contains(c.range), c.contains);
        EXPECT_EQ(held.overlaps(c.range), c.overlaps);
    }
}

// Held bytes at or past the total are ignored, so {90,150} with a total of 100 leaves only {0,90}.
TEST(HeldRanges, GapsAreTheHolesUpToTheTotal) {
    const struct Case {
        const char* name;
        Ranges held;
        std::int64_t total;
        Ranges gaps;
    } cases[] = {
        {"nothing held", {}, 100, {{0, 100}}},
        {"all held", {{0, 100}}, 100, {}},
        {"a prefix", {{0, 40}}, 100, {{40, 100}}},
        {"the middle", {{40, 60}}, 100, {{0, 40}, {60, 100}}},
        {"two islands", {{10, 20}, {50, 60}}, 100, {{0, 10}, {20, 50}, {60, 100}}},
        {"held beyond the total", {{90, 150}}, 100, {{0, 90}}},
        {"held only beyond the total", {{200, 300}}, 100, {{0, 100}}},
        {"empty resource", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRanges held;
        for (const ByteRange& range : c.held) held.add(range);
        EXPECT_EQ(held.gaps(c.total), c.gaps);
    }
}

// {10,20} alone gives 0. Adding {0,10} merges the two into {0,20}, so the answer becomes 20 and
// the later {30,40} plays no part.
TEST(HeldRanges, FirstMissingIsTheEndOfWhatStartsAtZero) {
    EXPECT_EQ(HeldRanges().first_missing(), 0);
    EXPECT_EQ(HeldRanges::prefix(0).first_missing(), 0);
    EXPECT_EQ(HeldRanges::prefix(4096).first_missing(), 4096);
    HeldRanges islands;
    islands.add({10, 20});
    EXPECT_EQ(islands.first_missing(), 0);
    islands.add({0, 10});
    islands.add({30, 40});
    EXPECT_EQ(islands.first_missing(), 20);
}

// The text holds the inclusive last byte. The largest case checks that the end is rebuilt without
// overflowing.
TEST(ByteRangeText, ReadsBackWhatItWrites) {
    const ByteRange ranges[] = {{0, 1}, {0, 1048576}, {1048576, 2097152},
                                {std::numeric_limits<std::int64_t>::max() - 1,
                                 std::numeric_limits<std::int64_t>::max()}};
    for (const ByteRange& range : ranges) {
        const std::string text = format_byte_range(range);
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_byte_range(text), range);
    }
    EXPECT_EQ(format_byte_range({0, 1048576}), "0-1048575");
}

// Only two unsigned decimals joined by one dash are read back, with no sign, space or leading
// zero, the first not above the second, and each within int64.
TEST(ByteRangeText, RefusesWhatItCouldNotHaveWritten) {
    const char* texts[] = {
        "", "-", "1-", "-1", "1", "+1-2", "1-+2", " 1-2", "1 -2", "1- 2", "1-2 ", "2-1",
        "1-2-3", "0x1-2", "-1-2", "1--2", "01-2", "1-02", "00-1",
        "99999999999999999999-1", "1-99999999999999999999",
        "9223372036854775807-9223372036854775807",  // one past its end is no count
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_byte_range(text).has_value());
    }
}

}  // namespace
}  // namespace brindlecast
