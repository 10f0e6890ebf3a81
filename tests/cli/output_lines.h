#pragma once
// A program's output taken apart into lines.

#include <string>
#include <vector>

namespace brindlecast::testing {

/// The lines of text, without their LF; a last line without one counts too,
/// and a final LF opens no empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace brindlecast::testing
