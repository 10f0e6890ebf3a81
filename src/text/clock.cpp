/*
 * SystemClock reads the system time once and splits it into local calendar fields plus
 * milliseconds. system_clock hands out a single shared instance.
 */
#include "text/clock.h"

#include <chrono>
#include <ctime>

namespace brindlecast {

LocalDateTime SystemClock::now() const {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The seconds and the millisecond part both come from the same millisecond count, so they
    // always describe one moment.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.millisecond = static_cast<int>(ms % 1000);
    return result;
}

long long SystemClock::epoch_second() const { return static_cast<long long>(std::time(nullptr)); }

const Clock& system_clock() {
    // A function-local static is created on the first call, and every call returns that one
    // instance.
    static const SystemClock clock;
    return clock;
}

}  // namespace brindlecast
