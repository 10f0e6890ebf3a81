/*
 * Measures and shortens UTF-8 for single terminal rows. characters_of splits the text at lead
 * bytes and decodes each code point; is_wide gives two columns to a fixed set of ranges and one to
 * everything else, combining marks included. display_columns adds up the widths, and shortened_to
 * keeps a head and a tail around "…", counting only whole characters.
 */
#include "cli/columns.h"

#include <vector>

namespace brindlecast {
namespace {

struct Character {
    std::string_view bytes;
    int columns = 1;
};

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::vector<Character> characters_of(std::string_view utf8) {
    std::vector<Character> characters;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte alone, so a stray continuation byte (0x80–0xBF)
        // counts as a one-column character of its own.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload bits: 0xE4 with length 3 uses 0x3F >> 2 = 0x0F,
        // giving 0x4.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // A sequence cut short at the end of the text stops at the last byte; substr shortens
        // bytes to match, so i never passes the end.
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        const std::string_view bytes = utf8.substr(i, length);
        characters.push_back({bytes, is_wide(code) ? 2 : 1});
        i += bytes.size();
    }
    return characters;
}

}  // namespace

int display_columns(std::string_view utf8) {
    int columns = 0;
    for (const Character& c : characters_of(utf8)) columns += c.columns;
    return columns;
}

std::string shortened_to(std::string_view utf8, int columns) {
    const std::vector<Character> characters = characters_of(utf8);
    int total = 0;
    for (const Character& c : characters) total += c.columns;
    if (total <= columns) return std::string(utf8);
    // A width of 1 gives "…" alone.
    if (columns < 1) return {};
    // The end says most of a file name (its number, its extension), so it
    // gets the larger half of what is left beside the "…".
    const int room = columns - 1;
    // For example, 10 columns leave room 9 beside the "…"; the tail may take up to 5, and the head
    // takes 9 minus what the tail used.
    const int tail_room = room - room / 2;
    std::size_t tail_start = characters.size();
    int tail = 0;
    while (tail_start > 0 && tail + characters[tail_start - 1].columns <= tail_room) {
        tail += characters[--tail_start].columns;
    }
    std::string head_part;
    int head = 0;
    // A wide character that would overflow is left out, so the result can be one column short of
    // the limit.
    for (std::size_t i = 0; i < tail_start && head + characters[i].columns <= room - tail; ++i) {
        head += characters[i].columns;
        head_part += characters[i].bytes;
    }
    std::string text = head_part + "…";
    for (std::size_t i = tail_start; i < characters.size(); ++i) text += characters[i].bytes;
    return text;
}

}  // namespace brindlecast
