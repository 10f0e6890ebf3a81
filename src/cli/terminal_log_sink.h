#pragma once
// The log on standard output: UTF-8 with "\n" line ends.

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/status_line.h"
#include "log/log_sink.h"
#include "text/shown_text.h"

namespace brindlecast {

/// How the "已下载:" lines of a download reach the output.
enum class ProgressDisplay {
    every_line,   ///< one line per block, as the log has them (a pipe, a file)
    status_line,  ///< one line drawn in place with sizes, speed and time left (a terminal)
    hidden,       ///< left out
};

/// Whether line (a whole log line, code page 936) is a download's "已下载:"
/// line: the text right behind the stamp, where a title cannot stand.
bool is_progress_line(std::string_view line);

class TerminalLogSink final : public LogSink {
public:
    /// now: the status line's clock, for tests; empty takes the steady clock.
    TerminalLogSink(std::FILE* out, ProgressDisplay display, StatusLine::Now now = {});
    ~TerminalLogSink() override;

    void write_line(std::string_view line) override;
    /// message (code page 936) is the program's own and may span several
    /// lines; a CR LF inside any other message came from a server and is
    /// shown as "??", never as a line of its own.
    void keep_line_breaks_in(std::string message);
    /// The numbers behind the next progress line; only the status line shows them.
    void take_progress(const TransferProgress& progress);
    /// Ends a pending in-place progress line on its last state, so other
    /// output starts on a fresh line.
    void finish_progress();

private:
    bool write_plain_progress(std::string_view line);

    std::FILE* out_;  // not owned
    ProgressDisplay display_;
    StatusLine status_;
    ShownLogLines shown_;
    std::string progress_line_;  // reused for every "已下载:" line
};

}  // namespace brindlecast
