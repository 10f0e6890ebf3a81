// libFuzzer entry: the sidecar of a partial file, which a download reads
// from disk to decide whether to continue the file.
//
// Any bytes as a sidecar: whatever the reader makes of them must be said by
// the text itself. A download continues only when the sidecar's address is
// the one it is about to fetch, and the total, ETag and Last-Modified then
// decide whether the server's answer is the same resource; so the address
// must be the text of the one "address " line, each other field the text of
// its one line (or left unknown without one), and the validators must come
// back unchanged when written and read again.
//
// Under the second heading the sidecar also names the ranges a partial file
// sized to the whole resource holds: a download writes nothing of them
// again, so no range may lie beyond the total, overlap or touch another, or
// come from anywhere but the text's own "held" lines, and none may come
// under the first heading.
//
// The same bytes, cut at line feeds, also give the fields of validators that
// are written and read back; a field with a line feed must be refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/partial_sidecar.h"

namespace {

using brindlecast::ByteRange;
using brindlecast::HeldRanges;
using brindlecast::PartialValidators;

constexpr brindlecast::fuzz::Require require{"partial_sidecar_fuzz"};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// The values of the lines that start with key and a blank, after the heading.
std::vector<std::string_view> values_named(const std::vector<std::string_view>& lines,
                                           std::string_view key) {
    std::vector<std::string_view> values;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
            values.push_back(line.substr(key.size() + 1));
        }
    }
    return values;
}

// "-1", "0", "42", ...: an optional minus and decimal digits, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::optional<std::int64_t> value = brindlecast::fuzz::digits(text);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// The ranges held: only under the second heading, within a known total,
// ascending and apart, and each the text of its own line.
void check_held(const PartialValidators& read, const std::vector<std::string_view>& lines) {
    const bool second = lines.front() == "brindlecast partial file 2";
    require(read.held.has_value() == second, "ranges held were read under the first heading, or none under the second");
    if (!read.held) return;
    require(read.total >= 0, "ranges held were read of a resource of unknown size");
    const auto& ranges = read.held->ranges();
    const auto texts = values_named(lines, "held");
    require(texts.size() == ranges.size(), "ranges held were read that are not each a line's");
    std::int64_t end_before = -1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ByteRange& range = ranges[i];
        require(range.first >= 0 && range.first < range.end, "an empty or reversed range held was read");
        require(range.end <= read.total, "a range held beyond the total was read");
        require(range.first > end_before, "ranges held that overlap or touch were read");
        require(brindlecast::format_byte_range(range) == texts[i], "a range held read is not its line's text");
        end_before = range.end;
    }
}

// What the reader gave must be what the text says, line by line.
void check_reading(std::string_view text) {
    const auto read = brindlecast::parse_sidecar(text);
    if (!read) return;
    require(text.size() <= brindlecast::kMaxSidecarBytes, "a sidecar too large was read");
    const auto lines = lines_of(text);
    require(!lines.empty() &&
                (lines.front() == "brindlecast partial file 1" || lines.front() == "brindlecast partial file 2"),
            "a sidecar without its heading was read");
    check_held(*read, lines);

    const auto addresses = values_named(lines, "address");
    require(addresses.size() == 1, "a sidecar without exactly one address line was read");
    require(read->address == addresses.front(), "the address read is not its line's text");
    require(!read->address.empty(), "an empty address was read");

    const auto totals = values_named(lines, "total");
    require(totals.size() <= 1, "a sidecar with two totals was read");
    if (totals.empty()) {
        require(read->total == -1, "a total was read that no line gives");
    } else {
        require(decimal(totals.front()) == read->total, "the total read is not its line's number");
    }
    require(read->total >= -1, "a total below -1 was read");

    const struct {
        const char* key;
        const std::string& value;
    } texts[] = {{"etag", read->etag}, {"last-modified", read->last_modified}};
    for (const auto& field : texts) {
        const auto values = values_named(lines, field.key);
        require(values.size() <= 1, "a sidecar with a field twice was read");
        require(values.empty() ? field.value.empty() : field.value == values.front(),
                "a validator read is not its line's text");
    }

    const auto again = brindlecast::format_sidecar(*read);
    require(again.has_value(), "validators read from a sidecar cannot be written");
    require(brindlecast::parse_sidecar(*again) == read,
            "validators read change when written and read again");
}

// Validators from the input's lines: written and read back unchanged.
void check_round_trip(std::string_view text) {
    const auto lines = lines_of(text);
    auto field = [&](std::size_t i) {
        return i < lines.size() ? std::string(lines[i]) : std::string();
    };
    PartialValidators validators{field(0), -1, field(2), field(3)};
    const std::string total_text = field(1);
    if (const auto total = decimal(total_text)) {
        validators.total = *total;
    } else {
        // Any 64-bit value, so that the edges of the range are tried too.
        std::uint64_t bits = 0;
        for (const char c : total_text) bits = bits * 131 + static_cast<unsigned char>(c);
        validators.total = static_cast<std::int64_t>(bits);
    }

    const auto written = brindlecast::format_sidecar(validators);
    require(written.has_value(), "validators without a line feed were refused");
    const auto read = brindlecast::parse_sidecar(*written);
    const bool valid = !validators.address.empty() && validators.total >= -1 &&
                       written->size() <= brindlecast::kMaxSidecarBytes;
    if (valid) {
        require(read == validators, "validators written and read back changed");
    } else {
        require(!read.has_value(), "validators that no download stores were read back");
    }

    // Ranges from the bytes of the fifth line on, two to a range: written
    // only within a known total, and read back as they were.
    HeldRanges held;
    std::int64_t at = 0;
    for (const char c : field(4)) {
        const std::int64_t step = static_cast<unsigned char>(c);
        held.add({at, at + step / 2});
        at += step;
    }
    PartialValidators holding = validators;
    holding.held = held;
    const auto with_ranges = brindlecast::format_sidecar(holding);
    const bool fits = holding.total >= 0 && (held.ranges().empty() || held.ranges().back().end <= holding.total);
    require(with_ranges.has_value() == fits, "ranges held were written of an unknown size or beyond the total, or refused within it");
    if (with_ranges && !holding.address.empty() && with_ranges->size() <= brindlecast::kMaxSidecarBytes) {
        require(brindlecast::parse_sidecar(*with_ranges) == holding, "ranges held written and read back changed");
    }

    // A value holding a line feed could add a line of its own choosing.
    if (lines.size() > 1) {
        const std::string smuggled = std::string(lines[0]) + "\n" + std::string(lines[1]);
        for (int i = 0; i < 3; ++i) {
            PartialValidators tricked = validators;
            (i == 0 ? tricked.address : i == 1 ? tricked.etag : tricked.last_modified) = smuggled;
            require(!brindlecast::format_sidecar(tricked).has_value(),
                    "a value with a line feed was written");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reading(text);
    check_round_trip(text);
    return 0;
}
