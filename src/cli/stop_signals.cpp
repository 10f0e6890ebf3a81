#include "cli/stop_signals.h"

#include <signal.h>

#include <unistd.h>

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
            // A second signal means now: what was received is on disk already.
            if (received_ != 0) _exit(128 + signal);
            received_ = signal;
            source_.request_stop();
        }
    });
}

StopSignals::~StopSignals() {
    done_ = true;
    waiter_.join();
}

}  // namespace brindlecast
