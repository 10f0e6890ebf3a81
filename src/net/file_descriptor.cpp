#include "net/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace brindlecast {

Descriptor::~Descriptor() {
    if (fd_ < 0) return;
    const int error = errno;
    ::close(fd_);
    errno = error;
}

bool write_all_at(int fd, const char* data, std::size_t size, std::int64_t position) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        position += written;
    }
    return true;
}

ssize_t read_some(int fd, char* data, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace brindlecast
