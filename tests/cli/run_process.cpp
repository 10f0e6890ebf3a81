/*
 * Runs a child process over three pipes, feeding its standard input while draining its standard
 * output and error in one poll loop, then waits for its exit status. exec_arguments builds the
 * execv vector in the parent, before the fork. An optional watcher sees the whole standard output
 * each time it grows and is given the child's pid.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

namespace brindlecast::testing {

std::vector<char*> exec_arguments(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // execv takes char* const[], hence the casts. The pointers stay valid only while program and
    // the argument strings live unchanged.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir, const std::string& input,
                          const OutputWatcher& watch) {
    ProcessResult result;
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    // On failure to make the pipes, the result keeps exit code -1 and no output.
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    const std::vector<char*> argv = exec_arguments(program, arguments);
    const pid_t pid = fork();
    // The child moves its pipe ends onto descriptors 0, 1 and 2 and closes the parent's ends, so
    // its standard input ends once the parent closes the write side.
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes the child's ends; otherwise its reads would never see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child that leaves before reading all its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Feed the input and read both outputs together, so that no pipe fills
    // up and blocks either side.
    std::array<pollfd, 3> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}}};
    std::size_t fed = 0;
    // With no input the write end closes at once, so the child reads end of file immediately; a
    // negative fd makes poll ignore that slot.
    if (input.empty()) {
        close(in_pipe[1]);
        fds[2].fd = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[8192];
    // The loop ends only when both outputs have closed; a standard input still open does not keep
    // it going.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            // Readiness without POLLOUT, such as an error or hangup, counts as a failed write and
            // closes the input. A partial write advances fed, and the next round writes the rest.
            const ssize_t n = (fds[2].revents & POLLOUT) != 0
                                  ? write(fds[2].fd, input.data() + fed, input.size() - fed)
                                  : -1;
            if (n > 0) fed += static_cast<std::size_t>(n);
            if (n <= 0 || fed == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            // A read of zero bytes (end of file) or an error closes that output and takes it out
            // of the poll set.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                if (i == 0 && watch) watch(result.out, pid);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    // The input may still be open if the child closed both outputs before reading all of it.
    if (fds[2].fd >= 0) close(fds[2].fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace brindlecast::testing
