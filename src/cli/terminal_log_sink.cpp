#include "cli/terminal_log_sink.h"

namespace brindlecast {

bool is_progress_line(std::string_view line) {
    static const std::string kPrefix = cp936(": 已下载:");
    // Only right behind the stamp: a title or address may hold the same text.
    const std::size_t after_stamp = line.find(": ");
    return after_stamp != std::string_view::npos &&
           line.compare(after_stamp, kPrefix.size(), kPrefix) == 0;
}

TerminalLogSink::TerminalLogSink(std::FILE* out, ProgressDisplay display, StatusLine::Now now)
    : out_(out), display_(display), status_(out, std::move(now)) {}

TerminalLogSink::~TerminalLogSink() { finish_progress(); }

void TerminalLogSink::write_line(std::string_view line) {
    const bool is_progress = is_progress_line(line);
    if (is_progress && display_ == ProgressDisplay::hidden) return;
    // Lines end in CR LF in the log; a terminal or a file wants LF alone.
    // Titles and addresses come from servers: none of their bytes may
    // steer the terminal or start a line that looks like the log's own.
    std::string converted = shown_.shown(line);
    if (is_progress && display_ == ProgressDisplay::every_line) {
        // One line per block: leave them to the stream's buffer.
        std::fwrite(converted.data(), 1, converted.size(), out_);
        return;
    }
    if (is_progress) {
        if (!converted.empty() && converted.back() == '\n') converted.pop_back();
        status_.show(std::move(converted));
        return;
    }
    finish_progress();
    std::fwrite(converted.data(), 1, converted.size(), out_);
    std::fflush(out_);
}

void TerminalLogSink::keep_line_breaks_in(std::string message) {
    shown_.keep_line_breaks_in(std::move(message));
}

void TerminalLogSink::take_progress(const TransferProgress& progress) {
    if (display_ == ProgressDisplay::status_line) status_.set_progress(progress);
}

void TerminalLogSink::finish_progress() { status_.finish(); }

}  // namespace brindlecast
