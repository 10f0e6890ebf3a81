#include "net/request_answer.h"

#include <algorithm>

namespace brindlecast {

void RequestAnswer::clear() {
    body_.clear();
    head_ = AnswerHead();
    header_lines_.clear();
    status_ = 0;
}

void RequestAnswer::attach(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RequestAnswer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RequestAnswer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
}

void RequestAnswer::finish(CURL* easy, bool complete) {
    if (!complete) {
        // No complete answer: nothing half-received is reported.
        clear();
        return;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    status_ = status;
}

std::string RequestAnswer::header_block() const {
    std::string block;
    for (const std::string& line : header_lines_) {
        if (!block.empty()) block += "\r\n";
        block += line;
    }
    return block;
}

// No exception may unwind through libcurl: the callbacks catch everything and
// end the transfer with a failure instead, which leaves no answer.
size_t RequestAnswer::on_body(char* data, size_t size, size_t count, void* self) noexcept {
    try {
        return static_cast<RequestAnswer*>(self)->take_body(data, size * count) ? size * count : 0;
    } catch (...) {
        return 0;
    }
}

size_t RequestAnswer::on_header(char* data, size_t size, size_t count, void* self) noexcept {
    try {
        const std::string_view line(data, size * count);
        return static_cast<RequestAnswer*>(self)->take_header(line) ? size * count : 0;
    } catch (...) {
        return 0;
    }
}

bool RequestAnswer::take_body(const char* data, std::size_t length) {
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(max_bytes_, 0));
    // An endless or oversized answer is dropped as no answer, before it can
    // take the memory; growth is capped so that the buffer never doubles past it.
    if (length > limit - std::min(limit, body_.size())) return false;
    if (body_.size() + length > body_.capacity()) {
        // Doubling from an odd first block ends just below the bound, and the
        // last step would then copy a nearly full buffer into one of the
        // bound's size: twice the bound at once. Past half the bound the
        // buffer takes the whole bound instead, so a copy holds at most half.
        std::size_t grown = std::max(body_.size() + length, 2 * body_.capacity());
        if (grown > limit / 2) grown = limit;
        body_.reserve(grown);
    }
    body_.append(data, length);
    return true;
}

bool RequestAnswer::take_header(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    head_.take_line(line);
    // Each status line starts an answer of its own (a redirect, an
    // authentication round, a 100 Continue); only the last one is reported.
    if (line.substr(0, 5) == "HTTP/") {
        header_lines_.clear();
        body_.clear();
        return true;
    }
    // An answer announced above the bound is refused before its body comes.
    if (head_.content_length().value_or(0) > max_bytes_) return false;
    if (!line.empty()) header_lines_.emplace_back(line);
    return true;
}

}  // namespace brindlecast
