#pragma once
// The output of a batch with several jobs on a terminal: one status line per
// running entry (its identifier, its current file, the bytes received of the
// total, the speed and the time left) at the bottom, redrawn together at
// most ten times a second; the entries' logs scroll above it. Progress lines
// show only there. Notices go to standard error, between the logs.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/ordered_output.h"
#include "cli/status_line.h"
#include "text/shown_text.h"

namespace brindlecast {

class StatusBoard final : public BatchScreen {
public:
    struct Size {
        int columns = 0;  ///< 0: unknown, rows are cut at the edge
        int rows = 0;     ///< 0: unknown, every running entry gets a row
    };
    using Measure = std::function<Size()>;
    /// The shortest time between two states drawn.
    static constexpr std::int64_t kRedrawIntervalMs = StatusLine::kRedrawIntervalMs;

    /// Draws on out, a terminal; notices go to err. now defaults to the steady
    /// clock, measure to the size of the terminal out is.
    StatusBoard(std::FILE* out, std::FILE* err, StatusLine::Now now = {}, Measure measure = {});
    StatusBoard(const StatusBoard&) = delete;
    StatusBoard& operator=(const StatusBoard&) = delete;

    /// message (code page 936) is the program's own and may span several lines.
    void keep_line_breaks_in(std::string message) { shown_.keep_line_breaks_in(std::move(message)); }

    void write_line(std::string_view line) override;
    void notify(std::string_view text, std::string_view caption, std::string_view detail) override;
    void take_progress(std::size_t entry, bool its_turn, const TransferProgress& progress) override;
    void entry_started(std::size_t entry, std::string_view label) override;
    void entry_downloading(std::size_t entry, std::string_view local_path) override;
    void entry_finished(std::size_t entry) override;
    /// Takes the board off the screen: the logs end where it stood.
    void finish() override;

private:
    struct Row {
        std::string label;  // terminal-safe UTF-8
        std::string file;
        std::optional<TransferProgress> progress;
    };
    std::vector<std::string> compose() const;
    std::string row_text(const Row& row, int columns) const;
    // Draws the latest state when the last one drawn is old enough, and
    // otherwise keeps it for a later call.
    void changed();
    // What takes the board off the screen, and what puts drawn_ back on it.
    std::string erased() const;
    std::string drawn() const;
    void put(const std::string& bytes);

    std::FILE* out_;  // not owned
    std::FILE* err_;  // not owned
    StatusLine::Now now_;
    Measure measure_;
    ShownLogLines shown_;
    std::map<std::size_t, Row> rows_;  // the running entries, in the batch's order
    std::vector<std::string> drawn_;   // the rows on the screen now, top to bottom
    std::optional<std::int64_t> last_draw_ms_;
    bool pending_ = false;  // the latest state is not drawn yet
};

}  // namespace brindlecast
