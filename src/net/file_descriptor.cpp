/*
 * Wraps raw POSIX descriptor calls: Descriptor closes on destruction without disturbing errno, the
 * write_all_at overloads loop positional writes until every byte lands, and read_some repeats a
 * read cut short by a signal.
 */
#include "net/file_descriptor.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brindlecast {

Descriptor::~Descriptor() {
    if (fd_ < 0) return;
    // Saved and restored so a caller reading errno after a failed call still sees that failure,
    // not what close left.
    const int error = errno;
    ::close(fd_);
    errno = error;
}

bool write_all_at(int fd, const char* data, std::size_t size, std::int64_t position) {
    while (size > 0) {
        // pwrite may write fewer bytes than asked; the loop advances data, size and position by
        // what it did write.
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

bool write_all_at(int fd, std::string_view first, std::string_view second, std::int64_t position) {
    // Both views go out in one pwritev while each still has bytes; once either is empty the plain
    // overload finishes the other.
    while (!first.empty() && !second.empty()) {
        iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
        const ssize_t written = ::pwritev(fd, pieces, 2, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        position += written;
        auto done = static_cast<std::size_t>(written);
        // A short write may end inside first or reach into second: with 10 and 20 bytes, 14
        // written takes all of first and 4 of second.
        const std::size_t from_first = std::min(done, first.size());
        first.remove_prefix(from_first);
        second.remove_prefix(done - from_first);
    }
    // What is left lies in one of the two.
    const std::string_view rest = first.empty() ? second : first;
    return write_all_at(fd, rest.data(), rest.size(), position);
}

ssize_t read_some(int fd, char* data, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, data, size);
        // Gives back a count, 0 at the end, or -1 for any error other than EINTR.
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace brindlecast
