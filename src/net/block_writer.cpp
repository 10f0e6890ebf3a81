#include "net/block_writer.h"

#include <algorithm>
#include <cstring>

namespace brindlecast {

bool BlockWriter::take(const char* data, std::size_t size) {
    const std::size_t block = buffer_.size();
    while (size > 0) {
        if (filled_ == 0 && size >= block) {
            // A whole block already lies in libcurl's buffer: no need to copy it.
            if (!write_block(data, block)) return false;
            data += block;
            size -= block;
            continue;
        }
        const std::size_t piece = std::min(block - filled_, size);
        std::memcpy(buffer_.data() + filled_, data, piece);
        filled_ += piece;
        data += piece;
        size -= piece;
        if (filled_ == block) {
            filled_ = 0;
            if (!write_block(buffer_.data(), block)) return false;
        }
    }
    return true;
}

bool BlockWriter::flush() {
    if (filled_ > 0 && !write_block(buffer_.data(), filled_)) return false;
    filled_ = 0;
    return true;
}

bool BlockWriter::write_block(const char* data, std::size_t size) {
    if (!part_.write_at(position_, data, size)) return false;
    position_ += static_cast<std::int64_t>(size);
    tally_.block_written(static_cast<std::int64_t>(size));
    return true;
}

}  // namespace brindlecast
