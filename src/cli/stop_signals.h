#pragma once
// SIGINT and SIGTERM as a stop request: the running transfer ends at once,
// what it received stays for the next run, and the program leaves with
// 128 + the signal's number. A second signal ends the program at once, with
// the status of the first.

#include <atomic>
#include <stop_token>
#include <thread>

namespace brindlecast {

class StopSignals {
public:
    /// Blocks both signals in the calling thread, and so in every thread it
    /// starts later: make this before any other thread exists. A thread of
    /// its own waits for them.
    StopSignals();
    /// Ends the waiting thread; both signals stay blocked.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    /// The signal that asked to stop; 0 while none has.
    int received() const { return received_; }

private:
    std::stop_source source_;
    std::atomic<int> received_{0};
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

}  // namespace brindlecast
