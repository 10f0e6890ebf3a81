#pragma once
// What may stand where a download keeps its partial file or sidecar instead
// of a file of its own, planted there by a test: each must be refused and
// left as it is.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace brindlecast::testing {

struct PlantedFile {
    const char* label;
    std::function<void(const std::filesystem::path& at)> make;
};

/// A link to victim, a folder and a FIFO.
inline std::vector<PlantedFile> planted_files(const std::filesystem::path& victim) {
    using std::filesystem::path;
    return {
        {"a link to another file", [victim](const path& at) { std::filesystem::create_symlink(victim, at); }},
        {"a folder", [](const path& at) { std::filesystem::create_directory(at); }},
        {"a FIFO", [](const path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
    };
}

}  // namespace brindlecast::testing
