// link_relay: a LinkRelay in front of one loopback server, until SIGINT or
// SIGTERM; SIGUSR1 prints the counters so far. With --self-check it only
// checks that relays keep the set link, and exits 0 when they do.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link_relay.h"
#include "relay_self_check.h"

namespace {

constexpr const char* kUsage =
    "usage: link_relay --target 127.0.0.1:PORT [--port P] [--rtt-ms MS] [--mbit RATE]\n"
    "       link_relay --self-check [--rtt-ms MS] [--mbit RATE]\n"
    "Defaults: any free port, RTT 40 ms, 100 Mbit/s each way (0: no limit).\n";

// Succeeds only when the whole text is one non-negative number: "40" passes, "40ms" fails because
// end stops at 'm', "" fails because end never moves, and "-1" fails the sign test.
bool parse_number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0;
}

// Prints one snapshot taken from counters(), then flushes so the line shows at once even when
// stdout is a pipe.
void print_counters(const brindlecast::relay::LinkRelay& relay) {
    const auto counted = relay.counters();
    std::printf("connections %llu, TLS handshakes %llu, bytes up %llu, bytes down %llu\n",
                static_cast<unsigned long long>(counted.connections),
                static_cast<unsigned long long>(counted.tls_handshakes),
                static_cast<unsigned long long>(counted.bytes_up),
                static_cast<unsigned long long>(counted.bytes_down));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string target;
    double port = 0;
    double rtt_ms = 40;
    double mbit = 100;
    bool self_check = false;
    // A flag with a missing or rejected value falls through to the usage branch and exit code 2;
    // for example "--port 70000" fails the 65535 bound, and "--mbit x" fails parse_number.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--target" && has_value) {
            target = argv[++i];
        } else if (arg == "--port" && has_value && parse_number(argv[i + 1], port) && port <= 65535) {
            ++i;
        } else if (arg == "--rtt-ms" && has_value && parse_number(argv[i + 1], rtt_ms)) {
            ++i;
        } else if (arg == "--mbit" && has_value && parse_number(argv[i + 1], mbit)) {
            ++i;
        } else if (arg == "--self-check") {
            self_check = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    brindlecast::relay::LinkSettings link;
    // Converted to whole microseconds, so 40 ms becomes 40000 us and anything finer than a
    // microsecond is truncated.
    link.rtt = std::chrono::microseconds(static_cast<long long>(rtt_ms * 1000));
    // With --mbit 0 this is 0 bits per second, which the usage text gives as no limit.
    link.bits_per_second = mbit * 1e6;
    // The self-check builds its own servers and relays, so --target and --port are ignored here.
    if (self_check) return brindlecast::relay::run_self_check(link, stdout) ? 0 : 1;

    const auto colon = target.rfind(':');
    if (colon == std::string::npos) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    brindlecast::relay::LinkRelay relay(target.substr(0, colon), std::atoi(target.c_str() + colon + 1), link);
    // Port 0, the default, asks for any free port; a fractional --port value is truncated by the
    // cast.
    if (!relay.start(static_cast<int>(port))) {
        std::fprintf(stderr, "link_relay: %s\n", relay.error().c_str());
        return 1;
    }
    std::printf("relaying %s to %s: RTT %.1f ms, %.2f Mbit/s each way\n", relay.host().c_str(), target.c_str(), rtt_ms,
                mbit);
    std::fflush(stdout);
    // Every signal prints the counters, but only SIGUSR1 keeps the relay running; SIGINT or
    // SIGTERM leaves the loop and stops it.
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        print_counters(relay);
        if (signal != SIGUSR1) break;
    }
    relay.stop();
    return 0;
}
