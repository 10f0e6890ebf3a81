#include "net/block_writer.h"

#include "net/download.h"

namespace brindlecast {

// The bytes lie in libcurl's buffer already: written from there, with no
// copy and one system call for all of them, and only then reported.
bool BlockWriter::take(const char* data, std::size_t size) {
    if (size == 0) return true;
    if (!part_.write_at(position_, data, size)) return false;
    position_ += static_cast<std::int64_t>(size);
    unreported_ += static_cast<std::int64_t>(size);
    constexpr auto kBlock = static_cast<std::int64_t>(kDownloadBlockSize);
    for (; unreported_ >= kBlock; unreported_ -= kBlock) tally_.block_written(kBlock);
    return true;
}

void BlockWriter::flush() {
    if (unreported_ > 0) tally_.block_written(unreported_);
    unreported_ = 0;
}

}  // namespace brindlecast
