#pragma once
// Server text on its way to a terminal: no byte of it may steer the terminal
// or forge a line of its own.

#include <string>
#include <string_view>

namespace brindlecast {

/// utf8 with every control character replaced by "?": the C0 controls (ESC
/// among them, and CR and LF), DEL and the C1 controls U+0080 to U+009F. Only
/// a CR LF that ends the text, the line end the log writes itself, is kept,
/// as "\n".
std::string terminal_safe(std::string_view utf8);

/// The same, except that every CR LF pair becomes "\n": for the program's own
/// texts of several lines, which hold no server text.
std::string terminal_safe_lines(std::string_view utf8);

}  // namespace brindlecast
