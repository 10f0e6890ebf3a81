/*
 * Tests the reading side of HTTP answer heads. The head_of helper feeds status and header lines
 * into an AnswerHead one by one. Each test then checks a query on the result: parse_content_range,
 * judge_answer with an open or closed range, accepts_byte_ranges, the validators, retry_after and
 * announced_length. Throughout, a new status line starts a new answer and drops every header taken
 * before it, so only the last answer of a redirect chain or retry is judged.
 */
#include "net/answer_head.h"

#include <gtest/gtest.h>

#include <vector>

namespace brindlecast {
namespace {

// Appends CRLF to each line so take_line sees whole wire lines; the lines are taken in order, so a
// later status line resets what came before.
AnswerHead head_of(const std::vector<std::string>& lines) {
    AnswerHead head;
    for (const std::string& line : lines) head.take_line(line + "\r\n");
    return head;
}

// A valid range needs first <= last < total; "*" as total is reported as -1, the unit word is read
// case-insensitively and extra blanks after it are allowed.
TEST(ParseContentRange, ReadsFirstLastAndTotal) {
    const struct Case {
        const char* value;
        bool valid;
        std::int64_t first, last, total;
    } cases[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"bytes 100-2362232012/2362232013", true, 100, 2362232012, 2362232013},
        {"Bytes  5-9/*", true, 5, 9, -1},
        {"bytes 10-5/100", false, 0, 0, 0},   // backwards
        {"bytes 0-100/100", false, 0, 0, 0},  // past the end
        {"bytes */100", false, 0, 0, 0},
        {"bytes 0-99", false, 0, 0, 0},
        {"items 0-9/10", false, 0, 0, 0},
        {"bytes -1-9/10", false, 0, 0, 0},
        {"bytes 0-9/1x", false, 0, 0, 0},
        // A count is digits only: no sign, not even on a zero.
        {"bytes 0--0/1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto range = parse_content_range(c.value);
        ASSERT_EQ(range.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

// The offset is the first byte asked for. A 200 is whole at any offset. A 206 counts as tail only
// if its range starts at the offset, ends at total - 1 and has a known total; a Content-Length,
// when present, must equal last - first + 1, e.g. 5-9 needs 5. Only 503, 429 and 408 map to
// server_error; other non-success codes, including 501 and redirects left at the end, map to
// status.
TEST(JudgeAnswer, TrustsOnlyAWholeResourceOrItsRestFromTheOffsetAskedFor) {
    const struct Case {
        const char* label;
        std::vector<std::string> head;
        std::int64_t offset;
        AnswerVerdict verdict;
    } cases[] = {
        {"200", {"HTTP/1.1 200 OK", "Content-Length: 10"}, 0, AnswerVerdict::whole},
        {"200 without length", {"HTTP/1.1 200 OK"}, 0, AnswerVerdict::whole},
        {"200 to a range", {"HTTP/1.1 200 OK", "Content-Length: 10"}, 5, AnswerVerdict::whole},
        {"206 the rest", {"HTTP/1.1 206 Partial", "Content-Range: bytes 5-9/10", "Content-Length: 5"},
         5, AnswerVerdict::tail},
        {"206 the rest, no length", {"HTTP/1.1 206 Partial", "Content-Range: bytes 0-9/10"}, 0,
         AnswerVerdict::tail},
        {"206 elsewhere", {"HTTP/1.1 206 Partial", "Content-Range: bytes 4-9/10"}, 5,
         AnswerVerdict::broken},
        {"206 less than the rest", {"HTTP/1.1 206 Partial", "Content-Range: bytes 5-8/10"}, 5,
         AnswerVerdict::broken},
        {"206 of unknown size", {"HTTP/1.1 206 Partial", "Content-Range: bytes 5-9/*"}, 5,
         AnswerVerdict::broken},
        {"206 length against range",
         {"HTTP/1.1 206 Partial", "Content-Range: bytes 5-9/10", "Content-Length: 4"}, 5,
         AnswerVerdict::broken},
        {"206 without range", {"HTTP/1.1 206 Partial", "Content-Length: 10"}, 0,
         AnswerVerdict::broken},
        {"206 two ranges",
         {"HTTP/1.1 206 Partial", "Content-Range: bytes 0-9/10", "Content-Range: bytes 0-9/10"}, 0,
         AnswerVerdict::broken},
        {"an empty resource as an empty 206", {"HTTP/1.1 206 Partial", "Content-Length: 0"}, 0,
         AnswerVerdict::whole},
        {"two lengths", {"HTTP/1.1 200 OK", "Content-Length: 10", "content-length: 12"}, 0,
         AnswerVerdict::broken},
        {"a list of lengths", {"HTTP/1.1 200 OK", "Content-Length: 10, 12"}, 0, AnswerVerdict::broken},
        {"the same length twice", {"HTTP/1.1 200 OK", "Content-Length: 10", "Content-Length: 10"}, 0,
         AnswerVerdict::whole},
        {"a length that is no number", {"HTTP/1.1 200 OK", "Content-Length: ten"}, 0,
         AnswerVerdict::broken},
        {"a signed length", {"HTTP/1.1 200 OK", "Content-Length: -0"}, 0, AnswerVerdict::broken},
        {"an empty resource with a signed length", {"HTTP/1.1 206 Partial", "Content-Length: -0"}, 0,
         AnswerVerdict::broken},
        {"204", {"HTTP/1.1 204 No Content"}, 0, AnswerVerdict::status},
        {"304", {"HTTP/1.1 304 Not Modified"}, 0, AnswerVerdict::status},
        {"404", {"HTTP/1.1 404 Not Found", "Content-Length: 9"}, 0, AnswerVerdict::status},
        {"301 at the end", {"HTTP/1.1 301 Moved"}, 0, AnswerVerdict::status},
        {"503", {"HTTP/1.1 503 Busy"}, 0, AnswerVerdict::server_error},
        {"429", {"HTTP/1.1 429 Too Many"}, 0, AnswerVerdict::server_error},
        {"408", {"HTTP/1.1 408 Timeout"}, 0, AnswerVerdict::server_error},
        {"501 does not pass", {"HTTP/1.1 501 Not Implemented"}, 0, AnswerVerdict::status},
        // Only the last answer counts: a redirect's head is forgotten.
        {"after a redirect",
         {"HTTP/1.1 302 Found", "Content-Length: 5", "Location: /x", "HTTP/1.1 200 OK",
          "Content-Length: 10"},
         0, AnswerVerdict::whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // head_of rebuilds the head per case, so no header leaks between cases.
        EXPECT_EQ(judge_answer(head_of(c.head), c.offset), c.verdict);
    }
}

// With a last byte given, the 206 range must match both ends exactly and its total must be known;
// a 200 carrying the whole resource is still accepted as whole.
TEST(JudgeAnswer, TrustsAClosedRangeOnlyWhenItIsExactlyTheOneAskedFor) {
    // Asked for bytes 100 to 199 of a resource of 1000.
    const struct Case {
        const char* label;
        std::vector<std::string> head;
        AnswerVerdict verdict;
    } cases[] = {
        {"exactly", {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-199/1000", "Content-Length: 100"},
         AnswerVerdict::tail},
        {"exactly, no length", {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-199/1000"},
         AnswerVerdict::tail},
        {"shifted", {"HTTP/1.1 206 Partial", "Content-Range: bytes 101-200/1000"}, AnswerVerdict::broken},
        {"to the end", {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-999/1000"}, AnswerVerdict::broken},
        {"shorter", {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-198/1000"}, AnswerVerdict::broken},
        {"of unknown size", {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-199/*"}, AnswerVerdict::broken},
        {"length against range",
         {"HTTP/1.1 206 Partial", "Content-Range: bytes 100-199/1000", "Content-Length: 900"},
         AnswerVerdict::broken},
        {"the whole instead", {"HTTP/1.1 200 OK", "Content-Length: 1000"}, AnswerVerdict::whole},
        {"busy", {"HTTP/1.1 503 Busy"}, AnswerVerdict::server_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The third argument, 199, is the last byte asked for, so a matching Content-Length is 199
        // - 100 + 1 = 100.
        EXPECT_EQ(judge_answer(head_of(c.head), 100, 199), c.verdict);
    }
}

// The header value is matched case-insensitively with blanks trimmed, and "bytes" may be one entry
// of a comma list. A later Accept-Ranges header overrides an earlier one, and a header from before
// a redirect's final status line is ignored.
TEST(AnswerHead, SaysWhetherTheServerTakesByteRanges) {
    const struct Case {
        std::vector<std::string> head;
        bool ranges;
    } cases[] = {
        {{"HTTP/1.1 200 OK"}, false},
        {{"HTTP/1.1 200 OK", "Accept-Ranges: bytes"}, true},
        {{"HTTP/1.1 200 OK", "accept-ranges:  Bytes "}, true},
        {{"HTTP/1.1 200 OK", "Accept-Ranges: none"}, false},
        {{"HTTP/1.1 200 OK", "Accept-Ranges: bytes", "Accept-Ranges: none"}, false},
        {{"HTTP/1.1 200 OK", "Accept-Ranges: pages, bytes"}, true},
        {{"HTTP/1.1 200 OK", "Accept-Ranges: bytesx"}, false},
        {{"HTTP/1.1 302 Found", "Accept-Ranges: bytes", "HTTP/1.1 200 OK"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.back());
        EXPECT_EQ(head_of(c.head).accepts_byte_ranges(), c.ranges);
    }
}

TEST(AnswerHead, KeepsValidatorsAndRetryAfterOfTheLastAnswer) {
    // The first answer's ETag must not survive: only the 206 answer's headers are kept.
    const AnswerHead head =
        head_of({"HTTP/1.1 503 Busy", "ETag: \"a\"", "HTTP/1.1 206 Partial", "ETag: \"v2\"",
                 "Last-Modified: Sat, 12 Dec 2026 10:00:00 GMT", "Retry-After: 7",
                 "Content-Range: bytes 5-9/10"});
    EXPECT_EQ(head.status(), 206);
    EXPECT_EQ(head.etag(), "\"v2\"");
    EXPECT_EQ(head.last_modified(), "Sat, 12 Dec 2026 10:00:00 GMT");
    ASSERT_TRUE(head.retry_after().has_value());
    EXPECT_EQ(head.retry_after()->count(), 7);
    // With no Content-Length, the announced length comes from the range: 9 - 5 + 1 = 5.
    EXPECT_EQ(announced_length(head), 5);

    // A date in the past means at once.
    const AnswerHead dated = head_of({"HTTP/1.1 503 Busy", "Retry-After: Fri, 01 Jan 2010 00:00:00 GMT"});
    ASSERT_TRUE(dated.retry_after().has_value());
    EXPECT_EQ(dated.retry_after()->count(), 0);
    EXPECT_FALSE(head_of({"HTTP/1.1 503 Busy", "Retry-After: soon"}).retry_after().has_value());
}

}  // namespace
}  // namespace brindlecast
