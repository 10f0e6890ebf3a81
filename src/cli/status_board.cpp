#include "cli/status_board.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "cli/columns.h"
#include "cli/stderr_notifier.h"
#include "cli/terminal_log_sink.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

// Autowrap off while the rows are drawn: a row longer than the terminal is
// cut at the edge instead of wrapping, so each row is one line and the
// board knows how far up it starts.
constexpr std::string_view kRowsBegin = "\033[?7l";
constexpr std::string_view kRowsEnd = "\033[?7h";

std::int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StatusBoard::Size terminal_size(std::FILE* out) {
    winsize size{};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

}  // namespace

StatusBoard::StatusBoard(std::FILE* out, std::FILE* err, StatusLine::Now now, Measure measure)
    : out_(out), err_(err), now_(now ? std::move(now) : StatusLine::Now(steady_now_ms)),
      measure_(measure ? std::move(measure) : Measure([out] { return terminal_size(out); })) {}

void StatusBoard::write_line(std::string_view line) {
    // The board shows how downloads are going; their lines would only scroll it away.
    if (is_progress_line(line)) return;
    std::string bytes = erased() + shown_.shown(line);
    const std::int64_t now = now_();
    if (pending_ && (!last_draw_ms_ || now - *last_draw_ms_ >= kRedrawIntervalMs)) {
        drawn_ = compose();
        last_draw_ms_ = now;
        pending_ = false;
    }
    // The board comes back below the line as it was last drawn, unless it is
    // time for a new state anyway.
    put(bytes + drawn());
}

void StatusBoard::notify(std::string_view text, std::string_view caption, std::string_view detail) {
    put(erased());
    const std::string line = notice_line(text, caption, detail);
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    put(drawn());
}

void StatusBoard::take_progress(std::size_t entry, bool, const TransferProgress& progress) {
    const auto row = rows_.find(entry);
    if (row == rows_.end()) return;
    row->second.progress = progress;
    changed();
}

void StatusBoard::entry_started(std::size_t entry, std::string_view label) {
    rows_[entry].label = shown_text(label);
    changed();
}

void StatusBoard::entry_downloading(std::size_t entry, std::string_view local_path) {
    const auto row = rows_.find(entry);
    if (row == rows_.end()) return;
    const std::string_view name = local_path.substr(local_path.rfind('/') + 1);
    row->second.file = shown_text(cp936_to_utf8(name));
    row->second.progress.reset();
    changed();
}

void StatusBoard::entry_finished(std::size_t entry) {
    if (rows_.erase(entry) > 0) changed();
}

void StatusBoard::finish() {
    const std::string bytes = erased();
    drawn_.clear();
    pending_ = false;
    put(bytes);
}

void StatusBoard::changed() {
    pending_ = true;
    const std::int64_t now = now_();
    if (last_draw_ms_ && now - *last_draw_ms_ < kRedrawIntervalMs) return;
    std::string bytes = erased();
    drawn_ = compose();
    last_draw_ms_ = now;
    pending_ = false;
    put(bytes + drawn());
}

std::vector<std::string> StatusBoard::compose() const {
    const Size size = measure_();
    // The board never fills the terminal: a row scrolled off the top could
    // not be reached to draw over it.
    std::size_t room = size.rows > 1 ? static_cast<std::size_t>(size.rows - 1) : rows_.size();
    const bool cut = rows_.size() > room;
    if (cut) room = room > 1 ? room - 1 : 0;
    std::vector<std::string> texts;
    for (const auto& [entry, row] : rows_) {
        if (texts.size() == room) break;
        texts.push_back(row_text(row, size.columns));
    }
    if (cut) texts.push_back("... " + std::to_string(rows_.size() - texts.size()) + " more running");
    return texts;
}

std::string StatusBoard::row_text(const Row& row, int columns) const {
    const std::string status = row.progress ? "  " + format_status(*row.progress) : std::string();
    std::string label = row.label;
    std::string file = row.file.empty() ? std::string() : "  " + row.file;
    // On a terminal too narrow for the numbers themselves, the edge cuts the row.
    constexpr int kNarrowest = 12;
    const int room = columns - display_columns(status);
    if (columns > 0 && room >= kNarrowest && display_columns(label) + display_columns(file) > room) {
        // The numbers stay whole; the identifier and the file name share
        // what is left, the identifier at least half of it.
        const int label_room =
            std::min(display_columns(label), std::max(room / 2, room - display_columns(file)));
        label = shortened_to(label, label_room);
        const int file_room = room - display_columns(label) - 2;
        file = row.file.empty() || file_room < 1 ? std::string() : "  " + shortened_to(row.file, file_room);
    }
    return label + file + status;
}

std::string StatusBoard::erased() const {
    // From just below the board: up to its first row, and clear to the end.
    if (drawn_.empty()) return {};
    return "\r\033[" + std::to_string(drawn_.size()) + "A\033[J";
}

std::string StatusBoard::drawn() const {
    if (drawn_.empty()) return {};
    std::string bytes(kRowsBegin);
    for (const std::string& text : drawn_) bytes += "\r\033[K" + text + "\n";
    bytes += kRowsEnd;
    return bytes;
}

void StatusBoard::put(const std::string& bytes) {
    if (bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    std::fflush(out_);
}

}  // namespace brindlecast
