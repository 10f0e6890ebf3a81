/*
 * Replays terminal output into a grid of UTF-8 cells so that tests can compare the visible text.
 * feed buffers bytes in pending_ until it holds a whole CSI sequence or character. It moves the
 * cursor itself for CR and LF, passes characters to put and sequences to escape, and records
 * anything else in unknown_. lines reads the grid back.
 */
#include "screen_emulator.h"

namespace brindlecast::testing {
namespace {

// The lead byte alone sets the length: 0xE6 gives 3 and 0xC3 gives 2.
std::size_t utf8_length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

void ScreenEmulator::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        pending_ += byte;
        const auto lead = static_cast<unsigned char>(pending_[0]);
        if (lead == 0x1B) {
            // ESC [ parameters final-byte; the final byte is 0x40..0x7E.
            if (pending_.size() < 2) continue;
            if (pending_[1] != '[') {
                unknown_.push_back(pending_);
                pending_.clear();
                continue;
            }
            const auto last = static_cast<unsigned char>(pending_.back());
            // Parameter bytes such as '?' and digits lie below 0x40, so "\033[?7l" waits for its
            // 'l'.
            if (pending_.size() < 3 || last < 0x40 || last > 0x7E) continue;
            escape(pending_);
        } else if (lead == '\r') {
            column_ = 0;
        } else if (lead == '\n') {
            ++row_;
            column_ = 0;
        } else if (lead < 0x20) {
            unknown_.push_back(pending_);
        } else {
            // A character is put only once all its bytes have arrived, so each cell holds a whole
            // character.
            if (pending_.size() < utf8_length(lead)) continue;
            put(pending_);
        }
        pending_.clear();
    }
}

void ScreenEmulator::put(std::string_view character) {
    if (cells_.size() <= row_) cells_.resize(row_ + 1);
    std::vector<std::string>& line = cells_[row_];
    if (line.size() <= column_) line.resize(column_ + 1, " ");
    line[column_++] = std::string(character);
}

void ScreenEmulator::escape(std::string_view sequence) {
    const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    const char command = sequence.back();
    if (command == 'A') {
        const std::size_t up = parameters.empty() ? 1 : std::stoul(std::string(parameters));
        // Cursor up stops at the top: on row 1, "\033[3A" lands on row 0 instead of wrapping the
        // unsigned row.
        row_ = up > row_ ? 0 : row_ - up;
    } else if (command == 'K' && parameters.empty()) {
        if (row_ < cells_.size() && cells_[row_].size() > column_) cells_[row_].resize(column_);
    } else if (command == 'J' && parameters.empty()) {
        if (row_ < cells_.size()) {
            if (cells_[row_].size() > column_) cells_[row_].resize(column_);
            cells_.resize(row_ + 1);
        }
    } else if ((command == 'l' || command == 'h') && parameters == "?7") {
        // Autowrap: the lines a test writes fit the terminal either way.
    } else {
        unknown_.emplace_back(sequence);
    }
}

std::vector<std::string> ScreenEmulator::lines() const {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : cells_) {
        std::string text;
        for (const std::string& cell : row) text += cell;
        // For an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, which
        // empties it.
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back(std::move(text));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace brindlecast::testing
