/*
 * Spawns a client with posix_spawnp, with standard input from /dev/null and standard output and
 * error both in one log file, then reaps it with wait4, so the same call also yields the child's
 * resource usage. Wall time is measured on the steady clock from just before the spawn; processor
 * time and peak memory come from that usage. With a limit, the wait is polled every millisecond,
 * and the child is killed with SIGKILL once the limit passes.
 */
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace brindlecast::bench {

namespace {

// Sole owner of the file actions of one spawn.
class SpawnActions {
public:
    // Destroys the actions on every way out of run_child, including the early return when the
    // spawn fails; copying is deleted so that they are never destroyed twice.
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Sums seconds and microseconds separately: 1.6 s of user time and 0.5 s of system time give 1 +
// (600000 + 500000) / 1e6 = 2.1.
double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int ChildRun::shell_status() const {
    if (exit_code >= 0) return exit_code;
    // A child killed at the limit ends by SIGKILL (9), so it reads as 137.
    return signal > 0 ? 128 + signal : -1;
}

ChildRun run_child(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                   std::chrono::seconds limit) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open, so standard error points at the log already opened as standard output.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    ChildRun run;
    const auto began = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return run;
    run.started = true;
    int status = 0;
    rusage usage{};
    if (limit.count() <= 0) {
        ::wait4(child, &status, 0, &usage);
    } else {
        // Polled, so that a client that hangs is stopped at the limit.
        while (::wait4(child, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() - began > limit) {
                ::kill(child, SIGKILL);
                ::wait4(child, &status, 0, &usage);
                run.stopped = true;
                break;
            }
            ::usleep(1000);
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.cpu = cpu_seconds(usage);
    run.peak_kib = usage.ru_maxrss;
    if (!run.stopped && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

void clear_proxy_settings() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}

}  // namespace brindlecast::bench
