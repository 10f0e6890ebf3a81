#include "net/retry_rule.h"

#include <gtest/gtest.h>

namespace brindlecast {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(WorthRetrying, OnlyWhatAnotherTryMayMend) {
    const struct Case {
        TryEnd end;
        bool retry;
    } cases[] = {
        {TryEnd::cut, true},          {TryEnd::too_slow, true},  {TryEnd::refused, true},
        {TryEnd::server_error, true}, {TryEnd::status, false},   {TryEnd::broken, false},
        {TryEnd::changed, false},     {TryEnd::local, false},    {TryEnd::stopped, false},
        {TryEnd::failed, false},      {TryEnd::complete, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        EXPECT_EQ(worth_retrying(c.end), c.retry);
    }
}

TEST(RetryWait, DoublesAfterEmptyTriesAndHonoursAShortRetryAfter) {
    const TransferLimits limits;  // 1 s first wait, Retry-After up to 60 s
    const struct Case {
        bool brought_bytes;
        int empty_tries;
        std::optional<seconds> retry_after;
        milliseconds wait;
    } cases[] = {
        {true, 0, std::nullopt, milliseconds(0)},  // progress: at once
        {false, 1, std::nullopt, milliseconds(1000)},
        {false, 2, std::nullopt, milliseconds(2000)},
        {false, 3, std::nullopt, milliseconds(4000)},
        {false, 4, std::nullopt, milliseconds(8000)},
        {false, 5, std::nullopt, milliseconds(16000)},
        {false, 1, seconds(30), milliseconds(30000)},
        {false, 1, seconds(60), milliseconds(60000)},
        {false, 3, seconds(61), milliseconds(4000)},  // too long: the usual wait
        {false, 2, seconds(0), milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty_tries);
        EXPECT_EQ(retry_wait(limits, c.brought_bytes, c.empty_tries, c.retry_after), c.wait);
    }
}

}  // namespace
}  // namespace brindlecast
