/*
 * Reads an HTTP answer's head line by line into an AnswerHead, then decides whether the answer
 * serves a request for bytes from an offset, with an optional last byte. take_line is fed every
 * head line in arrival order. A status line wipes what came before, so after redirects and interim
 * answers only the final answer's fields remain. judge_answer then checks the status,
 * Content-Length and Content-Range against what was asked, and announced_length gives the body
 * size that answer promises. Counts in both headers go through parse_count, which takes plain
 * digits only.
 */
#include "net/answer_head.h"

#include <curl/curl.h>

#include <charconv>
#include <ctime>

#include "text/text_ops.h"

namespace brindlecast {
namespace {

// Only spaces and tabs are dropped in front, but CR and LF are dropped at the end too, so a raw
// head line that still carries its line break trims to its content.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal number and nothing else. from_chars would also take a
// minus sign, and read "-0" as 0; a count has digits only.
std::optional<std::int64_t> parse_count(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    // A value beyond the int64 range makes from_chars report an error, which gives no count.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    value = trim(value);
    constexpr std::string_view kUnit = "bytes";
    if (value.size() <= kUnit.size() || !equals_ignoring_case(value.substr(0, kUnit.size()), kUnit)) {
        return std::nullopt;
    }
    value = trim(value.substr(kUnit.size()));
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = parse_count(value.substr(0, dash));
    const auto last = parse_count(value.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, -1};
    const std::string_view total = trim(value.substr(slash + 1));
    if (total != "*") {
        const auto count = parse_count(total);
        if (!count || *count <= *last) return std::nullopt;
        range.total = *count;
    }
    return range;
}

void AnswerHead::take_line(std::string_view line) {
    line = trim(line);
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer: a redirect's or an interim one's head counts no more.
        *this = AnswerHead();
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            // The three characters after the first blank are the code: "HTTP/1.1 206 Partial
            // Content" gives 206, and anything unreadable there gives 0.
            const auto code = parse_count(line.substr(blank + 1, 3));
            status_ = code ? static_cast<long>(*code) : 0;
        }
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Content-Length")) {
        // Several headers, or a list in one, must all say the same.
        std::string_view rest = value;
        // Each count is checked against the first one accepted, across lines too: "10, 10" keeps
        // 10, while "10, 12" marks the length broken and the 10 stays.
        while (true) {
            const std::size_t comma = rest.find(',');
            const auto count = parse_count(rest.substr(0, comma));
            if (!count || (content_length_ && *content_length_ != *count)) {
                content_length_broken_ = true;
            } else {
                content_length_ = count;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    } else if (equals_ignoring_case(name, "Content-Range")) {
        const auto range = parse_content_range(value);
        // A second Content-Range line marks the range broken even when it repeats the first.
        if (!range || content_range_) {
            content_range_broken_ = true;
        } else {
            content_range_ = range;
        }
    } else if (equals_ignoring_case(name, "ETag")) {
        etag_ = std::string(value);
    } else if (equals_ignoring_case(name, "Last-Modified")) {
        last_modified_ = std::string(value);
    } else if (equals_ignoring_case(name, "Accept-Ranges")) {
        // "bytes", or a list that holds it; "none" takes it back.
        bool bytes = false;
        std::string_view rest = value;
        // Each Accept-Ranges line replaces what an earlier one said.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            bytes = bytes || equals_ignoring_case(trim(rest.substr(0, comma)), "bytes");
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        accepts_byte_ranges_ = bytes;
    } else if (equals_ignoring_case(name, "Retry-After")) {
        // Delta seconds are tried first; otherwise an HTTP date gives the wait from now, or 0 once
        // that date has passed. A value curl_getdate cannot read leaves any earlier Retry-After in
        // place.
        if (const auto seconds = parse_count(value)) {
            retry_after_ = std::chrono::seconds(*seconds);
        } else {
            const std::string date(value);
            const std::time_t when = curl_getdate(date.c_str(), nullptr);
            if (when != -1) {
                const std::time_t now = std::time(nullptr);
                retry_after_ = std::chrono::seconds(when > now ? when - now : 0);
            }
        }
    }
}

AnswerVerdict judge_answer(const AnswerHead& head, std::int64_t offset,
                           std::optional<std::int64_t> last) {
    // An empty resource has no range to send: servers answer a request for
    // its bytes from 0 on with an empty 206 or a 416. Nothing in it can be
    // wrong.
    const bool empty_from_start = offset == 0 && head.content_length() == 0 &&
                                  !head.content_length_broken() && !head.content_range();
    // An empty 206 that carries a Content-Range skips this shortcut and goes through the usual 206
    // checks.
    if (head.status() == 206 && empty_from_start && !head.content_range_broken()) {
        return AnswerVerdict::whole;
    }
    switch (head.status()) {
        case 200:
            if (head.content_length_broken()) return AnswerVerdict::broken;
            return AnswerVerdict::whole;
        case 206: {
            if (head.content_length_broken() || head.content_range_broken()) {
                return AnswerVerdict::broken;
            }
            const auto range = head.content_range();
            // Only the range asked for: one elsewhere, a short or a longer
            // one, or one of unknown size is not what was asked.
            if (!range || range->first != offset || range->total < 0 ||
                range->last != (last ? *last : range->total - 1)) {
                return AnswerVerdict::broken;
            }
            const auto length = head.content_length();
            // For that example, a Content-Length must be 900 if one is sent.
            if (length && *length != range->last - range->first + 1) return AnswerVerdict::broken;
            return AnswerVerdict::tail;
        }
        // These statuses get their own verdict; every other status gives AnswerVerdict::status.
        case 408: case 429: case 500: case 502: case 503: case 504:
            return AnswerVerdict::server_error;
        default:
            return AnswerVerdict::status;
    }
}

std::optional<std::int64_t> announced_length(const AnswerHead& head) {
    // For a 206 with a range the span counts, so 100-999 gives 900. Otherwise Content-Length is
    // used, which may be absent.
    if (head.status() == 206 && head.content_range()) {
        return head.content_range()->last - head.content_range()->first + 1;
    }
    return head.content_length();
}

}  // namespace brindlecast
