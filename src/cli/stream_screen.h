#pragma once
// The output of a batch as one stream, entry after entry: the log on
// standard output in its display, notices on standard error. On a terminal
// with one job, the download's progress line is drawn in place.

#include <cstdio>
#include <string>

#include "cli/ordered_output.h"
#include "cli/stderr_notifier.h"
#include "cli/terminal_log_sink.h"

namespace brindlecast {

class StreamScreen final : public BatchScreen {
public:
    /// now: the progress line's clock, for tests; empty takes the steady clock.
    StreamScreen(std::FILE* out, ProgressDisplay display, StatusLine::Now now = {});

    /// message (code page 936) is the program's own and may span several lines.
    void keep_line_breaks_in(std::string message) { log_.keep_line_breaks_in(std::move(message)); }

    void write_line(std::string_view line) override { log_.write_line(line); }
    void notify(std::string_view text, std::string_view caption, std::string_view detail) override {
        notifier_.notify(text, caption, detail);
    }
    void take_progress(std::size_t entry, bool its_turn, const TransferProgress& progress) override;
    void entry_started(std::size_t, std::string_view) override {}
    void entry_downloading(std::size_t, std::string_view) override {}
    void entry_finished(std::size_t) override {}
    void finish() override { log_.finish_progress(); }

private:
    TerminalLogSink log_;
    StderrNotifier notifier_;
};

}  // namespace brindlecast
