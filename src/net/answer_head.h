#pragma once
// What an answer's head says, and whether a download may trust its body:
// every answer passes this one check before a byte of it is stored.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlecast {

/// "bytes first-last/total"; total is -1 when the server wrote "*".
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = -1;
};

/// The head of the last answer of a transfer (after redirects), fed line by
/// line as it arrives; a status line starts a new answer.
class AnswerHead {
public:
    void take_line(std::string_view line);

    long status() const { return status_; }
    /// The Content-Length when every such header agrees; nullopt when there is none.
    std::optional<std::int64_t> content_length() const { return content_length_; }
    /// Two Content-Length headers (or list members) that disagree, or one that is no number.
    bool content_length_broken() const { return content_length_broken_; }
    std::optional<ContentRange> content_range() const { return content_range_; }
    bool content_range_broken() const { return content_range_broken_; }
    const std::string& etag() const { return etag_; }
    const std::string& last_modified() const { return last_modified_; }
    /// "Accept-Ranges: bytes": the server takes requests for parts of the resource.
    bool accepts_byte_ranges() const { return accepts_byte_ranges_; }
    /// Retry-After as a wait (seconds or an HTTP date, from now); nullopt when absent.
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }

private:
    long status_ = 0;
    std::optional<std::int64_t> content_length_;
    bool content_length_broken_ = false;
    std::optional<ContentRange> content_range_;
    bool content_range_broken_ = false;
    std::string etag_;
    std::string last_modified_;
    bool accepts_byte_ranges_ = false;
    std::optional<std::chrono::seconds> retry_after_;
};

enum class AnswerVerdict {
    whole,         ///< 200: the body is the whole resource
    tail,          ///< 206 whose range is the one asked for: from the offset to the end (or its last byte)
    server_error,  ///< a status that may pass: 408, 429, 500, 502, 503, 504
    status,        ///< any other status: 204, 304, 404, ...
    broken,        ///< a head that contradicts itself or the request
};

/// The verdict on an answer to a request for the bytes from offset on, to
/// the end or, given last, to that byte; a 206 must name exactly that range
/// ("offset-last/total").
AnswerVerdict judge_answer(const AnswerHead& head, std::int64_t offset,
                           std::optional<std::int64_t> last = std::nullopt);

/// The number of body bytes a trusted answer announces: Content-Length, or
/// for a 206 the length of its range; nullopt when it announces none.
std::optional<std::int64_t> announced_length(const AnswerHead& head);

/// Parses "bytes first-last/total" (or "*" for total); nullopt when malformed.
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace brindlecast
