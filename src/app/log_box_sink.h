#pragma once
// The activity log's sink in the window: the Log box.

#include <string>
#include <string_view>

#include "log/log_sink.h"
#include "text/shown_text.h"

class QPlainTextEdit;

namespace brindlecast {

class LogBoxSink final : public LogSink {
public:
    explicit LogBoxSink(QPlainTextEdit& box);

    /// Appends line as ShownLogLines shows it (see append_shown): only the
    /// line's own end, and those of a message named to keep_line_breaks_in,
    /// start a new line in the box.
    void write_line(std::string_view line) override;
    /// message (code page 936) is the program's own and may span several lines.
    void keep_line_breaks_in(std::string message);
    /// Appends lines already shown (UTF-8, "\n" line ends) after whatever the
    /// box holds (typed text included), moves the caret there and scrolls it
    /// into view; the insertion cannot be undone.
    void append_shown(std::string_view utf8);

private:
    QPlainTextEdit& box_;
    ShownLogLines shown_;
};

}  // namespace brindlecast
