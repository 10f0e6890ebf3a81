#pragma once
// The progress numbers of one download, which each written block of each of
// its tries is reported to: received of total, the time since the body
// began, and what this call fetched. Internal to the net layer.

#include <chrono>
#include <cstdint>
#include <optional>

#include "net/download.h"

namespace brindlecast {

class DownloadTally {
public:
    using SteadyClock = std::chrono::steady_clock;

    /// Reports to progress, which must outlive the tally; none: silent.
    explicit DownloadTally(const ProgressRoutine& progress) : progress_(progress) {}

    /// The caller asked for the bytes from offset on: a ranged answer's
    /// total counts from there.
    void ask_from(std::int64_t offset) { range_base_ = offset; }
    /// What the partial file held when the call began: this call's share
    /// counts from there.
    void call_began_with(std::int64_t held) { call_base_ = held; }
    /// The body starts over from its first byte.
    void restart();

    /// A try begins with held bytes in the partial file.
    void try_begins(std::int64_t held) { received_ = held; }
    /// The elapsed time counts from the first body's start, kept across tries.
    void body_began(SteadyClock::time_point at);
    /// The resource's size as the trusted answer gives it; 0: unknown.
    void answer_total(std::int64_t total) { total_ = total - range_base_; }

    /// A block of bytes was written: one progress call.
    void block_written(std::int64_t bytes);

private:
    const ProgressRoutine& progress_;
    // Subtracted from a ranged answer's total: the offset the caller asked
    // for, 0 once the body started over.
    std::int64_t range_base_ = 0;
    // Subtracted from the received count for this_run: what the partial file
    // held when the call began, 0 once the body started over.
    std::int64_t call_base_ = 0;
    std::int64_t received_ = 0;
    std::int64_t total_ = 0;
    std::optional<SteadyClock::time_point> started_;
};

}  // namespace brindlecast
