/*
 * Turns validators into sidecar text and back again. format_sidecar writes a heading, then the
 * address, total, etag and last-modified lines, then one "held" line per range under the second
 * heading. parse_sidecar accepts only text of that shape. Both apply the same check of held ranges
 * against the total, so validators that parse can be formatted again.
 */
#include "net/partial_sidecar.h"

#include <charconv>
#include <utility>

namespace brindlecast {
namespace {

// The first form names the resource a partial file holds the start of; the
// second adds the ranges held of one sized to the whole resource.
constexpr std::string_view kHeading = "brindlecast partial file 1";
// Under this heading parse_sidecar starts an empty set of held ranges and reads "held" lines into
// it. Under the first heading such lines are skipped.
constexpr std::string_view kHeldHeading = "brindlecast partial file 2";

// Lines end at LF alone, so any other byte, CR and NUL included, comes back.
bool holds_break(std::string_view value) { return value.find('\n') != std::string_view::npos; }

}  // namespace

std::optional<std::string> format_sidecar(const PartialValidators& validators) {
    // parse_sidecar splits lines at LF, so a value holding one would come back as a second line.
    // Such a value is refused here instead.
    if (holds_break(validators.address) || holds_break(validators.etag) ||
        holds_break(validators.last_modified)) {
        return std::nullopt;
    }
    // Ranges are kept in ascending order, so only the last one needs checking against the total.
    // For example, with a total of 1000, a last range ending at 1200 gives nullopt, as does any
    // held set with a total of -1.
    if (validators.held && (validators.total < 0 || (!validators.held->ranges().empty() &&
                                                      validators.held->ranges().back().end > validators.total))) {
        return std::nullopt;
    }
    std::string text(validators.held ? kHeldHeading : kHeading);
    text += "\naddress " + validators.address;
    text += "\ntotal " + std::to_string(validators.total);
    text += "\netag " + validators.etag;
    // The heading and every field line end in LF, so the text always ends in one.
    text += "\nlast-modified " + validators.last_modified + "\n";
    if (validators.held) {
        for (const ByteRange& range : validators.held->ranges()) {
            text += "held " + format_byte_range(range) + "\n";
        }
    }
    return text;
}

std::optional<PartialValidators> parse_sidecar(std::string_view text) {
    if (text.size() > kMaxSidecarBytes) return std::nullopt;
    PartialValidators validators;
    bool headed = false;
    bool seen_address = false, seen_total = false, seen_etag = false, seen_modified = false;
    // A field named twice could be a value that tried to smuggle a line in.
    auto first_time = [](bool& seen) { return !std::exchange(seen, true); };
    // Each pass takes one line off the front. A last line with no LF is still read.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A trailing LF leaves the text empty, which ends the loop without yielding an empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!headed) {
            if (line == kHeldHeading) {
                validators.held = HeldRanges();
            } else if (line != kHeading) {
                return std::nullopt;
            }
            headed = true;
            continue;
        }
        const std::size_t blank = line.find(' ');
        // A line with no blank carries no key and is skipped, like an unknown key.
        if (blank == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, blank);
        const std::string_view value = line.substr(blank + 1);
        if (key == "address") {
            if (!first_time(seen_address)) return std::nullopt;
            validators.address = std::string(value);
        } else if (key == "total") {
            if (!first_time(seen_total)) return std::nullopt;
            std::int64_t total = -1;
            const auto [end_of_number, error] =
                std::from_chars(value.data(), value.data() + value.size(), total);
            // The end check refuses trailing bytes: for "12x", from_chars stops at 'x', so the
            // text is refused. Anything below -1 is refused too.
            if (error != std::errc() || end_of_number != value.data() + value.size() || total < -1) {
                return std::nullopt;
            }
            validators.total = total;
        } else if (key == "etag") {
            if (!first_time(seen_etag)) return std::nullopt;
            validators.etag = std::string(value);
        } else if (key == "last-modified") {
            if (!first_time(seen_modified)) return std::nullopt;
            validators.last_modified = std::string(value);
        } else if (key == "held" && validators.held) {
            // Merged ranges in order, as they were written: anything else
            // was not.
            const auto range = parse_byte_range(value);
            const auto& held = validators.held->ranges();
            // A range starting at or before the previous one's end is refused. Ranges that overlap
            // or touch would have been merged before writing, so this text was not written by
            // format_sidecar.
            if (!range || (!held.empty() && range->first <= held.back().end)) return std::nullopt;
            validators.held->add(*range);
        }
    }
    // Empty text leaves no heading, and a sidecar without an address names no resource.
    if (!headed || validators.address.empty()) return std::nullopt;
    if (validators.held && (validators.total < 0 || (!validators.held->ranges().empty() &&
                                                      validators.held->ranges().back().end > validators.total))) {
        return std::nullopt;
    }
    return validators;
}

}  // namespace brindlecast
