// libFuzzer entry: the header block utilities and cookie merging.
//
// The input, cut at NUL bytes, is a header block, an old cookie text and a
// new one (code page 936 texts, where a byte of 0x80 or above starts a
// two-byte character, so a separator never begins on a second byte).
//
// Header block: the normalised block is the block's lines that hold a colon,
// each changed only where a name's first byte, or a byte of the name right
// after a "-", is raised from a-z to A-Z, joined by "\r\n" with none at the
// end; normalising it again changes nothing, and no line's value changes.
// header_name and header_value are the trimmed texts around the first colon.
//
// Cookies: the merged text is what the merge rule gives (the answer's pairs,
// then the old pairs of other names, the first of each name; deleted pairs
// and exact repeats dropped); the old text is set to it; no pair repeats or
// ends in "=deleted"; and it holds no CR or LF beyond those it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/cookies.h"
#include "net/header_block.h"

namespace {

using brindlecast::fuzz::same_ignoring_case;

constexpr brindlecast::fuzz::Require require{"header_cookies_fuzz"};

constexpr auto kNone = std::string_view::npos;

bool is_lead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

std::size_t next_char(std::string_view text, std::size_t i) {
    return std::min(text.size(), i + (is_lead(text[i]) ? 2 : 1));
}

// First place at or after `from` (a character start) where an ASCII needle
// starts on a character start.
std::size_t find_char(std::string_view text, std::string_view needle, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); i = next_char(text, i)) {
        if (text.compare(i, needle.size(), needle) == 0) return i;
    }
    return kNone;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t hit = find_char(text, separator, start);
        if (hit == kNone) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += separator;
        text += pieces[i];
    }
    return text;
}

// Without leading and trailing spaces and full-width spaces.
std::string trim(std::string_view text) {
    std::size_t begin = kNone, end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = next_char(text, i);
        const bool blank = text[i] == ' ' || text.substr(i, next - i) == "\xA1\xA1";
        if (!blank) {
            if (begin == kNone) begin = i;
            end = next;
        }
        i = next;
    }
    return begin == kNone ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string raised_name(std::string line, std::size_t colon) {
    bool after_dash = true;  // the name's first byte counts as one
    for (std::size_t i = 0; i < colon; i = next_char(line, i)) {
        if (after_dash && line[i] >= 'a' && line[i] <= 'z') line[i] = char(line[i] - 'a' + 'A');
        after_dash = line[i] == '-';
    }
    return line;
}

void check_header_block(std::string_view block) {
    const std::string normalised = brindlecast::normalise_header_block(block);
    std::vector<std::string> kept;
    for (const std::string& line : split(block, "\r\n")) {
        const std::size_t colon = find_char(line, ":");
        const std::string name = brindlecast::header_name(line);
        const std::string value = brindlecast::header_value(line);
        if (colon == kNone) {
            require(name.empty() && value.empty(), "a line without a colon has a name or a value");
            continue;
        }
        const std::string_view text = line;
        require(name == trim(text.substr(0, colon)),
                "a header name is not the trimmed text before the colon");
        require(value == trim(text.substr(colon + 1)),
                "a header value is not the trimmed text after the colon");
        kept.push_back(raised_name(line, colon));
        require(brindlecast::header_value(kept.back()) == value, "normalising changed a header value");
        require(same_ignoring_case(brindlecast::header_name(kept.back()), name),
                "normalising changed a header name beyond its case");
    }
    require(normalised == join(kept, "\r\n"),
            "the normalised block is not the block's lines with their names raised");
    for (const std::string& line : split(normalised, "\r\n")) {
        require(find_char(line, ":") != kNone, "the normalised block holds a line without a colon");
    }
    require(brindlecast::normalise_header_block(normalised) == normalised,
            "normalising twice changes the block");

    const std::string first = brindlecast::capitalise_first(block);
    const bool rest_kept = block.empty() || block.substr(1) == std::string_view(first).substr(1);
    require(first.size() == block.size() && rest_kept, "capitalising the first byte changed another");
    require(brindlecast::capitalise_first(first) == first, "capitalising twice changes the text");
}

std::string tidy(std::string_view text) {
    std::string tidy = trim(text);
    if (!tidy.empty() && tidy.back() == ';') tidy += ' ';
    return tidy;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string name_of(std::string_view pair) {
    const std::size_t equals = find_char(pair, "=");
    return trim(pair.substr(0, equals));
}

std::vector<std::string> without_repeats(const std::vector<std::string>& items) {
    std::vector<std::string> unique;
    for (const std::string& item : items) {
        bool seen = false;
        for (const std::string& earlier : unique) seen = seen || earlier == item;
        if (!seen) unique.push_back(item);
    }
    return unique;
}

std::size_t count_of(std::string_view text, char c) {
    std::size_t count = 0;
    for (const char d : text) count += d == c;
    return count;
}

void check_cookies(std::string_view old_text, std::string_view new_text) {
    std::string old_cookies(old_text);
    const std::string merged = brindlecast::merge_cookies(old_cookies, new_text);
    require(old_cookies == merged, "the old cookie text is not set to the merged one");

    std::vector<std::string> pairs = split(tidy(new_text), "; ");
    for (const std::string& pair : split(tidy(old_text), "; ")) {
        bool named = false;
        for (const std::string& earlier : pairs) named = named || name_of(earlier) == name_of(pair);
        if (!named) pairs.push_back(pair);
    }
    std::vector<std::string> alive;
    for (const std::string& pair : pairs) {
        if (!ends_with(pair, "=deleted")) alive.push_back(pair);
    }
    const std::string expected = join(without_repeats(split(join(alive, "; "), "; ")), "; ");
    require(merged == expected, "the merged cookies are not what the merge rule gives");

    const auto merged_pairs = split(merged, "; ");
    require(without_repeats(merged_pairs) == merged_pairs, "a merged cookie pair repeats");
    for (const std::string& pair : merged_pairs) {
        require(!ends_with(pair, "=deleted"), "a deleted cookie survives the merge");
        require(brindlecast::cookie_name(pair) == name_of(pair),
                "a cookie name is not the trimmed text before \"=\"");
    }
    for (const char c : {'\r', '\n'}) {
        require(count_of(merged, c) <= count_of(old_text, c) + count_of(new_text, c),
                "merging brought in a line break");
    }

    for (const std::string_view separator : {"; ", "\r\n", ", "}) {
        const std::string text = std::string(old_text) + std::string(separator) + std::string(new_text);
        const std::string once = brindlecast::remove_duplicate_items(text, separator);
        const auto items = split(once, separator);
        require(without_repeats(items) == items, "an item repeats after repeats were removed");
        const auto given = split(text, separator);
        for (const std::string& item : items) {
            require(brindlecast::index_of_item(given, item) != -1, "removing repeats made a new item");
        }
    }
    const auto given = split(old_text, "; ");
    for (std::size_t i = 0; i < given.size(); ++i) {
        const auto at = brindlecast::index_of_item(given, given[i]);
        require(at >= 1 && static_cast<std::size_t>(at) <= i + 1 && given[at - 1] == given[i],
                "an item is not found at its first place");
        require(brindlecast::has_cookie_named(given, name_of(given[i])),
                "a pair's own name is not found");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t end = input.find('\0');
        part = input.substr(0, end);
        input = end == kNone ? std::string_view() : input.substr(end + 1);
    }
    check_header_block(parts[0]);
    check_cookies(parts[1], parts[2]);
    return 0;
}
