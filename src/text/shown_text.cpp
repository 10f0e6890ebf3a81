/*
 * Makes server text harmless to show. make_safe replaces control bytes and two-byte C1 sequences
 * with "?" and turns CR LF into "\n" only where allowed. ShownLogLines keeps the program's own
 * multi-line messages. It converts each log line from code page 936 and picks shown_lines only
 * when the line's message is one of them.
 */
#include "text/shown_text.h"

namespace brindlecast {
namespace {

std::string make_safe(std::string_view utf8, bool keep_inner_line_ends) {
    std::string safe;
    safe.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool line_end = byte == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n';
        if (line_end && (keep_inner_line_ends || i + 2 == utf8.size())) {
            safe.push_back('\n');
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            safe.push_back('?');
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080..U+009F: some terminals take 0x9B as a one-byte ESC [.
            safe.push_back('?');
            // Skips the second byte as well, so the two-byte sequence C2 9B yields a single "?".
            ++i;
        } else {
            safe.push_back(static_cast<char>(byte));
        }
    }
    return safe;
}

}  // namespace

std::string shown_text(std::string_view utf8) { return make_safe(utf8, false); }

std::string shown_lines(std::string_view utf8) { return make_safe(utf8, true); }

void ShownLogLines::keep_line_breaks_in(std::string message) {
    own_multiline_messages_.push_back(std::move(message));
}

std::string ShownLogLines::shown(std::string_view line) {
    return own_multiline(line) ? shown_lines(codec_.to_utf8(line)) : shown_text(codec_.to_utf8(line));
}

bool ShownLogLines::own_multiline(std::string_view line) const {
    // The message starts right behind the stamp; the stamp holds no ": ".
    const std::size_t after_stamp = line.find(": ");
    // A line without ": " or with no registered messages is treated as server text.
    if (after_stamp == std::string_view::npos || own_multiline_messages_.empty()) return false;
    std::string_view message = line.substr(after_stamp + 2);
    // The final CR LF is dropped before the message is compared byte for byte with each registered
    // message.
    if (message.size() >= 2 && message.substr(message.size() - 2) == "\r\n") message.remove_suffix(2);
    for (const std::string& own : own_multiline_messages_) {
        if (message == own) return true;
    }
    return false;
}

}  // namespace brindlecast
