/*
 * Runs a program on a new pseudo-terminal made by forkpty and keeps every byte it writes until
 * reading the master side fails, then reaps the child for its exit code. The child switches off
 * output processing first, so the screen holds exactly what the program wrote.
 */
#include "run_in_terminal.h"

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "run_process.h"

namespace brindlecast::testing {

TerminalResult run_in_terminal(const std::string& program, const std::vector<std::string>& arguments) {
    TerminalResult result;
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    int master = -1;
    // The argument vector is built before forking, so the child allocates nothing.
    const std::vector<char*> argv = exec_arguments(program, arguments);
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    // When forkpty fails, the result keeps an exit code of -1 and an empty screen.
    if (pid < 0) return result;
    if (pid == 0) {
        // Bytes as the program wrote them: no "\n" turned into "\r\n".
        termios mode{};
        if (tcgetattr(0, &mode) == 0) {
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(0, TCSANOW, &mode);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the caller then sees exit code 127.
        _exit(127);
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            result.screen.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EIO: every slave descriptor is closed, the program is gone.
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal leaves exit_code at -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace brindlecast::testing
