#include "net/download_progress.h"

#include <string_view>

#include "log/activity_log.h"
#include "text/byte_count.h"
#include "text/cp936.h"
#include "text/format_number.h"

namespace brindlecast {
namespace {

// Without a length the share is meaningless; the count itself still tells the
// user that bytes are coming: "1.5 MB".
constexpr std::string_view kLogUnitNames[] = {" B", " KB", " MB", " GB"};
constexpr ByteUnits kLogUnits{.names = kLogUnitNames};

}  // namespace

std::string download_progress_message(std::int64_t total, std::int64_t received) {
    // Converted once: this runs for every block of every download.
    static const std::string kPrefix = cp936("已下载:");
    std::string message;
    message.reserve(kPrefix.size() + 24);
    message += kPrefix;
    if (total == 0) {
        message += format_byte_count(received, kLogUnits);
        return message;
    }
    const double share =
        static_cast<double>(received) * 10000.0 / static_cast<double>(total) / 100.0;
    message += format_number(round_half_away(share, 2));
    message += '%';
    return message;
}

void DownloadProgressLog::report(std::int64_t total, std::int64_t received) {
    // Without a length the count changes with every block: said the long way.
    if (total == 0) {
        append_log(log_, download_progress_message(total, received), clock_);
        return;
    }
    const long long second = clock_.epoch_second();
    if (second < 0 || second != stamp_second_) {
        stamp_ = make_log_line("", clock_.now());
        stamp_.resize(stamp_.size() - 2);  // the line's end comes after the message
        stamp_second_ = second;
    }
    const double share = round_half_away(
        static_cast<double>(received) * 10000.0 / static_cast<double>(total) / 100.0, 2);
    if (share != share_ || share_text_.empty()) {
        share_ = share;
        share_text_ = format_number(share) + '%';
    }
    static const std::string kPrefix = cp936("已下载:");
    line_.clear();
    line_ += stamp_;
    line_ += kPrefix;
    line_ += share_text_;
    line_ += "\r\n";
    log_.write_line(line_);
}

void report_download_progress(LogSink& log, std::int64_t total, std::int64_t received,
                              std::int64_t /*elapsed_ms*/, std::int64_t /*this_run*/,
                              const Clock& clock) {
    append_log(log, download_progress_message(total, received), clock);
}

}  // namespace brindlecast
