#pragma once
// A benchmark's client run as a child process and measured: the wall time
// from its spawn to its exit, the processor time and the peak memory it took.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlecast::bench {

struct ChildRun {
    bool started = false;
    bool stopped = false;  ///< killed at the limit
    int exit_code = -1;    ///< -1 unless it exited by itself: not started, stopped, or ended by a signal
    int signal = 0;        ///< the signal that ended it, if one did
    double seconds = 0;    ///< wall time from the spawn to the exit
    double cpu = 0;        ///< user + system time of the child
    long peak_kib = 0;     ///< its ru_maxrss

    /// As a shell says it: the exit code, 128 + the signal, -1 when it did not start.
    int shell_status() const;
};

/// Runs arguments[0] (looked up on PATH) with standard input from /dev/null and
/// standard output and error into the one file log. A limit above zero kills
/// the child once it has run that long; zero waits as long as it takes.
ChildRun run_child(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                   std::chrono::seconds limit = std::chrono::seconds(0));

/// Clears the proxy settings of the environment, so that every client the
/// benchmark starts talks to its loopback servers directly.
void clear_proxy_settings();

}  // namespace brindlecast::bench
