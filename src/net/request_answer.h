#pragma once
// Collecting the request object's answer as libcurl hands it over: the body
// up to the answer bound, the header lines of the last answer (after
// redirects and interim answers) and its status. Internal to the net layer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "net/answer_head.h"
#include "net/request_object.h"

namespace brindlecast {

class RequestAnswer {
public:
    /// An answer above max_bytes, or announced above it, is no answer.
    explicit RequestAnswer(std::int64_t max_bytes) : max_bytes_(max_bytes) {}
    RequestAnswer(const RequestAnswer&) = delete;
    RequestAnswer& operator=(const RequestAnswer&) = delete;

    /// Forgets what was collected.
    void clear();
    /// Points the handle's body and header callbacks here.
    void attach(CURL* easy);
    /// After the transfer: the status of a complete answer; nothing at all
    /// of one that did not complete.
    void finish(CURL* easy, bool complete);

    const ByteBuffer& body() const { return body_; }
    /// The header lines, without the status line, separated by "\r\n".
    std::string header_block() const;
    long status() const { return status_; }

private:
    static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
    bool take_body(const char* data, std::size_t length);
    bool take_header(std::string_view line);

    std::int64_t max_bytes_;
    ByteBuffer body_;
    AnswerHead head_;
    std::vector<std::string> header_lines_;
    long status_ = 0;
};

}  // namespace brindlecast
