#pragma once
// A file descriptor with one owner, and the reads and writes on it that try
// again when a signal interrupts them. Internal to the net layer.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace brindlecast {

/// Closes the descriptor unless released; keeps errno as the failure left it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

/// Writes all size bytes at position, leaving the descriptor's own position
/// where it was; false (errno set) on failure.
bool write_all_at(int fd, const char* data, std::size_t size, std::int64_t position);

/// Writes first and then second, both whole, at position with one system
/// call where it can; false (errno set) on failure.
bool write_all_at(int fd, std::string_view first, std::string_view second, std::int64_t position);

/// Reads up to size bytes: the count read, 0 at the end, -1 (errno set) on failure.
ssize_t read_some(int fd, char* data, std::size_t size);

}  // namespace brindlecast
