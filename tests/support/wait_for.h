#pragma once
// Waiting on what a test can only look at, not be told of: a file on disk,
// a child's progress, a server's count.

#include <chrono>
#include <functional>
#include <thread>

namespace brindlecast::testing {

/// Looks every few milliseconds until ready() holds; false once limit has
/// passed without it.
inline bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace brindlecast::testing
