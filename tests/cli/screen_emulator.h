#pragma once
// What a terminal shows after the bytes a program wrote to it: enough of a
// terminal to follow the status lines (carriage return, line feed, cursor
// up, erase to the end of the line or the screen), so that a test can look
// at the screen a user would see instead of at escape sequences.

#include <string>
#include <string_view>
#include <vector>

namespace brindlecast::testing {

class ScreenEmulator {
public:
    /// Takes more bytes, as the terminal receives them. "\n" starts the next
    /// line, as the terminal's usual output processing makes it.
    void feed(std::string_view bytes);
    /// The lines from the first ever written down to the last that holds
    /// anything, each without trailing blanks; no height limit, no scrolling.
    std::vector<std::string> lines() const;
    /// Escape sequences it did not know; a test expects none.
    const std::vector<std::string>& unknown() const { return unknown_; }

private:
    void put(std::string_view character);
    void escape(std::string_view sequence);

    std::vector<std::vector<std::string>> cells_;  // a character a cell, UTF-8
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    std::string pending_;  // an escape sequence or character not yet complete
    std::vector<std::string> unknown_;
};

}  // namespace brindlecast::testing
