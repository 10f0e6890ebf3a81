/*
 * Keeps the counts behind each progress call: restart zeroes the range and call bases so totals
 * count from byte 0, and each written block adds to received and reports it when a routine is set.
 */
#include "net/download_tally.h"

namespace brindlecast {

void DownloadTally::restart() {
    range_base_ = 0;
    call_base_ = 0;
    received_ = 0;
}

void DownloadTally::body_began(SteadyClock::time_point at) {
    if (!started_) started_ = at;
}

void DownloadTally::block_written(std::int64_t bytes) {
    received_ += bytes;
    if (!progress_) return;
    // One clock reading per block: this runs for every 10 KB.
    const SteadyClock::time_point now = SteadyClock::now();
    const SteadyClock::time_point start = started_ ? *started_ : now;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    // Reports never carry 0 ms elapsed; a block inside the first millisecond reads as 10.
    if (elapsed == 0) elapsed = 10;
    progress_(total_, received_, elapsed, received_ - call_base_);
}

}  // namespace brindlecast
