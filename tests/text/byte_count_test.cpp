#include "text/byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brindlecast {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;

// The two forms the program writes: the log's, from bytes on, as few
// decimals as needed; the terminal's, from KiB on, always one decimal.
constexpr std::string_view kLogNames[] = {" B", " KB", " MB", " GB"};
constexpr ByteUnits kLog{.names = kLogNames};
constexpr std::string_view kTerminalNames[] = {" KiB", " MiB", " GiB"};
constexpr ByteUnits kTerminal{.names = kTerminalNames,
                              .first_power = 1,
                              .fixed_decimal = true,
                              .unit_by_written_figure = true};

struct Case {
    std::int64_t bytes;
    const char* log;
    const char* terminal;
};

TEST(FormatByteCount, WritesEachFormWithItsOwnUnitsAndRounding) {
    const Case cases[] = {
        {0, "0 B", "0.0 KiB"},
        {-5, "0 B", "0.0 KiB"},
        {1023, "1023 B", "1.0 KiB"},
        {10240, "10 KB", "10.0 KiB"},
        {25000, "24.4 KB", "24.4 KiB"},
        // 1.25 KiB, a tie: half away from zero in the log, to even on the terminal.
        {1280, "1.3 KB", "1.2 KiB"},
        {1536, "1.5 KB", "1.5 KiB"},
        // A byte short of the next unit: the log goes by the exact figure,
        // the terminal by the figure as shown.
        {kMiB - 1, "1024 KB", "1.0 MiB"},
        {kMiB, "1 MB", "1.0 MiB"},
        {kMiB + kMiB / 2, "1.5 MB", "1.5 MiB"},
        {kGiB - kKiB, "1024 MB", "1.0 GiB"},
        {5 * kGiB, "5 GB", "5.0 GiB"},
        // The last unit takes any figure.
        {2048 * kGiB, "2048 GB", "2048.0 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_byte_count(c.bytes, kLog), c.log);
        EXPECT_EQ(format_byte_count(c.bytes, kTerminal), c.terminal);
    }
}

}  // namespace
}  // namespace brindlecast
