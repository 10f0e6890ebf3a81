#pragma once
// Resumable download of one address into a local file, in blocks of 10,240
// bytes with a progress call after each block.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "log/log_sink.h"
#include "log/notifier.h"
#include "net/net_settings.h"
#include "text/clock.h"

namespace brindlecast {

/// Called after each written block with (total, received, elapsed_ms, this_run).
/// Counts are 64-bit, so files above 2 GiB report sane numbers.
using ProgressRoutine = std::function<void(std::int64_t total, std::int64_t received,
                                           std::int64_t elapsed_ms, std::int64_t this_run)>;

struct DownloadSettings {
    Notifier* notifier = nullptr;  ///< message boxes, caption "信息："; none: silent
    NetSettings net;               ///< trust, stop and the transfer bounds (retries among them)
    LogSink* log = nullptr;        ///< where each retry is logged; none: not logged
    const Clock* clock = &system_clock();
    /// Continue a partial file an earlier run left; false starts over.
    bool continue_partial = true;
};

/// Bytes per block: each block is written and reported before the next is read.
inline constexpr std::size_t kDownloadBlockSize = 10240;

/// Fetches address (CP936, encoded for the wire here) into local_path (CP936);
/// 0 when the whole resource arrived and was stored, -1 after a notice
/// otherwise (none when stop was asked for). Only a 200, or a 206 whose
/// Content-Range is the rest of the resource from the byte asked for, is
/// stored; the target is replaced only on success, so a failure leaves an
/// earlier file untouched.
///
/// The body grows in "<target>.part" (locked: a second process writing the
/// same target fails at once and touches nothing), its validators in
/// "<target>.part.meta". A cut, a stall, a refused or reset connection or a
/// passing server error is tried again up to net.limits.retries times in a
/// row (a try that brought at least 64 KiB, or the rest of the file, starts
/// the count afresh), continuing behind the bytes already received when the
/// server proves it is the same resource; a resource that changed starts
/// over, and that uses up a retry for good. Each retry logs
/// "下载中断,正在重试(k/N)". What a failed
/// or stopped download received stays for the next run, which continues it
/// when resume is asked for with offset 0 and the address is the same.
///
/// resume with offset > 0 asks for the bytes from offset on and keeps the
/// target's first offset bytes in front of them; a server that ignores the
/// range restarts the file from its first byte.
int download_with_progress(std::string_view address, std::string_view local_path,
                           const ProgressRoutine& progress, std::int64_t offset, bool resume,
                           const DownloadSettings& settings);

/// The request's fixed header lines, plus "\r\nRange:bytes=<offset>-" in resume mode.
std::string download_header_block(bool resume, std::int64_t offset);

/// "Agent" followed by the uptime in milliseconds taken as a signed 32-bit number.
std::string download_agent_text(std::int64_t uptime_ms);

}  // namespace brindlecast
