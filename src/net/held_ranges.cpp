/*
 * Keeps held bytes as a sorted vector of disjoint, non-touching ranges plus their byte total: add
 * merges a new range with its neighbours, the queries binary-search that order, and the free
 * functions turn ranges into and out of HTTP's inclusive first-last text.
 */
#include "net/held_ranges.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace brindlecast {
namespace {

std::optional<std::int64_t> parse_count(std::string_view digits) {
    // from_chars takes a leading '-'; a count has none, nor a leading zero:
    // each count has one form.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow past int64 and any trailing non-digit both fail here.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

HeldRanges HeldRanges::prefix(std::int64_t prefix) {
    HeldRanges held;
    held.add({0, prefix});
    return held;
}

void HeldRanges::add(ByteRange range) {
    if (range.end <= range.first) return;
    // The first range that ends at or after range.first may touch it; every
    // one from there that starts at or before range.end merges.
    auto from = std::lower_bound(ranges_.begin(), ranges_.end(), range.first,
                                 [](const ByteRange& held, std::int64_t at) { return held.end < at; });
    auto to = from;
    // Touching ranges merge too, so held ranges stay at least a byte apart: with [0,10) and
    // [20,30) held, adding [10,20) leaves [0,30).
    while (to != ranges_.end() && to->first <= range.end) {
        range.first = std::min(range.first, to->first);
        range.end = std::max(range.end, to->end);
        // Each merged range's bytes come off before the union's are added, so held_bytes never
        // counts a byte twice.
        held_bytes_ -= to->size();
        ++to;
    }
    held_bytes_ += range.size();
    from = ranges_.erase(from, to);
    // erase returns where the merged ranges stood, which keeps the vector sorted.
    ranges_.insert(from, range);
}

bool HeldRanges::contains(ByteRange range) const {
    if (range.end <= range.first) return true;
    // The first held range ending after range.first is the only one that could hold that byte.
    const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), range.first,
                                     [](std::int64_t first, const ByteRange& held) { return first < held.end; });
    return at != ranges_.end() && at->first <= range.first && range.end <= at->end;
}

bool HeldRanges::overlaps(ByteRange range) const {
    if (range.end <= range.first) return false;
    const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), range.first,
                                     [](std::int64_t first, const ByteRange& held) { return first < held.end; });
    return at != ranges_.end() && at->first < range.end;
}

std::int64_t HeldRanges::first_missing() const {
    return !ranges_.empty() && ranges_.front().first == 0 ? ranges_.front().end : 0;
}

std::vector<ByteRange> HeldRanges::gaps(std::int64_t total) const {
    std::vector<ByteRange> holes;
    std::int64_t at = 0;
    for (const ByteRange& held : ranges_) {
        if (held.first >= total) break;
        // A range starting past at leaves a hole: with [5,8) held and total 10, the holes are
        // [0,5) and [8,10).
        if (held.first > at) holes.push_back({at, held.first});
        at = std::max(at, held.end);
    }
    if (at < total) holes.push_back({at, total});
    return holes;
}

std::string format_byte_range(ByteRange range) {
    // Inclusive end: [0,100) formats as 0-99.
    return std::to_string(range.first) + "-" + std::to_string(range.end - 1);
}

std::optional<ByteRange> parse_byte_range(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = parse_count(text.substr(0, dash));
    const auto last = parse_count(text.substr(dash + 1));
    // last + 1 must stay a count too.
    if (!first || !last || *first > *last || *last == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    // Back to an exclusive end: 0-99 parses as [0,100).
    return ByteRange{*first, *last + 1};
}

}  // namespace brindlecast
