#include "net/host_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace brindlecast {
namespace {

// What a step does: take a slot (waiting or not), or give one back.
enum class Step { try_take, give_back };

TEST(HostSlots, EachHostGivesOutItsOwnSlotsUpToTheLimit) {
    struct Action {
        Step step;
        const char* host;
        bool taken;        // for try_take: whether a slot came
        int a_in_use;      // afterwards
        int b_in_use;
    };
    // Two slots a host; slots held are kept in order and the oldest of a host goes back first.
    const Action actions[] = {
        {Step::try_take, "a:80", true, 1, 0},
        {Step::try_take, "a:80", true, 2, 0},
        {Step::try_take, "a:80", false, 2, 0},   // full
        {Step::try_take, "b:443", true, 2, 1},   // another host is not
        {Step::give_back, "a:80", false, 1, 1},
        {Step::try_take, "a:80", true, 2, 1},    // the slot given back is free again
        {Step::give_back, "b:443", false, 2, 0},
        {Step::give_back, "a:80", false, 1, 0},
        {Step::give_back, "a:80", false, 0, 0},
    };
    HostSlots slots(2);
    std::vector<HostSlot> held;
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        const Action& a = actions[i];
        SCOPED_TRACE(i);
        if (a.step == Step::try_take) {
            HostSlot slot = slots.try_acquire(a.host);
            EXPECT_EQ(slot.held(), a.taken);
            if (slot) {
                EXPECT_EQ(slot.host(), a.host);
                held.push_back(std::move(slot));
            }
        } else {
            const auto it = std::find_if(held.begin(), held.end(),
                                         [&](const HostSlot& s) { return s.host() == a.host; });
            ASSERT_NE(it, held.end());
            held.erase(it);
        }
        EXPECT_EQ(slots.in_use("a:80"), a.a_in_use);
        EXPECT_EQ(slots.in_use("b:443"), a.b_in_use);
    }
}

TEST(HostSlots, ASlotGoesBackOnceWhetherReleasedMovedOrDropped) {
    HostSlots slots(1);
    {
        HostSlot first = slots.acquire("h:1", {});
        ASSERT_TRUE(first);
        HostSlot moved = std::move(first);
        EXPECT_FALSE(first.held());  // NOLINT: a moved-from slot is empty by design
        EXPECT_EQ(slots.in_use("h:1"), 1);
        moved.release();
        EXPECT_EQ(slots.in_use("h:1"), 0);
        moved.release();  // a second release gives nothing back
        EXPECT_EQ(slots.in_use("h:1"), 0);

        HostSlot assigned = slots.acquire("h:1", {});
        assigned = slots.try_acquire("h:1");  // full: the old slot goes back, none comes
        EXPECT_FALSE(assigned.held());
        EXPECT_EQ(slots.in_use("h:1"), 0);
        assigned = slots.try_acquire("h:1");
        EXPECT_TRUE(assigned.held());
    }
    EXPECT_EQ(slots.in_use("h:1"), 0);
    // A limit below one still lets one transfer through.
    HostSlots at_least_one(0);
    EXPECT_EQ(at_least_one.per_host(), 1);
    EXPECT_TRUE(at_least_one.try_acquire("h:1").held());
}

TEST(HostSlots, AWaiterGetsTheSlotGivenBackAndAStopEndsTheWait) {
    HostSlots slots(1);
    HostSlot holder = slots.acquire("h:1", {});
    ASSERT_TRUE(holder);

    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        return slots.acquire("h:1", {}).held();
    });
    waiting.get_future().wait();
    holder.release();
    EXPECT_TRUE(waiter.get());

    // A stop wakes a waiter whose host stays full, and it comes back empty.
    holder = slots.acquire("h:1", {});
    std::stop_source stop;
    std::promise<void> started;
    auto stopped = std::async(std::launch::async, [&] {
        started.set_value();
        return slots.acquire("h:1", stop.get_token()).held();
    });
    started.get_future().wait();
    stop.request_stop();
    EXPECT_FALSE(stopped.get());
    EXPECT_EQ(slots.in_use("h:1"), 1);
    // Already stopped: empty at once, even with a slot free.
    holder.release();
    EXPECT_FALSE(slots.acquire("h:1", stop.get_token()).held());
}

TEST(HostSlots, ThreadsTogetherNeverHoldMoreThanTheLimitOfAHost) {
    constexpr int kLimit = 3;
    constexpr int kThreads = 12;
    constexpr int kRounds = 200;
    HostSlots slots(kLimit);
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::atomic<int> other_host_most{0};
    std::atomic<int> other_holding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Every third thread loads another host, whose slots are its own.
                const bool other = t % 3 == 0;
                std::atomic<int>& count = other ? other_holding : holding;
                std::atomic<int>& peak = other ? other_host_most : most;
                HostSlot slot = round % 2 == 0 ? slots.acquire(other ? "b:2" : "a:1", {})
                                               : slots.try_acquire(other ? "b:2" : "a:1");
                if (!slot) continue;
                const int now = ++count;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --count;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), kLimit);
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(other_host_most.load(), kLimit);
    EXPECT_EQ(slots.in_use("a:1"), 0);
    EXPECT_EQ(slots.in_use("b:2"), 0);
}

}  // namespace
}  // namespace brindlecast
