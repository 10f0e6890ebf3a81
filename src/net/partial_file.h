#pragma once
// The body of a download on its way to its target: "<target>.part" beside
// the target, with a small sidecar "<target>.part.meta" naming the resource
// it holds the first bytes of, so that a later try, or the next run, can
// continue it and prove it continues the same resource. Only one process
// writes a target at a time: the partial file is locked while open.

#include <cstdint>
#include <string>

namespace brindlecast {

/// What identifies the resource a partial file holds the start of.
struct PartialValidators {
    std::string address;        ///< the address as it went on the wire
    std::int64_t total = -1;    ///< the whole size; -1 when unknown
    std::string etag;           ///< empty when the answer carried none
    std::string last_modified;  ///< empty when the answer carried none

    bool operator==(const PartialValidators&) const = default;
};

class PartialFile {
public:
    enum class OpenResult { opened, busy, failed };

    PartialFile() = default;
    /// Closes the file and drops the lock; the files stay on disk.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    /// Opens (or creates) "<target>.part" and locks it. busy: another process
    /// holds it, and nothing was touched. failed: errno tells why.
    OpenResult open(const std::string& target);

    /// The validators the sidecar names; empty address when there is none or
    /// it cannot be read.
    PartialValidators stored_validators() const;
    /// Replaces the sidecar; false when it could not be written.
    bool store_validators(const PartialValidators& validators);

    /// Bytes the partial file holds.
    std::int64_t size() const;
    /// Empties the partial file and drops the sidecar: the body starts over.
    bool restart();
    /// Appends at the end.
    bool append(const char* data, std::size_t size);

    /// Moves the partial file onto the target and removes the sidecar and any
    /// partial file of the older random-suffix form beside the target.
    bool commit();
    /// Removes both files (for a body that never began).
    void remove();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    std::string target_;
    std::string path_;
    std::string sidecar_;
    int fd_ = -1;
};

}  // namespace brindlecast
