#pragma once
// Server text on its way to a terminal: no byte of it may steer the terminal.

#include <string>
#include <string_view>

namespace brindlecast {

/// utf8 with every control character replaced by "?": the C0 controls (ESC
/// among them), DEL and the C1 controls U+0080 to U+009F. A CR LF pair, the
/// line end the log writes itself, becomes "\n"; a lone CR or LF is a
/// control like any other.
std::string terminal_safe(std::string_view utf8);

}  // namespace brindlecast
