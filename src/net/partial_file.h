#pragma once
// The body of a download on its way to its target: "<target>.part" beside
// the target, with a small sidecar "<target>.part.meta" naming the resource
// it holds the first bytes of (or, for one fetched over several connections
// and sized to the whole resource, the ranges it holds), so that a later
// try, or the next run, can continue it and prove it continues the same
// resource. Only one process writes a target at a time: the partial file is
// locked while open.
//
// Both files are reached through the output folder without following a
// symbolic link, and only as plain files: whatever else stands in their
// place (a link, a folder, a FIFO, a second hard link) is left as it is.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/partial_sidecar.h"

namespace brindlecast {

class PartialFile {
public:
    enum class OpenResult {
        opened,
        busy,        ///< another process holds it; nothing was touched
        not_a_file,  ///< a link or no plain file stands in place of one of the two
        failed,      ///< errno tells why
    };

    /// between_open_and_lock runs once for each opening, after the partial
    /// file is opened and before it is locked: where another process could
    /// remove or replace it. For tests; none in the programs.
    explicit PartialFile(std::function<void()> between_open_and_lock = {});
    /// Closes the file and drops the lock; the files stay on disk.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    /// Opens (or creates) "<target>.part" and locks it, once its name is seen
    /// to lead to the locked file (a few times over if another process
    /// replaced it meanwhile).
    OpenResult open(const std::string& target);

    /// The validators the sidecar names; empty address when there is none or
    /// it cannot be read.
    PartialValidators stored_validators() const;
    /// Replaces the sidecar by a new one written beside it and renamed into
    /// place; false (errno set) when it could not be written.
    bool store_validators(const PartialValidators& validators);

    /// Bytes the partial file holds.
    std::int64_t size() const;
    /// Empties the partial file and drops the sidecar: the body starts over.
    bool restart();
    /// Appends at the end.
    bool append(const char* data, std::size_t size);
    /// Makes the file size bytes long, keeping what it holds below that;
    /// false (errno set) when it could not.
    bool set_size(std::int64_t size);
    /// Writes at position (the file grows as needed); false (errno set) when it could not.
    bool write_at(std::int64_t position, const char* data, std::size_t size);
    /// Writes first and second after it, at position, with one system call.
    bool write_at(std::int64_t position, std::string_view first, std::string_view second);

    /// Moves the partial file onto the target, provided its name still leads
    /// to this file, and removes the sidecar and what older versions and
    /// killed runs left beside the target. False (errno set) otherwise.
    bool commit();
    /// Removes the sidecar, and the partial file when its name still leads
    /// to this file (for a body that never began).
    void remove();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    bool names_this_file() const;

    std::function<void()> between_open_and_lock_;
    std::string path_;
    std::string name_;
    std::string part_name_;
    std::string sidecar_name_;
    int dir_fd_ = -1;
    int fd_ = -1;
};

}  // namespace brindlecast
