#pragma once
// The progress routine of a download: one "已下载:" log line per block.

#include <cstdint>
#include <string>

#include "log/log_sink.h"
#include "text/clock.h"

namespace brindlecast {

/// Logs "已下载:" + received/total as a percentage rounded to two places + "%";
/// when total is 0, the bytes received so far instead ("已下载:1.5 MB").
/// elapsed_ms and this_run play no part.
void report_download_progress(LogSink& log, std::int64_t total, std::int64_t received,
                              std::int64_t elapsed_ms, std::int64_t this_run,
                              const Clock& clock = system_clock());

/// The message of that line, without time stamp (CP936).
std::string download_progress_message(std::int64_t total, std::int64_t received);

/// report_download_progress for the thousands of lines of a download, at a
/// fraction of the cost: the time stamp is made once a second, the share's
/// text once it changes, and a line needs no new memory. The log gets the
/// same bytes.
class DownloadProgressLog {
public:
    DownloadProgressLog(LogSink& log, const Clock& clock) : log_(log), clock_(clock) {}
    void report(std::int64_t total, std::int64_t received);

private:
    LogSink& log_;
    const Clock& clock_;
    std::string line_;
    long long stamp_second_ = -1;
    std::string stamp_;  // "M/d hh:mm:ss: "
    double share_ = -1;
    std::string share_text_;  // "53.74%"
};

}  // namespace brindlecast
