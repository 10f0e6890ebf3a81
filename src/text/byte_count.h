#pragma once
// A count of bytes as a reader takes it in: a figure with one decimal at
// most and a unit, each unit 1024 times the one before.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindlecast {

/// How format_byte_count writes a count.
struct ByteUnits {
    /// Unit names with their leading space, smallest first.
    std::span<const std::string_view> names;
    /// The first unit holds 1024 to this power bytes (0: the byte itself).
    int first_power = 0;
    /// Every figure keeps its one decimal ("20.0") and a tie rounds to even,
    /// as printf's "%.1f" does; otherwise the figure is rounded half away from
    /// zero and written by format_number ("10", "24.4").
    bool fixed_decimal = false;
    /// The next unit is taken once the figure as written would reach 1024
    /// (a byte short of 1 MiB reads "1.0 MiB"), not once the exact one does.
    bool unit_by_written_figure = false;
};

/// bytes in the largest unit whose figure stays below 1024 (the last unit
/// takes any figure); a negative count reads as 0.
std::string format_byte_count(std::int64_t bytes, const ByteUnits& units);

}  // namespace brindlecast
