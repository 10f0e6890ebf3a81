/*
 * Serves a generated resource over a raw HTTP socket, whole or from a requested start to its end.
 * Each request copies the current script under the lock and takes the next request number, which
 * feeds the scripted status and ETag. Body bytes come from resource_byte, so any range can be
 * rebuilt for comparison, and sent_ counts each piece once it has gone out.
 */
#include "resource_server.h"

#include <algorithm>

namespace brindlecast::testing {

// Each byte depends only on its position, so resource_bytes(first, length) gives the same bytes
// whichever range or connection carries them.
char resource_byte(std::int64_t i) { return static_cast<char>((i * 7 + i / 251) % 256); }

std::string resource_bytes(std::int64_t first, std::int64_t length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (std::int64_t i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = resource_byte(first + i);
    return bytes;
}

// Matches only this exact spelling, with no space after the colon; without it the result is -1 and
// serve answers the whole resource with 200.
std::int64_t range_start(const std::string& head) {
    const std::string marker = "\r\nRange:bytes=";
    const std::size_t at = head.find(marker);
    if (at == std::string::npos) return -1;
    return std::stoll(head.substr(at + marker.size()));
}

ResourceServer::ResourceServer(Script script)
    : script_(std::move(script)),
      raw_([this](int socket, const std::string& head) { serve(socket, head); }) {}

void ResourceServer::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void ResourceServer::serve(int socket, const std::string& head) {
    Script script;
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        script = script_;
        number = request_count_++;
    }
    // A nonzero scripted status ends the exchange with an empty answer carrying the hook's extra
    // headers; status 0 falls through to a normal answer.
    if (script.status) {
        const auto [status, headers] = script.status(number);
        if (status != 0) {
            RawHttpServer::send_all(socket, "HTTP/1.1 " + std::to_string(status) +
                                                " Status\r\nContent-Length: 0\r\n" + headers +
                                                "Connection: close\r\n\r\n");
            return;
        }
    }
    const std::int64_t asked = range_start(head);
    const bool ranged = asked >= 0 && !script.ignore_range;
    // An open range is always answered to the end: asked 1000 of 5000 gives Content-Range
    // 1000-4999/5000 and Content-Length 4000.
    const std::int64_t first = ranged ? std::min(asked, script.size) : 0;
    std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                      std::to_string(first) + "-" + std::to_string(script.size - 1) +
                                      "/" + std::to_string(script.size) + "\r\n"
                                : std::string("HTTP/1.1 200 OK\r\n");
    answer += "Content-Length: " + std::to_string(script.size - first) + "\r\n";
    if (script.etag) answer += "ETag: " + script.etag(number) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!RawHttpServer::send_all(socket, answer)) return;
    std::int64_t end = script.size;
    // cut_every shortens the body below the announced Content-Length: first 1000, cut 500 sends
    // bytes 1000 to 1499.
    if (script.cut_every) end = std::min(end, first + *script.cut_every);
    constexpr std::int64_t kPiece = 64 * 1024;
    for (std::int64_t at = first; at < end; at += kPiece) {
        const std::int64_t length = std::min(kPiece, end - at);
        if (!RawHttpServer::send_all(socket, resource_bytes(at, length))) return;
        sent_ += length;
    }
}

}  // namespace brindlecast::testing
