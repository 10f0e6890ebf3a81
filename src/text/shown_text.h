#pragma once
// Text from servers on its way to the user, on a terminal or in the window's
// log box: no byte of it may steer a terminal or break a line of its own, so
// that a title can never forge a line that looks like the log's.

#include <string>
#include <string_view>
#include <vector>

#include "text/cp936.h"

namespace brindlecast {

/// utf8 with every control character replaced by "?": the C0 controls (ESC
/// among them, and CR and LF), DEL and the C1 controls U+0080 to U+009F. Only
/// a CR LF that ends the text, the line end the log writes itself, is kept,
/// as "\n".
std::string shown_text(std::string_view utf8);

/// The same, except that every CR LF pair becomes "\n": for the program's own
/// texts of several lines, which hold no server text.
std::string shown_lines(std::string_view utf8);

/// Log lines as both fronts show them: UTF-8 with "\n" line ends, in which a
/// message breaks a line only where it is one of the program's own messages
/// of several lines.
class ShownLogLines {
public:
    /// message (code page 936) is the program's own and may span several
    /// lines; a CR LF inside any other message came from a server and is
    /// shown as "??", never as a line of its own.
    void keep_line_breaks_in(std::string message);

    /// One whole log line ("stamp: message\r\n", code page 936) as shown.
    std::string shown(std::string_view line);

private:
    bool own_multiline(std::string_view line) const;

    Cp936Codec codec_;  // one codec for the thousands of progress lines of a download
    std::vector<std::string> own_multiline_messages_;
};

}  // namespace brindlecast
