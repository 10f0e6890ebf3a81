#pragma once
// A temporary file for output tests, and what was written into it.

#include <cstdio>
#include <memory>
#include <string>

namespace brindlecast::testing {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// Everything written into file so far, read back whole.
inline std::string written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace brindlecast::testing
