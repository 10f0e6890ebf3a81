#pragma once
// A transfer's body on its way into the partial file: cut into blocks of up
// to kDownloadBlockSize bytes, each written at its own place in the file and
// then reported. Each transfer of a download has its own. Internal to the
// net layer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/download_tally.h"
#include "net/partial_file.h"

namespace brindlecast {

class BlockWriter {
public:
    /// Blocks gather in buffer (kDownloadBlockSize bytes, borrowed) and go to
    /// part; each written block is reported to tally.
    BlockWriter(PartialFile& part, std::span<char> buffer, DownloadTally& tally)
        : part_(part), buffer_(buffer), tally_(tally) {}

    /// The next byte taken belongs at position; what the buffer held is dropped.
    void start_at(std::int64_t position) {
        position_ = position;
        filled_ = 0;
    }
    /// Takes body bytes; full blocks are written and then reported, each,
    /// before the call returns. False (errno set) when they could not be written.
    bool take(const char* data, std::size_t size);
    /// Writes and reports what the buffer holds; false (errno set) when it could not.
    bool flush();

    /// One past the last byte written.
    std::int64_t written_end() const { return position_; }
    /// One past the last byte taken, written or still in the buffer.
    std::int64_t taken_end() const { return position_ + static_cast<std::int64_t>(filled_); }

private:

    PartialFile& part_;
    std::span<char> buffer_;
    DownloadTally& tally_;
    std::int64_t position_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace brindlecast
