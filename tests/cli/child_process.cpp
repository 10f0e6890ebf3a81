/*
 * Runs a program as a child with empty standard input and both outputs on pipes, which a
 * background thread drains into out_ and err_ until both pipes close. wait() waits for the end
 * through a process file descriptor when the kernel gives one, or by polling wait4 otherwise,
 * kills a child that outlives the limit, then joins the reader and hands the outputs over with the
 * exit status and peak memory. The destructor kills and reaps a child that wait() never reaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "run_process.h"

namespace brindlecast::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Skips negative descriptors, so the -1 placeholders can be passed without a check.
void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // On failure the constructor returns with pid_ still -1, so started() reports false.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_quietly(out_pipe[0]);
        close_quietly(out_pipe[1]);
        return;
    }
    // The argument array is built before fork so the child only has to exec.
    const std::vector<char*> argv = exec_arguments(program, arguments);

    const pid_t pid = ::fork();
    // In the child, dup2 places the pipe ends on 1 and 2; close_range then closes the originals
    // and everything else from 3 up; if exec fails the child exits with 127.
    if (pid == 0) {
        const int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // Nothing of the test (its servers' sockets above all) leaks into the
        // child, and it starts with the signals a shell would give it.
        ::close_range(3, ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        // An empty mask unblocks every signal, so signals the test blocked for itself still reach
        // the child.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent drops its write ends; otherwise the reader would never see end of file, since a
    // write end would stay open here.
    close_quietly(out_pipe[1]);
    close_quietly(err_pipe[1]);
    if (pid < 0) {
        close_quietly(out_pipe[0]);
        close_quietly(err_pipe[0]);
        return;
    }
    // pidfd_ may stay -1 on a kernel without pidfd_open; wait() then falls back to polling.
    pid_ = pid;
    // Through syscall(): the C library's header for it lacks C linkage.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The reader thread owns both read ends and closes them itself.
    reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0]] { read_outputs(out, err); });
}

// The kill comes first: the reader only ends once the child's pipe ends close, so joining a live
// child could block.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    close_quietly(pidfd_);
}

// si_pid stays 0 while the child has not ended; a failing waitid counts as not running.
bool ChildProcess::running() const {
    if (pid_ <= 0 || reaped_) return false;
    siginfo_t info{};
    // WNOWAIT: look without reaping, so that wait() still gets the status.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// The remaining time is worked out again on every pass, so an interrupted poll still keeps to the
// deadline; a limit of 0 ms breaks at once and the child is killed as timed out.
ChildExit ChildProcess::wait(std::chrono::milliseconds limit) {
    ChildExit result;
    if (pid_ <= 0 || reaped_) return result;
    const Clock::time_point deadline = Clock::now() + limit;
    int status = 0;
    rusage usage{};
    bool reaped = false;
    while (!reaped) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (pidfd_ >= 0) {
            pollfd ended{pidfd_, POLLIN, 0};
            const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
            // A poll error other than EINTR ends the loop and is treated like a timeout.
            if (ready < 0 && errno != EINTR) break;
            // wait4 is used over waitpid for the rusage that gives the peak memory.
            if (ready > 0) reaped = ::wait4(pid_, &status, 0, &usage) == pid_;
        } else {
            // No pidfd on this kernel: look often enough for the stop-time bounds.
            reaped = ::wait4(pid_, &status, WNOHANG, &usage) == pid_;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    result.ended = Clock::now();
    if (!reaped) {
        result.timed_out = true;
        ::kill(pid_, SIGKILL);
        ::wait4(pid_, &status, 0, &usage);
    }
    // reaped_ is set before the join so signal() and the destructor leave the pid alone from here
    // on.
    reaped_ = true;
    // out_ and err_ are written only by the reader thread, so they are moved only after it has
    // been joined.
    reader_.join();
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = std::move(out_);
    result.err = std::move(err_);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

// Both pipes are polled together, so a child filling one pipe is never stuck while the other is
// read; poll ignores an entry whose fd is -1, and the loop ends when both are closed.
void ChildProcess::read_outputs(int out_fd, int err_fd) {
    std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::string* sinks[2] = {&out_, &err_};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            // At most 8192 bytes per ready pipe per pass; end of file or a read error other than
            // EINTR closes that pipe.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    // Closes any pipe left open when poll failed and the loop broke early.
    close_quietly(fds[0].fd);
    close_quietly(fds[1].fd);
}

}  // namespace brindlecast::testing
