#pragma once
// A transfer's body on its way into the partial file: each callback's bytes
// written at their own place at once, with one system call, and reported in
// blocks of kDownloadBlockSize bytes, one progress call each; the last block
// of an answer may be shorter. Each transfer of a download has its own.
// Internal to the net layer.

#include <cstddef>
#include <cstdint>

#include "net/download_tally.h"
#include "net/partial_file.h"

namespace brindlecast {

class BlockWriter {
public:
    /// Bytes go to part; each block of them is reported to tally.
    BlockWriter(PartialFile& part, DownloadTally& tally) : part_(part), tally_(tally) {}

    /// The next byte taken belongs at position; nothing is left unreported.
    void start_at(std::int64_t position) {
        position_ = position;
        unreported_ = 0;
    }
    /// Writes body bytes, then reports each block they complete, before it
    /// returns. False (errno set) when they could not be written.
    bool take(const char* data, std::size_t size);
    /// Reports the bytes written since the last whole block, as a block of
    /// its own.
    void flush();

    /// One past the last byte written.
    std::int64_t written_end() const { return position_; }

private:
    PartialFile& part_;
    DownloadTally& tally_;
    std::int64_t position_ = 0;
    std::int64_t unreported_ = 0;
};

}  // namespace brindlecast
