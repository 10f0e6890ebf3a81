#pragma once
// What the fuzz targets share: how a broken invariant is reported, and the
// plain readings of text they hold the code's own readings against.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace brindlecast::fuzz {

/// A target's check of an invariant: a broken one is a finding, said with the
/// target's name on standard error and ended with abort() so that libFuzzer
/// keeps the input.
struct Require {
    const char* target;

    void operator()(bool holds, const char* what) const {
        if (holds) return;
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
};

/// Equal but for the case of the ASCII letters A-Z.
inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

/// One or more ASCII digits and nothing else, within 64 bits.
inline std::optional<std::int64_t> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace brindlecast::fuzz
