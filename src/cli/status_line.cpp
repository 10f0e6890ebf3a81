#include "cli/status_line.h"

#include <cmath>
#include <string_view>

#include "text/byte_count.h"

namespace brindlecast {
namespace {

// Binary units from KiB on, one decimal always, the unit chosen by the figure
// as shown: a byte short of 1 MiB reads "1.0 MiB", not "1024.0 KiB".
constexpr std::string_view kTerminalUnitNames[] = {" KiB", " MiB", " GiB"};
constexpr ByteUnits kTerminalUnits{.names = kTerminalUnitNames,
                                   .first_power = 1,
                                   .fixed_decimal = true,
                                   .unit_by_written_figure = true};

std::string two_digits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string format_size(std::int64_t bytes) { return format_byte_count(bytes, kTerminalUnits); }

std::string format_duration(std::int64_t seconds) {
    // Beyond that the figure says nothing a user can act on.
    constexpr std::int64_t kLongest = 100 * 3600;
    if (seconds < 0 || seconds >= kLongest) return "--:--";
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::string tail = two_digits(seconds % 60);
    if (hours == 0) return std::to_string(minutes) + ":" + tail;
    return std::to_string(hours) + ":" + two_digits(minutes) + ":" + tail;
}

std::string format_status(const TransferProgress& progress) {
    const bool timed = progress.elapsed_ms > 0 && progress.this_run > 0;
    const double bytes_per_second =
        timed ? static_cast<double>(progress.this_run) * 1000.0 /
                    static_cast<double>(progress.elapsed_ms)
              : 0.0;
    std::int64_t seconds_left = -1;
    if (progress.total > 0 && progress.received >= progress.total) {
        seconds_left = 0;
    } else if (progress.total > 0 && timed) {
        // In double: bytes times milliseconds overflows 64 bits for large files.
        const double left = std::ceil(static_cast<double>(progress.total - progress.received) /
                                      bytes_per_second);
        seconds_left = left < 1e9 ? static_cast<std::int64_t>(left) : -1;
    }
    std::string status = format_size(progress.received) + " / ";
    status += progress.total > 0 ? format_size(progress.total) : std::string("?");
    status += "  " + format_size(static_cast<std::int64_t>(std::llround(bytes_per_second))) + "/s";
    status += "  " + format_duration(seconds_left) + " left";
    return status;
}

StatusLine::StatusLine(std::FILE* out, Now now)
    : out_(out), now_(now ? std::move(now) : Now(steady_now_ms)) {}

void StatusLine::set_progress(const TransferProgress& progress) { progress_ = progress; }

void StatusLine::show(std::string text) {
    text_ = std::move(text);
    pending_ = true;
    const std::int64_t now = now_();
    if (last_draw_ms_ && now - *last_draw_ms_ < kRedrawIntervalMs) return;
    draw(now);
}

void StatusLine::finish() {
    if (pending_) draw(now_());
    if (shown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    shown_ = false;
    progress_.reset();
}

std::string StatusLine::compose() const {
    if (!progress_) return text_;
    return text_ + "  " + format_status(*progress_);
}

void StatusLine::draw(std::int64_t now) {
    // Autowrap off while drawing: on a narrow terminal the line is cut at the
    // edge instead of wrapping, which would leave one stale row per redraw.
    const std::string line = "\r\033[K\033[?7l" + compose() + "\033[?7h";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    last_draw_ms_ = now;
    shown_ = true;
    pending_ = false;
}

}  // namespace brindlecast
