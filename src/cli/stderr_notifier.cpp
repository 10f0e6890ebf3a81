/*
 * Turns a notice's caption, text and optional detail from code page 936 into one terminal-safe
 * UTF-8 line on standard error, first ending any pending progress line and flushing standard
 * output so the notice stands apart.
 */
#include "cli/stderr_notifier.h"

#include <string>

#include "cli/terminal_log_sink.h"
#include "text/cp936.h"
#include "text/shown_text.h"

namespace brindlecast {

std::string notice_line(std::string_view text, std::string_view caption, std::string_view detail) {
    std::string line = cp936_to_utf8(caption) + cp936_to_utf8(text);
    if (!detail.empty()) line += " (" + cp936_to_utf8(detail) + ")";
    return shown_text(line) + "\n";
}

void StderrNotifier::notify(std::string_view text, std::string_view caption,
                            std::string_view detail) {
    if (log_ != nullptr) log_->finish_progress();
    // Log lines still buffered on standard output go out before the notice.
    std::fflush(stdout);
    const std::string line = notice_line(text, caption, detail);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brindlecast
