#pragma once
// A fresh folder for a benchmark's files, removed with all it holds when the
// benchmark ends, however it ends.

#include <filesystem>
#include <optional>
#include <string>

namespace brindlecast::bench {

class WorkFolder {
public:
    /// pattern is a path ending in XXXXXX, as mkdtemp takes it; nullopt (errno
    /// says why) when no folder could be made.
    static std::optional<WorkFolder> make(std::string pattern);

    ~WorkFolder();
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;  // empty once moved from
};

}  // namespace brindlecast::bench
