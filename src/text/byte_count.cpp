/*
 * Writes a byte count in a unit 1024 times the one before. format_byte_count first divides by 1024
 * once for each power below the first unit. It then keeps moving up while a larger unit is left
 * and reaches_next_unit allows it, and writes the figure followed by that unit's name.
 */
#include "text/byte_count.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "text/format_number.h"

namespace brindlecast {
namespace {

constexpr double kStep = 1024.0;

// Fixed one-decimal text, the same under every locale.
std::string one_decimal(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

bool reaches_next_unit(double value, const ByteUnits& units) {
    if (!units.unit_by_written_figure) return value >= kStep;
    // Compares the figure rounded to one decimal. For example, 1048575 bytes is 1023.999 KiB,
    // which rounds to 10240 tenths, so the count moves on to MiB and is written as "1.0".
    return std::round(value * 10.0) >= kStep * 10.0;
}

}  // namespace

std::string format_byte_count(std::int64_t bytes, const ByteUnits& units) {
    assert(!units.names.empty());
    // A negative count becomes 0.
    double value = static_cast<double>(bytes < 0 ? 0 : bytes);
    for (int power = 0; power < units.first_power; ++power) value /= kStep;
    std::size_t unit = 0;
    while (unit + 1 < units.names.size() && reaches_next_unit(value, units)) {
        value /= kStep;
        ++unit;
    }
    std::string text = units.fixed_decimal ? one_decimal(value)
                                           : format_number(round_half_away(value, 1));
    text += units.names[unit];
    return text;
}

}  // namespace brindlecast
