#include "cli/stop_signals.h"

#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace brindlecast {
namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// A second signal means now, whatever the stop asked for by the first still
// waits on: what was received is on disk already, and the status stays that
// of the first signal. The log lines written so far go out too, unless the
// log itself is stuck, as on a full pipe nobody reads.
[[noreturn]] void leave_now(int first_signal) {
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    _exit(128 + first_signal);
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, set] {
        // Wakes now and then to see whether the program is done; a signal
        // itself is taken at once.
        const timespec slice{0, 100 * 1000 * 1000};
        while (!done_) {
            const int signal = sigtimedwait(&set, nullptr, &slice);
            if (signal <= 0) continue;
            // The destructor's own wake-up call: the program is done.
            if (done_) break;
            if (received_ != 0) leave_now(received_);
            received_ = signal;
            source_.request_stop();
        }
    });
}

StopSignals::~StopSignals() {
    done_ = true;
    // Woken at once rather than at the end of its slice: a program that is
    // done should not wait a tenth of a second to leave.
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
}

}  // namespace brindlecast
