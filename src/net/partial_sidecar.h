#pragma once
// The sidecar of a partial file: a few lines of text naming the resource
// whose first bytes the partial file holds. Reading it is a pure function of
// its text, so that a corrupt or hostile sidecar can be tried on it alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlecast {

/// What identifies the resource a partial file holds the start of.
struct PartialValidators {
    std::string address;        ///< the address as it went on the wire
    std::int64_t total = -1;    ///< the whole size; -1 when unknown
    std::string etag;           ///< empty when the answer carried none
    std::string last_modified;  ///< empty when the answer carried none

    bool operator==(const PartialValidators&) const = default;
};

/// A sidecar larger than this is no sidecar of ours.
inline constexpr std::size_t kMaxSidecarBytes = 64 * 1024;

/// The sidecar's text for validators; nullopt when a value holds a line
/// feed, which the text could not hold unchanged.
std::optional<std::string> format_sidecar(const PartialValidators& validators);

/// The validators a sidecar's text names. nullopt unless the text is one
/// that format_sidecar could have written: the heading first, an address,
/// each field at most once, a total of -1 or more, at most kMaxSidecarBytes.
/// Lines of other names are skipped, so that a later version may add some.
std::optional<PartialValidators> parse_sidecar(std::string_view text);

}  // namespace brindlecast
