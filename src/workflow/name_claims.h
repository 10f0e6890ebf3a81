#pragma once
// The file names the entries of one batch save under. No entry overwrites a
// file that another entry of the batch saved: the later one takes the name
// with " (2)", " (3)", ... before its extension. An entry that comes to a name
// another entry is still writing waits for that download's end: a file saved
// there keeps the name, a failed download gives it back.
// Files from earlier runs are not claims: they are replaced, as ever.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace brindlecast {

class NameClaims;

/// A name taken for one download. Given back when it goes, unless kept.
class NameClaim {
public:
    NameClaim() = default;
    NameClaim(NameClaim&& other) noexcept;
    NameClaim& operator=(NameClaim&& other) noexcept;
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim();

    /// Empty: the wait for the name was stopped.
    bool held() const { return owner_ != nullptr; }
    /// The full path (code page 936) to save under.
    const std::string& path() const { return path_; }
    /// The file was saved there: the name stays the batch's for good.
    void keep();

private:
    friend class NameClaims;
    NameClaim(NameClaims* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    void give_back();

    NameClaims* owner_ = nullptr;  // not owned
    std::string path_;
};

class NameClaims {
public:
    NameClaims() = default;
    NameClaims(const NameClaims&) = delete;
    NameClaims& operator=(const NameClaims&) = delete;

    /// A number of its own for each entry that claims names.
    std::uint64_t new_claimant();

    /// path (code page 936), or the first of its numbered forms, that no other
    /// claimant has saved; waits while another claimant writes the first such
    /// candidate. A name the claimant saved itself it may save again. Empty
    /// once stop is requested, at once even while waiting.
    NameClaim claim(std::string_view path, std::uint64_t claimant, const std::stop_token& stop);

private:
    friend class NameClaim;
    struct Holder {
        std::uint64_t claimant = 0;
        bool saved = false;  // false: still being written
    };
    void keep(const std::string& path);
    void give_back(const std::string& path);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, Holder, std::less<>> names_;
    std::uint64_t claimants_ = 0;
};

/// path with " (n)" put before the extension of its file name, the part from
/// the name's last "." on: "d/a.mp4" gives "d/a (2).mp4", "d/a" gives
/// "d/a (2)", "d/.pdf" gives "d/ (2).pdf". n = 1 gives path itself. path is
/// code page 936: a two-byte character is never split.
std::string numbered_path(std::string_view path, int n);

}  // namespace brindlecast
