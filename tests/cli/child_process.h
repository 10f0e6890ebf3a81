#pragma once
// A program left running in the background while the test acts on it (waits
// for something on a server, signals it, starts another beside it), then
// reaped with how it ended and the most memory it held.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brindlecast::testing {

struct ChildExit {
    int exit_code = -1;      ///< -1 when it did not exit normally
    int signal = 0;          ///< the signal that ended it; 0 when it exited
    bool timed_out = false;  ///< it outlived the wait and was killed
    std::string out;
    std::string err;
    /// ru_maxrss of the child, in KiB. The kernel counts the copy of the
    /// test's own image it held between fork and exec too; that is far below
    /// what the tests bound.
    long peak_rss_kib = 0;
    std::chrono::steady_clock::time_point ended;  ///< when the wait saw it end
};

class ChildProcess {
public:
    /// Starts program with arguments; standard input is empty, both outputs
    /// are read as they come, so that neither pipe fills up.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    /// Kills a child that is still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    /// True until the child has ended (reaped or not).
    bool running() const;
    /// Sends sig; nothing once the child has been reaped.
    void signal(int sig);
    /// Waits for the end; a child still running after limit is killed.
    /// Call once.
    ChildExit wait(std::chrono::milliseconds limit);

private:
    void read_outputs(int out_fd, int err_fd);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    std::string out_;
    std::string err_;
    std::thread reader_;
};

}  // namespace brindlecast::testing
