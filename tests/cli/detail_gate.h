#pragma once
// Holding the library's detail answers back until several entries of a
// batch have asked, so that a test knows they run at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "request_log.h"

namespace brindlecast::testing {

/// Holds every detail answer until `count` detail queries have come in (or
/// a generous time has passed), so that that many entries are surely under
/// way at once. Called by the library before it answers.
class DetailGate {
public:
    explicit DetailGate(int count) : count_(count) {}
    void operator()(const demo::ReceivedRequest& request) {
        if (request.path != "/api/open/reslib/content/detail") return;
        std::unique_lock lock(mutex_);
        ++arrived_;
        arrival_.notify_all();
        arrival_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= count_; });
    }

private:
    const int count_;
    int arrived_ = 0;
    std::mutex mutex_;
    std::condition_variable arrival_;
};

}  // namespace brindlecast::testing
