#pragma once
// How wide text is on a terminal, for lines that must fit one row.

#include <string>
#include <string_view>

namespace brindlecast {

/// The columns utf8 (terminal-safe: no controls) takes: two for each wide
/// East Asian character (Chinese, Japanese, Korean, full-width forms), one
/// for any other character.
int display_columns(std::string_view utf8);

/// utf8 when it fits in columns; otherwise its start and its end with "…"
/// between them, in at most columns. Characters are never split.
std::string shortened_to(std::string_view utf8, int columns);

}  // namespace brindlecast
