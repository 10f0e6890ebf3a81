#include "text/format_number.h"

#include <array>
#include <charconv>
#include <cmath>

namespace brindlecast {

std::string format_whole_number(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)error;  // 24 bytes hold every 64-bit value
    return std::string(buffer.data(), end);
}

std::string format_number(double value) {
    // to_chars in general form with precision 13 gives exactly what "%.13g"
    // gives, but ignores the process locale: once a front calls setlocale,
    // snprintf would write a decimal comma on some machines.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::general, 13);
    (void)error;  // 13 significant digits and an exponent fit easily
    return std::string(buffer.data(), end);
}

double round_half_away(double value, int places) {
    if (value == 0.0) return 0.0;
    double scale = 1.0;
    for (int i = 0; i < places; ++i) scale *= 10.0;
    const bool negative = value < 0.0;
    // The nudge lifts a value such as 1.005, stored just below its decimal
    // form, onto the side a reader expects.
    const double magnitude = std::fabs(value) * scale + 1e-12;
    double whole = std::floor(magnitude);
    if (magnitude - whole >= 0.5) whole += 1.0;
    const double rounded = whole / scale;
    return negative ? -rounded : rounded;
}

}  // namespace brindlecast
