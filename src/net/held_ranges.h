#pragma once
// Which bytes of a resource a partial file holds: a sorted set of disjoint
// byte ranges. A file fetched over several connections at once fills in
// several places; what lies between them is still to be fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlecast {

/// The bytes [first, end): end is one past the last byte.
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t end = 0;

    std::int64_t size() const { return end - first; }
    bool operator==(const ByteRange&) const = default;
};

class HeldRanges {
public:
    HeldRanges() = default;
    /// Holds [0, prefix): what a partial file filled from its start holds.
    static HeldRanges prefix(std::int64_t prefix);

    /// Adds [first, end); ranges that overlap or touch it merge with it.
    /// An empty or reversed range adds nothing.
    void add(ByteRange range);
    /// The ranges held, ascending, neither overlapping nor touching.
    const std::vector<ByteRange>& ranges() const { return ranges_; }
    std::int64_t held_bytes() const { return held_bytes_; }
    /// True when every byte of range is held (an empty range is).
    bool contains(ByteRange range) const;
    /// True when some byte of range is held.
    bool overlaps(ByteRange range) const;
    /// The bytes held from 0 on without a hole: the first byte still missing.
    std::int64_t first_missing() const;
    /// The holes in [0, total), ascending.
    std::vector<ByteRange> gaps(std::int64_t total) const;

    bool operator==(const HeldRanges&) const = default;

private:
    std::vector<ByteRange> ranges_;
    std::int64_t held_bytes_ = 0;
};

/// "first-last" with last the range's last byte, the way HTTP writes a
/// range; an empty range has no such form.
std::string format_byte_range(ByteRange range);

/// The range "first-last" names: plain decimal digits on both sides, first
/// at most last; nullopt for anything else (signs, blanks, leading zeros,
/// overflow), so that each range has one text.
std::optional<ByteRange> parse_byte_range(std::string_view text);

}  // namespace brindlecast
