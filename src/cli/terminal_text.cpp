/*
 * Copies UTF-8 text byte by byte so that no byte of it can act on a terminal. Control bytes and
 * two-byte C1 sequences become "?", and a CR LF pair becomes "\n", either only at the very end or
 * everywhere, as the two public entry points choose.
 */
#include "cli/terminal_text.h"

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
            ++i;
        } else {
            safe.push_back(static_cast<char>(byte));
        }
    }
    return safe;
}

}  // namespace

std::string terminal_safe(std::string_view utf8) { return make_safe(utf8, false); }

std::string terminal_safe_lines(std::string_view utf8) { return make_safe(utf8, true); }

}  // namespace brindlecast
