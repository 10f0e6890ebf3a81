#include "workflow/name_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "text/cp936.h"

namespace brindlecast {
namespace {

TEST(NumberedPath, PutsTheNumberBeforeTheExtensionOfTheFileName) {
    struct Case {
        std::string path;
        int n;
        std::string numbered;
    };
    const Case cases[] = {
        {"/out/a.mp4", 2, "/out/a (2).mp4"},
        {"/out/a.mp4", 1, "/out/a.mp4"},
        {"/out/a.pdf", 13, "/out/a (13).pdf"},
        {"/out/a", 3, "/out/a (3)"},
        {"/out/.pdf", 2, "/out/ (2).pdf"},          // an empty title
        {"/out/a.tar.gz", 2, "/out/a.tar (2).gz"},   // only the last "." counts
        {"/o.ut/a", 2, "/o.ut/a (2)"},               // a "." of the folder is no extension
        {"a.mp4", 2, "a (2).mp4"},
        {cp936("/输出/案例研究：城市更新.pdf"), 2, cp936("/输出/案例研究：城市更新 (2).pdf")},
        {cp936("/out/视频"), 2, cp936("/out/视频 (2)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cp936_to_utf8(c.path));
        EXPECT_EQ(numbered_path(c.path, c.n), c.numbered);
    }
}

// What a claimant does next in a table of claims.
enum class Act { claim, keep, give_back };

TEST(NameClaims, ALaterClaimantTakesTheNextNameNoOtherClaimantSaved) {
    struct Step {
        int claimant;
        Act act;
        const char* name;  // claim: the name asked for; keep, give_back: the claim's name
        const char* got;   // claim: the name it got
    };
    const Step steps[] = {
        {1, Act::claim, "a.mp4", "a.mp4"},
        {1, Act::keep, "a.mp4", nullptr},
        {2, Act::claim, "a.mp4", "a (2).mp4"},
        {2, Act::keep, "a (2).mp4", nullptr},
        {3, Act::claim, "a.mp4", "a (3).mp4"},
        {3, Act::give_back, "a (3).mp4", nullptr},  // its download failed: the name is free again
        {4, Act::claim, "a.mp4", "a (3).mp4"},
        {4, Act::keep, "a (3).mp4", nullptr},
        // A claimant saves again under a name it saved itself...
        {1, Act::claim, "a.mp4", "a.mp4"},
        {1, Act::give_back, "a.mp4", nullptr},
        // ...and a failure then does not free the file it saved first.
        {5, Act::claim, "a.mp4", "a (4).mp4"},
        {5, Act::keep, "a (4).mp4", nullptr},
        {2, Act::claim, "b", "b"},
        {3, Act::claim, "c.pdf", "c.pdf"},  // names claimed side by side
        {2, Act::keep, "b", nullptr},
        {3, Act::keep, "c.pdf", nullptr},
        {1, Act::claim, "b", "b (2)"},
    };
    NameClaims claims;
    std::uint64_t numbers[6] = {};
    for (std::uint64_t& number : numbers) number = claims.new_claimant();
    EXPECT_EQ(std::set<std::uint64_t>(std::begin(numbers), std::end(numbers)).size(), 6u);
    std::vector<NameClaim> open;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        if (step.act == Act::claim) {
            NameClaim claim = claims.claim(step.name, numbers[step.claimant], {});
            ASSERT_TRUE(claim.held());
            EXPECT_EQ(claim.path(), step.got);
            open.push_back(std::move(claim));
            continue;
        }
        const auto it = std::find_if(open.begin(), open.end(),
                                     [&](const NameClaim& c) { return c.path() == step.name; });
        ASSERT_NE(it, open.end());
        if (step.act == Act::keep) it->keep();
        open.erase(it);  // a claim neither kept nor given back goes back here
    }
}

TEST(NameClaims, TheSecondToANameWaitsForTheFirstDownloadsEnd) {
    struct Case {
        const char* how;
        bool first_saves;
        const char* second_gets;
    };
    const Case cases[] = {
        {"the first saves its file", true, "v (2).mp4"},
        {"the first fails", false, "v.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        NameClaims claims;
        const std::uint64_t first = claims.new_claimant();
        const std::uint64_t second = claims.new_claimant();
        NameClaim writing = claims.claim("v.mp4", first, {});
        std::promise<void> asked;
        auto waiter = std::async(std::launch::async, [&] {
            asked.set_value();
            return claims.claim("v.mp4", second, {}).path();
        });
        asked.get_future().wait();
        // Still waiting, however long the first download takes.
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (c.first_saves) writing.keep();
        writing = NameClaim();
        EXPECT_EQ(waiter.get(), c.second_gets);
    }
}

TEST(NameClaims, AStopEndsTheWaitWithoutAName) {
    NameClaims claims;
    NameClaim writing = claims.claim("v.mp4", claims.new_claimant(), {});
    std::stop_source stop;
    const std::uint64_t second = claims.new_claimant();
    std::promise<void> asked;
    auto waiter = std::async(std::launch::async, [&] {
        asked.set_value();
        return claims.claim("v.mp4", second, stop.get_token()).held();
    });
    asked.get_future().wait();
    stop.request_stop();
    EXPECT_FALSE(waiter.get());
    // Already stopped: no name, even a free one.
    EXPECT_FALSE(claims.claim("free.mp4", second, stop.get_token()).held());
    // The first keeps its name through it.
    writing.keep();
    EXPECT_EQ(claims.claim("v.mp4", claims.new_claimant(), {}).path(), "v (2).mp4");
}

TEST(NameClaims, ClaimantsAtOnceEachGetANameOfTheirOwn) {
    constexpr int kClaimants = 12;
    NameClaims claims;
    std::mutex mutex;
    std::set<std::string> saved;
    std::vector<std::thread> threads;
    for (int t = 0; t < kClaimants; ++t) {
        threads.emplace_back([&, t] {
            NameClaim claim = claims.claim("same.mp4", claims.new_claimant(), {});
            // Every third download fails and gives its name to a later one.
            if (t % 3 == 0) return;
            const std::lock_guard lock(mutex);
            EXPECT_TRUE(saved.insert(claim.path()).second) << claim.path();
            claim.keep();
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> expected;
    for (int n = 1; n <= kClaimants - kClaimants / 3; ++n) expected.insert(numbered_path("same.mp4", n));
    EXPECT_EQ(saved, expected);
}

}  // namespace
}  // namespace brindlecast
