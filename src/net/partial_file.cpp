#include "net/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "net/file_descriptor.h"

namespace brindlecast {
namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kSidecarSuffix = ".part.meta";
// A new sidecar is written as "<sidecar>-<8 hex digits>" and renamed into
// place; short, since the names of long titles leave little room below 255
// bytes.
constexpr std::string_view kSidecarTempMark = "-";
constexpr std::size_t kSidecarTempDigits = 8;
// Another process replacing the partial file again and again gets this many
// chances before the download gives up.
constexpr int kOpenAttempts = 3;
// No link is followed; a FIFO or device in the way neither blocks the open
// nor becomes the controlling terminal.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A plain file with one name: what a partial file or sidecar may be.
bool is_plain(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_nlink == 1; }

enum class Standing { absent, plain, other, unknown };

// What has this name in the folder, the name itself looked at, not what a
// link points to; unknown leaves errno set.
Standing standing_of(int dir_fd, const std::string& name) {
    struct stat status {};
    if (::fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Standing::absent : Standing::unknown;
    }
    return is_plain(status) ? Standing::plain : Standing::other;
}

bool hex_digits(std::string_view text, std::size_t count) {
    if (text.size() != count) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// What killed runs left beside a target: "<name>.partXXXXXXXX" of earlier
// versions, and sidecars that were never renamed into place.
bool is_leftover_of(std::string_view entry, const std::string& name) {
    if (entry.substr(0, name.size()) != name) return false;
    entry.remove_prefix(name.size());
    if (entry.substr(0, kSidecarSuffix.size()) == kSidecarSuffix) {
        entry.remove_prefix(kSidecarSuffix.size());
        return entry.substr(0, kSidecarTempMark.size()) == kSidecarTempMark &&
               hex_digits(entry.substr(kSidecarTempMark.size()), kSidecarTempDigits);
    }
    return entry.substr(0, kPartSuffix.size()) == kPartSuffix &&
           hex_digits(entry.substr(kPartSuffix.size()), 8);
}

void remove_leftovers(int dir_fd, const std::string& name) {
    const int listing = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_leftover_of(entry->d_name, name)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& entry : found) ::unlinkat(dir_fd, entry.c_str(), 0);
}

std::string temp_sidecar_name(const std::string& sidecar) {
    std::uint32_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // Unique enough with the exclusive create that follows.
        bits = static_cast<std::uint32_t>(::getpid()) ^
               static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char digits[kSidecarTempDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(bits));
    return sidecar + std::string(kSidecarTempMark) + digits;
}

}  // namespace

PartialFile::PartialFile(std::function<void()> between_open_and_lock)
    : between_open_and_lock_(std::move(between_open_and_lock)) {}

PartialFile::~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

PartialFile::OpenResult PartialFile::open(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    path_ = target + std::string(kPartSuffix);
    part_name_ = name_ + std::string(kPartSuffix);
    sidecar_name_ = name_ + std::string(kSidecarSuffix);
    if (name_.empty()) {
        errno = EISDIR;
        return OpenResult::failed;
    }
    Descriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return OpenResult::failed;
    // Checked before anything is created, so that a refusal leaves the
    // folder exactly as it was; the sidecar is never opened through a link
    // later either.
    switch (standing_of(dir.get(), sidecar_name_)) {
        case Standing::absent:
        case Standing::plain:
            break;
        case Standing::other:
            return OpenResult::not_a_file;
        case Standing::unknown:
            return OpenResult::failed;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        Descriptor file(::openat(dir.get(), part_name_.c_str(), O_RDWR | O_CREAT | kSafeOpen, 0666));
        if (file.get() < 0) {
            const int error = errno;
            if (standing_of(dir.get(), part_name_) == Standing::other) return OpenResult::not_a_file;
            errno = error;
            return OpenResult::failed;
        }
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0) return OpenResult::failed;
        if (!is_plain(opened)) return OpenResult::not_a_file;
        if (between_open_and_lock_) between_open_and_lock_();
        // The lock lives with the descriptor: a killed process drops it at once.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? OpenResult::busy : OpenResult::failed;
        }
        // Another process may have removed or replaced the file between the
        // open and the lock (its own download ending, say): then what is
        // locked is no partial file of this target any more.
        struct stat named {};
        if (::fstatat(dir.get(), part_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            continue;
        }
        fd_ = file.release();
        dir_fd_ = dir.release();
        return OpenResult::opened;
    }
    errno = EAGAIN;
    return OpenResult::failed;
}

bool PartialFile::names_this_file() const {
    struct stat named {};
    struct stat held {};
    if (::fstatat(dir_fd_, part_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (::fstat(fd_, &held) != 0) return false;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

PartialValidators PartialFile::stored_validators() const {
    Descriptor file(::openat(dir_fd_, sidecar_name_.c_str(), O_RDONLY | kSafeOpen));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !is_plain(status) ||
        status.st_size > static_cast<off_t>(kMaxSidecarBytes)) {
        return {};
    }
    std::string content;
    char chunk[4096];
    while (content.size() <= kMaxSidecarBytes) {
        const ssize_t got = read_some(file.get(), chunk, sizeof chunk);
        if (got <= 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    return parse_sidecar(content).value_or(PartialValidators{});
}

bool PartialFile::store_validators(const PartialValidators& validators) {
    const std::optional<std::string> content = format_sidecar(validators);
    if (!content) {
        errno = EINVAL;
        return false;
    }
    // Written beside and renamed into place: a reader sees the old sidecar
    // or the new one, never half of one, and a link planted at its name is
    // replaced, never written through.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp = temp_sidecar_name(sidecar_name_);
        fd = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    Descriptor file(fd);
    bool ok = write_all_at(file.get(), content->data(), content->size(), 0);
    ok = ::close(file.release()) == 0 && ok;
    ok = ok && ::renameat(dir_fd_, temp.c_str(), dir_fd_, sidecar_name_.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlinkat(dir_fd_, temp.c_str(), 0);
        errno = error;
    }
    return ok;
}

std::int64_t PartialFile::size() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) return 0;
    return static_cast<std::int64_t>(status.st_size);
}

bool PartialFile::set_size(std::int64_t size) {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool PartialFile::restart() {
    ::unlinkat(dir_fd_, sidecar_name_.c_str(), 0);
    // Only a file that holds something is truncated: ext4 takes a truncation
    // to zero as the start of a rewrite and flushes the whole new body to
    // disk when the file is closed, which costs a download a third of its speed.
    return size() == 0 || ::ftruncate(fd_, 0) == 0;
}

bool PartialFile::append(const char* data, std::size_t size) {
    return write_all_at(fd_, data, size, this->size());
}

bool PartialFile::write_at(std::int64_t position, const char* data, std::size_t size) {
    return write_all_at(fd_, data, size, position);
}

bool PartialFile::write_at(std::int64_t position, std::string_view first, std::string_view second) {
    return write_all_at(fd_, first, second, position);
}

bool PartialFile::commit() {
    // Another file under the partial file's name is not this download's body.
    if (!names_this_file()) {
        errno = ESTALE;
        return false;
    }
    if (::renameat(dir_fd_, part_name_.c_str(), dir_fd_, name_.c_str()) != 0) return false;
    ::unlinkat(dir_fd_, sidecar_name_.c_str(), 0);
    remove_leftovers(dir_fd_, name_);
    // The descriptor, and with it the lock, goes last, so that no other
    // process takes a partial file of this name in between.
    ::close(fd_);
    fd_ = -1;
    return true;
}

void PartialFile::remove() {
    if (dir_fd_ < 0) return;
    ::unlinkat(dir_fd_, sidecar_name_.c_str(), 0);
    if (fd_ >= 0 && names_this_file()) ::unlinkat(dir_fd_, part_name_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace brindlecast
