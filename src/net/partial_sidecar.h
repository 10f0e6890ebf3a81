#pragma once
// The sidecar of a partial file: a few lines of text naming the resource
// whose bytes the partial file holds, and which of its bytes those are when
// they are not simply its first ones. Reading it is a pure function of its
// text, so that a corrupt or hostile sidecar can be tried on it alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/held_ranges.h"

namespace brindlecast {

/// What identifies the resource a partial file holds bytes of.
struct PartialValidators {
    std::string address;        ///< the address as it went on the wire
    std::int64_t total = -1;    ///< the whole size; -1 when unknown
    std::string etag;           ///< empty when the answer carried none
    std::string last_modified;  ///< empty when the answer carried none
    /// The ranges held of a partial file sized to the whole resource and
    /// filled in several places; none: the partial file holds the first
    /// bytes of the resource, as many as it is long.
    std::optional<HeldRanges> held = std::nullopt;

    bool operator==(const PartialValidators&) const = default;
};

/// A sidecar larger than this is no sidecar of ours.
inline constexpr std::size_t kMaxSidecarBytes = 64 * 1024;

/// The sidecar's text for validators; nullopt when a value holds a line
/// feed, which the text could not hold unchanged, or when ranges are held
/// of a resource of unknown size or beyond its end.
std::optional<std::string> format_sidecar(const PartialValidators& validators);

/// The validators a sidecar's text names. nullopt unless the text is one
/// that format_sidecar could have written: a heading first, an address,
/// each field at most once, a total of -1 or more, at most kMaxSidecarBytes;
/// under the second heading a known total and "held" lines in ascending
/// order, each range apart from the one before and within the total.
/// Lines of other names are skipped, so that a later version may add some.
std::optional<PartialValidators> parse_sidecar(std::string_view text);

}  // namespace brindlecast
