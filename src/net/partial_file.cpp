#include "net/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

namespace brindlecast {
namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kSidecarSuffix = ".part.meta";
constexpr std::string_view kSidecarHeading = "brindlecast partial file 1";

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string read_small_file(const std::string& path) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    char chunk[4096];
    while (content.size() < 64 * 1024) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

// "<name>.partXXXXXXXX" with eight hex digits: what earlier versions left
// behind when a run was killed.
bool is_old_partial_of(std::string_view entry, std::string_view name) {
    constexpr std::size_t kDigits = 8;
    if (entry.size() != name.size() + kPartSuffix.size() + kDigits) return false;
    if (entry.substr(0, name.size()) != name) return false;
    if (entry.substr(name.size(), kPartSuffix.size()) != kPartSuffix) return false;
    for (const char c : entry.substr(name.size() + kPartSuffix.size())) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

void remove_old_partials(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> old;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_old_partial_of(entry->d_name, name)) old.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    const std::string prefix = slash == std::string::npos ? std::string() : folder;
    for (const std::string& entry : old) ::unlink((prefix + entry).c_str());
}

}  // namespace

PartialFile::~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
}

PartialFile::OpenResult PartialFile::open(const std::string& target) {
    target_ = target;
    path_ = target + std::string(kPartSuffix);
    sidecar_ = target + std::string(kSidecarSuffix);
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return OpenResult::failed;
    // The lock lives with the descriptor: a killed process drops it at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? OpenResult::busy : OpenResult::failed;
    }
    // Writes go to the end: only this descriptor writes, and restart()
    // brings the position back to the start with the emptied file.
    if (::lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return OpenResult::failed;
    }
    fd_ = fd;
    return OpenResult::opened;
}

PartialValidators PartialFile::stored_validators() const {
    PartialValidators validators;
    const std::string content = read_small_file(sidecar_);
    std::string_view rest = content;
    bool headed = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!headed) {
            if (line != kSidecarHeading) return {};
            headed = true;
            continue;
        }
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, blank);
        const std::string_view value = line.substr(blank + 1);
        if (key == "address") {
            validators.address = std::string(value);
        } else if (key == "total") {
            std::int64_t total = -1;
            const auto [end_of_number, error] =
                std::from_chars(value.data(), value.data() + value.size(), total);
            if (error != std::errc() || end_of_number != value.data() + value.size()) return {};
            validators.total = total;
        } else if (key == "etag") {
            validators.etag = std::string(value);
        } else if (key == "last-modified") {
            validators.last_modified = std::string(value);
        }
    }
    return validators;
}

bool PartialFile::store_validators(const PartialValidators& validators) {
    // Header values and encoded addresses hold no line breaks; a value that
    // did would end its line early and fail the comparison, never match wrongly.
    std::string content(kSidecarHeading);
    content += "\naddress " + validators.address;
    content += "\ntotal " + std::to_string(validators.total);
    content += "\netag " + validators.etag;
    content += "\nlast-modified " + validators.last_modified + "\n";
    const int fd = ::open(sidecar_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = write_all(fd, content.data(), content.size());
    return ::close(fd) == 0 && written;
}

std::int64_t PartialFile::size() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) return 0;
    return static_cast<std::int64_t>(status.st_size);
}

bool PartialFile::restart() {
    ::unlink(sidecar_.c_str());
    // Only a file that holds something is truncated: ext4 takes a truncation
    // to zero as the start of a rewrite and flushes the whole new body to
    // disk when the file is closed, which costs a download a third of its speed.
    if (size() > 0 && ::ftruncate(fd_, 0) != 0) return false;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool PartialFile::append(const char* data, std::size_t size) { return write_all(fd_, data, size); }

bool PartialFile::commit() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
    ::unlink(sidecar_.c_str());
    remove_old_partials(target_);
    // The descriptor, and with it the lock, goes last, so that no other
    // process takes a partial file of this name in between.
    ::close(fd_);
    fd_ = -1;
    return true;
}

void PartialFile::remove() {
    ::unlink(sidecar_.c_str());
    ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace brindlecast
