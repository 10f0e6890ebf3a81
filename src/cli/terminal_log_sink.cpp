#include "cli/terminal_log_sink.h"

#include <algorithm>

namespace brindlecast {

namespace {

const std::string& progress_prefix() {
    static const std::string kPrefix = cp936(": 已下载:");
    return kPrefix;
}

// Printable ASCII: the same bytes in code page 936 and in UTF-8, and none
// that could steer a terminal.
bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

bool is_progress_line(std::string_view line) {
    const std::string& kPrefix = progress_prefix();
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
    // One line per block: leave them to the stream's buffer.
    if (is_progress && display_ == ProgressDisplay::every_line && write_plain_progress(line)) return;
    std::string converted = shown_.shown(line);
    if (is_progress && display_ == ProgressDisplay::every_line) {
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

// A progress line is its stamp, the prefix and a share, all but the prefix
// plain ASCII: shown as the general way shows it, with the prefix's UTF-8
// form put in once, and no conversion for each of the thousands of lines.
bool TerminalLogSink::write_plain_progress(std::string_view line) {
    static const std::string kShownPrefix = ": 已下载:";  // this source is UTF-8
    const std::size_t after_stamp = line.find(": ");
    const std::size_t rest = after_stamp + progress_prefix().size();
    if (line.size() < rest + 2 || line.substr(line.size() - 2) != "\r\n") return false;
    const std::string_view stamp = line.substr(0, after_stamp);
    const std::string_view share = line.substr(rest, line.size() - 2 - rest);
    if (!printable_ascii(stamp) || !printable_ascii(share)) return false;
    progress_line_.clear();
    progress_line_ += stamp;
    progress_line_ += kShownPrefix;
    progress_line_ += share;
    progress_line_ += '\n';
    std::fwrite(progress_line_.data(), 1, progress_line_.size(), out_);
    return true;
}

void TerminalLogSink::keep_line_breaks_in(std::string message) {
    shown_.keep_line_breaks_in(std::move(message));
}

void TerminalLogSink::take_progress(const TransferProgress& progress) {
    if (display_ == ProgressDisplay::status_line) status_.set_progress(progress);
}

void TerminalLogSink::finish_progress() { status_.finish(); }

}  // namespace brindlecast
