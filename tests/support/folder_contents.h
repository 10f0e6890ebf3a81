#pragma once
// What a test reads back from disk: a file's bytes, a folder's names.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace brindlecast::testing {

/// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The names in a folder, without the folder.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace brindlecast::testing
