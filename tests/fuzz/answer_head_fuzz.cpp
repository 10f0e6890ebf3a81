// libFuzzer entry: the check every download answer passes before its body
// is trusted.
//
// The first line of the input is the offset asked for (decimal; 0 when it is
// none), every further line a header line of the answer as libcurl hands it
// over. The head is judged, and the verdict is held against a reading of the
// same lines done here on its own, strictly: numbers are ASCII digits, a
// Content-Range is "bytes first-last/total" with blanks at most between the
// pieces. An answer taken whole or as the rest of the file must agree with
// the request and with itself by that reading, and the head must announce
// the same numbers. Each Content-Range value is also read on its own, and a
// Retry-After, however large, never makes the next try wait past the bound.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/answer_head.h"
#include "net/net_settings.h"
#include "net/retry_rule.h"

namespace {

using brindlecast::AnswerHead;
using brindlecast::AnswerVerdict;
using brindlecast::ContentRange;
using brindlecast::fuzz::digits;
using brindlecast::fuzz::same_ignoring_case;

constexpr brindlecast::fuzz::Require require{"answer_head_fuzz"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view strip(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Takes the piece of text up to the next stop byte (or the end), blanks around it stripped.
std::string_view take_until(std::string_view& text, char stop) {
    const std::size_t at = text.find(stop);
    const std::string_view piece = strip(text.substr(0, at));
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return piece;
}

std::optional<ContentRange> strict_range(std::string_view value) {
    value = strip(value);
    if (value.size() < 5 || !same_ignoring_case(value.substr(0, 5), "bytes")) return std::nullopt;
    value.remove_prefix(5);
    if (value.find('-') == std::string_view::npos || value.find('/') == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = digits(take_until(value, '-'));
    const auto last = digits(take_until(value, '/'));
    const std::string_view total_text = strip(value);
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, -1};
    if (total_text != "*") {
        const auto total = digits(total_text);
        if (!total || *total <= *last) return std::nullopt;
        range.total = *total;
    }
    return range;
}

// The last answer of the head as read here.
struct Reading {
    long status = 0;
    std::vector<std::string> lengths;  // every Content-Length value
    std::vector<std::string> ranges;   // every Content-Range value

    // The one length every Content-Length says; nullopt for none, and
    // broken when one is no number or two disagree.
    bool lengths_broken = false;
    std::optional<std::int64_t> length;

    void settle() {
        for (const std::string& value : lengths) {
            std::string_view rest = value;
            while (true) {
                const std::size_t comma = rest.find(',');
                const auto count = digits(strip(rest.substr(0, comma)));
                if (!count || (length && *length != *count)) {
                    lengths_broken = true;
                } else {
                    length = count;
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
    }
};

Reading read_head(const std::vector<std::string_view>& lines) {
    Reading reading;
    for (const std::string_view raw : lines) {
        std::string_view line = raw;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, 5) == "HTTP/") {
            reading = Reading();
            const std::size_t blank = line.find(' ');
            if (blank != std::string_view::npos) {
                const auto code = digits(line.substr(blank + 1, 3));
                if (code && line.size() >= blank + 4) reading.status = static_cast<long>(*code);
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Which lines count as which header is the answer check's own choice
        // (blanks, and a stray CR, around the name ignored): a line it takes
        // as a Content-Length that libcurl does not only makes it stricter.
        // What is read here on its own is what the values say.
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
        const std::string_view value = strip(line.substr(colon + 1));
        if (same_ignoring_case(name, "Content-Length")) reading.lengths.emplace_back(value);
        if (same_ignoring_case(name, "Content-Range")) reading.ranges.emplace_back(value);
    }
    reading.settle();
    return reading;
}

bool same_range(const std::optional<ContentRange>& a, const std::optional<ContentRange>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->first == b->first && a->last == b->last && a->total == b->total);
}

void check_verdict(const AnswerHead& head, const Reading& reading, std::int64_t offset) {
    const AnswerVerdict verdict = brindlecast::judge_answer(head, offset);
    const auto announced = brindlecast::announced_length(head);
    // Two readings of a status may differ only where neither is 200 or 206.
    for (const long status : {200L, 206L}) {
        require((head.status() == status) == (reading.status == status),
                "the status read differs from the status line");
    }
    switch (verdict) {
        case AnswerVerdict::whole: {
            require(!reading.lengths_broken, "a whole answer whose Content-Length is broken");
            require(head.content_length() == reading.length, "a whole answer announces another length");
            require(announced == reading.length, "a whole answer announces another length");
            if (reading.status == 206) {
                // Only an empty resource, asked for from its start, may answer so.
                require(offset == 0 && reading.length == 0 && reading.ranges.empty(),
                        "a 206 taken whole that is no empty resource from byte 0");
            } else {
                require(reading.status == 200, "an answer taken whole without 200 or 206");
            }
            break;
        }
        case AnswerVerdict::tail: {
            require(reading.status == 206, "a tail without 206");
            require(!reading.lengths_broken, "a tail whose Content-Length is broken");
            require(reading.ranges.size() == 1, "a tail without exactly one Content-Range");
            const auto range = strict_range(reading.ranges.front());
            require(range.has_value(), "a tail whose Content-Range is malformed");
            require(range->first == offset, "a tail that starts elsewhere than asked");
            require(range->total >= 0 && range->last == range->total - 1,
                    "a tail that does not run to the end of a known total");
            const std::int64_t size = range->last - range->first + 1;
            require(!reading.length || *reading.length == size,
                    "a tail whose Content-Length disagrees with its range");
            require(same_range(head.content_range(), range), "a tail whose range reads otherwise");
            require(announced == size, "a tail announces another length");
            break;
        }
        case AnswerVerdict::server_error:
            switch (reading.status) {
                case 408: case 429: case 500: case 502: case 503: case 504:
                    break;
                default:
                    require(false, "a server error that is no passing status");
            }
            break;
        case AnswerVerdict::status:
        case AnswerVerdict::broken:
            require(verdict == AnswerVerdict::broken || (head.status() != 200 && head.status() != 206),
                    "a 200 or 206 judged by its status alone");
            break;
    }
}

void check_retry_wait(const AnswerHead& head) {
    const brindlecast::TransferLimits limits;
    for (const int idle_tries : {1, 3, 5}) {
        const auto usual = brindlecast::retry_wait(limits, false, idle_tries, std::nullopt);
        const auto wait = brindlecast::retry_wait(limits, false, idle_tries, head.retry_after());
        require(wait.count() >= 0, "a negative wait");
        require(wait == usual || wait <= limits.max_retry_after,
                "a Retry-After waited for past the bound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first_end = input.find('\n');
    const auto offset = digits(strip(input.substr(0, first_end))).value_or(0);
    input = first_end == std::string_view::npos ? std::string_view() : input.substr(first_end + 1);

    // Lines keep their line end, as libcurl's header callback gives them; the
    // empty line that ends a head is not passed on.
    std::vector<std::string_view> lines;
    AnswerHead head;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end == std::string_view::npos ? end : end + 1);
        input.remove_prefix(line.size());
        if (line == "\r\n" || line == "\n") continue;
        lines.push_back(line);
        head.take_line(line);

        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view value = line.substr(colon + 1);
        const auto range = brindlecast::parse_content_range(value);
        if (range) {
            require(same_range(range, strict_range(value)),
                    "a Content-Range read otherwise than it says");
        }
    }

    check_verdict(head, read_head(lines), offset);
    check_retry_wait(head);
    return 0;
}
