#pragma once
// The progress line on a terminal: the log's own progress text, then the
// bytes received of the total, the speed and the time left, redrawn in place
// at most ten times a second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace brindlecast {

/// The numbers of one download block, as a ProgressRoutine gets them.
struct TransferProgress {
    std::int64_t total = 0;       ///< bytes of the whole file; 0 when unknown
    std::int64_t received = 0;    ///< bytes of it on disk so far
    std::int64_t elapsed_ms = 0;  ///< since this call's transfer started
    std::int64_t this_run = 0;    ///< bytes this call fetched (not those continued from disk)
};

/// bytes in KiB below 1 MiB, in MiB below 1 GiB, in GiB above, with one
/// decimal: "9.8 KiB", "20.0 MiB", "1.5 GiB"; negative counts as 0.
std::string format_size(std::int64_t bytes);

/// "M:SS" below an hour, "H:MM:SS" from one up to 100 hours; "--:--" for a
/// negative (unknown) count or anything longer.
std::string format_duration(std::int64_t seconds);

/// "<received> / <total>  <speed>/s  <time> left", the speed being this_run
/// over elapsed_ms; an unknown total shows "?" and an unknown time "--:--".
std::string format_status(const TransferProgress& progress);

class StatusLine {
public:
    /// Milliseconds on a clock that never goes back.
    using Now = std::function<std::int64_t()>;
    /// The shortest time between two draws.
    static constexpr std::int64_t kRedrawIntervalMs = 100;

    /// Draws on out, a terminal; now defaults to the steady clock.
    explicit StatusLine(std::FILE* out, Now now = {});
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    /// The numbers behind the next text shown.
    void set_progress(const TransferProgress& progress);
    /// Shows text (one terminal-safe UTF-8 line, no line end) and, once
    /// set_progress was called, the status after it. Drawn at once when the
    /// last draw is kRedrawIntervalMs old or there was none; held back otherwise.
    void show(std::string text);
    /// Draws a held-back state, so the line ends with the download's last
    /// state, then ends the line and forgets the numbers. Nothing when nothing
    /// was shown.
    void finish();

private:
    std::string compose() const;
    void draw(std::int64_t now);

    std::FILE* out_;  // not owned
    Now now_;
    std::string text_;
    std::optional<TransferProgress> progress_;
    std::optional<std::int64_t> last_draw_ms_;
    bool shown_ = false;   // a line is open on the terminal
    bool pending_ = false; // the latest state is not drawn yet
};

}  // namespace brindlecast
