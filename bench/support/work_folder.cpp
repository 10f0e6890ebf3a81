/*
 * Makes a fresh folder through mkdtemp and deletes it, contents included, when its owner is
 * destroyed.
 */
#include "work_folder.h"

#include <cstdlib>

#include <system_error>
#include <utility>

namespace brindlecast::bench {

std::optional<WorkFolder> WorkFolder::make(std::string pattern) {
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the folder it made.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return WorkFolder(pattern);
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

WorkFolder::~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace brindlecast::bench
