#pragma once
// The log on standard output: UTF-8 with "\n" line ends.

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/status_line.h"
#include "log/log_sink.h"
#include "text/cp936.h"

namespace brindlecast {

/// How the "已下载:" lines of a download reach the output.
enum class ProgressDisplay {
    every_line,   ///< one line per block, as the log has them (a pipe, a file)
    status_line,  ///< one line drawn in place with sizes, speed and time left (a terminal)
    hidden,       ///< left out
};

class TerminalLogSink final : public LogSink {
public:
    /// now: the status line's clock, for tests; empty takes the steady clock.
    TerminalLogSink(std::FILE* out, ProgressDisplay display, StatusLine::Now now = {});
    ~TerminalLogSink() override;

    void write_line(std::string_view line) override;
    /// The numbers behind the next progress line; only the status line shows them.
    void take_progress(const TransferProgress& progress);
    /// Ends a pending in-place progress line on its last state, so other
    /// output starts on a fresh line.
    void finish_progress();

private:
    std::FILE* out_;  // not owned
    ProgressDisplay display_;
    StatusLine status_;
    Cp936Codec codec_;
    std::string progress_prefix_;  // ": 已下载:" in code page 936
};

}  // namespace brindlecast
