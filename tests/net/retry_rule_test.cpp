#include "net/retry_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "net/answer_head.h"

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

TEST(RetryWait, DoublesAfterIdleTriesAndHonoursAShortRetryAfter) {
    const TransferLimits limits;  // 1 s first wait, Retry-After up to 60 s
    const struct Case {
        bool went_further;
        int idle_tries;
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
        SCOPED_TRACE(c.idle_tries);
        EXPECT_EQ(retry_wait(limits, c.went_further, c.idle_tries, c.retry_after), c.wait);
    }
}

TEST(RetryWait, AHugeRetryAfterIsTheUsualWaitAndNeverOverflows) {
    // From the header as a server sends it to the wait; under the sanitizers
    // an overflow anywhere on the way ends the test.
    TransferLimits limits;
    limits.first_retry_wait = milliseconds(1000);
    const struct Case {
        const char* header;
        milliseconds wait;  // after a first idle try
    } cases[] = {
        {"Retry-After: 7", milliseconds(7000)},
        {"Retry-After: 60", milliseconds(60000)},
        {"Retry-After: 61", milliseconds(1000)},
        {"Retry-After: 2147483648", milliseconds(1000)},
        {"Retry-After: 9223372036854775", milliseconds(1000)},    // * 1000 overflows 64 bits
        {"Retry-After: 9223372036854775807", milliseconds(1000)},  // the largest a count holds
        {"Retry-After: 9223372036854775808", milliseconds(1000)},  // one more: no number at all
        {"Retry-After: 99999999999999999999", milliseconds(1000)},
        {"Retry-After: -5", milliseconds(1000)},
        {"Retry-After: Fri, 31 Dec 9999 23:59:59 GMT", milliseconds(1000)},
        {"Retry-After: Fri, 01 Jan 2010 00:00:00 GMT", milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        AnswerHead head;
        head.take_line("HTTP/1.1 503 Busy");
        head.take_line(c.header);
        EXPECT_EQ(retry_wait(limits, false, 1, head.retry_after()), c.wait);
    }
    // Bounds that are no whole number of seconds, and the largest bound there is.
    limits.max_retry_after = milliseconds(1500);
    EXPECT_EQ(retry_wait(limits, false, 1, seconds(1)), milliseconds(1000));
    EXPECT_EQ(retry_wait(limits, false, 1, seconds(2)), milliseconds(1000));
    limits.max_retry_after = milliseconds::max();
    EXPECT_EQ(retry_wait(limits, false, 1, seconds(5)), milliseconds(5000));
    EXPECT_EQ(retry_wait(limits, false, 1, seconds::max()), milliseconds(1000));
}

TEST(RetryBudget, GivesBackWhatAFurtherTryEarnedButNotWhatStartingOverCost) {
    struct Step {
        const char* label;
        bool again;
        bool further;
        bool changed;
        bool next;  // another try follows
        int used;
        int idle_tries;
    };
    const Step steps[] = {
        {"a cut that brought nothing", true, false, false, true, 1, 1},
        {"another", true, false, false, true, 2, 2},
        {"a cut after 64 KiB gives both back", true, true, false, true, 1, 0},
        {"the resource changed", true, false, true, true, 2, 1},
        {"a further try gives back all but the start over", true, true, false, true, 2, 0},
        {"a cut that brought nothing uses the last", true, false, false, true, 3, 1},
        {"none left", true, false, false, false, 3, 1},
    };
    RetryBudget budget(3);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        EXPECT_EQ(budget.next_try(step.again, step.further, step.changed), step.next);
        EXPECT_EQ(budget.used(), step.used);
        EXPECT_EQ(budget.idle_tries(), step.idle_tries);
    }
    EXPECT_EQ(budget.retries(), 3);

    // An end no try mends is given up, however much is left.
    RetryBudget fresh(5);
    EXPECT_FALSE(fresh.next_try(false, true, false));
    EXPECT_EQ(fresh.used(), 0);
}

TEST(TookFurther, NeedsAtLeast64KiBOrTheRestOfTheFile) {
    const struct Case {
        std::int64_t before, after, total;
        bool further;
    } cases[] = {
        {0, 0, 1000000, false},
        {0, 100, 1000000, false},            // a server that cuts after 100 bytes
        {0, 65535, 1000000, false},
        {0, 65536, 1000000, true},
        {500000, 565536, -1, true},
        {500000, 565535, -1, false},
        {999900, 1000000, 1000000, true},    // the last bytes of the file
        {999900, 999950, 1000000, false},
        {100000, 20000, 1000000, false},     // started over, and not as far as before
        {100000, 100000, 100000, false},     // held it all already: nothing new
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        EXPECT_EQ(took_further(c.before, c.after, c.total), c.further);
    }
}

}  // namespace
}  // namespace brindlecast
