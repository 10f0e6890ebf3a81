#include "net/block_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brindlecast {

// A callback's bytes are written with one system call: a block begun before
// it, topped up, and the whole blocks that lie in libcurl's buffer, which
// need no copy. Each block is then reported; only the rest waits for more.
bool BlockWriter::take(const char* data, std::size_t size) {
    const std::size_t block = buffer_.size();
    if (filled_ > 0) {
        const std::size_t piece = std::min(block - filled_, size);
        std::memcpy(buffer_.data() + filled_, data, piece);
        filled_ += piece;
        data += piece;
        size -= piece;
        if (filled_ < block) return true;
    }
    const std::size_t whole = size / block * block;
    if (filled_ == block || whole > 0) {
        const std::string_view begun(buffer_.data(), filled_);
        const std::string_view straight(data, whole);
        if (!part_.write_at(position_, begun, straight)) return false;
        const std::size_t blocks = (filled_ == block ? 1 : 0) + whole / block;
        for (std::size_t i = 0; i < blocks; ++i) {
            position_ += static_cast<std::int64_t>(block);
            tally_.block_written(static_cast<std::int64_t>(block));
        }
        filled_ = 0;
        data += whole;
        size -= whole;
    }
    std::memcpy(buffer_.data(), data, size);
    filled_ = size;
    return true;
}

bool BlockWriter::flush() {
    if (filled_ == 0) return true;
    if (!part_.write_at(position_, buffer_.data(), filled_)) return false;
    position_ += static_cast<std::int64_t>(filled_);
    tally_.block_written(static_cast<std::int64_t>(filled_));
    filled_ = 0;
    return true;
}

}  // namespace brindlecast
