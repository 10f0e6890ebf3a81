/*
 * Tests the demo library program as a running process and its credential lookup. The first test
 * spawns the program with its stdout on a pipe and parses the ready line to find both servers. It
 * then fetches from each server, sends SIGTERM and expects a clean exit. Other tests check the
 * exit status for a bad argument. They also check that demo_credentials_for takes the certificate
 * and key from share/brindlecast beside a bin folder only when both files exist, and that an
 * installed copy fails on a broken installed pair.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "demo_catalogue.h"
#include "demo_servers.h"

extern char** environ;

namespace brindlecast::demo {
namespace {

// Reads one line from fd, waiting at most timeout for it.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    // Reads one byte at a time so nothing past the newline is consumed. Returns whatever was read,
    // without a newline, when the deadline passes or read reports end of file or an error.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Polling in 100 ms slices lets the deadline be checked even when nothing arrives.
        if (poll(&p, 1, 100) <= 0) continue;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// Polls waitpid with WNOHANG every 10 ms. It returns true with status filled once the child is
// reaped, and false at the deadline, leaving the child unreaped for the caller.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DemoLibraryProgram, ServesBothServersAfterItsReadyLineAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes the read end it
    // inherited.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the system pick free ports, so the real ports are known only from the ready
    // line.
    const char* argv[] = {DEMO_LIBRARY_PROGRAM, "--resource-port", "0", "--preview-port", "0", "--print-ready", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DEMO_LIBRARY_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, read reports end of file as soon as the
    // child exits, instead of waiting for the 10 s timeout.
    close(out[1]);

    const std::string ready = read_line(out[0], std::chrono::seconds(10));
    close(out[0]);
    // "ready http://127.0.0.1:P1 https://127.0.0.1:P2"
    const std::string http_part = "ready http://127.0.0.1:";
    const std::size_t https_at = ready.find(" https://127.0.0.1:");
    // rfind with position 0 is a prefix test.
    const bool matched = ready.rfind(http_part, 0) == 0 && https_at != std::string::npos;
    // The fetches are skipped on a bad ready line, but the child is still stopped below before the
    // failure is asserted.
    if (matched) {
        const std::string resource = "http://127.0.0.1:" + ready.substr(http_part.size(), https_at - http_part.size());
        const std::string preview = "https://127.0.0.1:" + ready.substr(https_at + 19);
        const testing::Fetched detail =
            testing::fetch(resource + "/api/open/reslib/content/detail?id=" + kCaseFull + "&_=1607000000000");
        EXPECT_NE(detail.body.find("案例研究：城市更新"), std::string::npos);
        // The answer names the preview server by the port it really listens on.
        EXPECT_NE(detail.body.find(preview + "/view/city-renewal"), std::string::npos);
        const testing::Fetched config = testing::fetch(preview + "/content/city-renewal.json");
        EXPECT_EQ(config.status, 200) << "the shipped certificate must verify for 127.0.0.1";
    }
    // SIGTERM gets 5 s; otherwise SIGKILL and a blocking waitpid make sure no child is left
    // running or unreaped.
    kill(pid, SIGTERM);
    int status = 0;
    const bool stopped = wait_for_exit(pid, std::chrono::seconds(5), status);
    if (!stopped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // These asserts come only after the child is stopped, because a failing ASSERT returns from
    // the test at once.
    ASSERT_TRUE(matched) << "ready line was: " << ready;
    ASSERT_TRUE(stopped) << "no exit within 5 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DemoLibraryProgram, RejectsUnknownArguments) {
    // "nine" is not a number. The shell discards stderr, and std::system returns a wait status, so
    // it is decoded with WIFEXITED and WEXITSTATUS; exit code 2 is expected.
    const std::string command = std::string(DEMO_LIBRARY_PROGRAM) + " --resource-port nine 2> /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A folder laid out like an installed prefix (bin/, share/brindlecast/),
// removed at the end of the test.
class InstalledLayout {
public:
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder.
    InstalledLayout() {
        char pattern[] = "/tmp/brindlecast-demo-layout-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) root_ = made;
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(share());
    }
    ~InstalledLayout() {
        std::error_code ignored;
        // Removal is attempted only when mkdtemp succeeded, and errors are ignored so the
        // destructor never throws.
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path bin() const { return root_ / "bin"; }
    std::filesystem::path share() const { return root_ / "share" / "brindlecast"; }
    // The temporary ofstream creates or truncates the file and is flushed and closed at the end of
    // the statement, before any later read.
    void write(const std::filesystem::path& file, const std::string& text) const { std::ofstream(file) << text; }

private:
    std::filesystem::path root_;
};

TEST(DemoCredentials, TakesTheInstalledPairOnlyWhenBothFilesAreThere) {
    struct Case {
        const char* name;
        bool certificate;
        bool key;
        bool installed_expected;
    };
    const Case cases[] = {
        {"both installed", true, true, true},
        {"certificate only", true, false, false},
        {"key only", false, true, false},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layout for each case keeps files written for one case out of the next.
        InstalledLayout layout;
        if (c.certificate) layout.write(layout.share() / "demo_cert.pem", "certificate");
        if (c.key) layout.write(layout.share() / "demo_key.pem", "key");
        const DemoCredentials found = demo_credentials_for(layout.bin());
        if (c.installed_expected) {
            EXPECT_EQ(found.certificate, (layout.share() / "demo_cert.pem").string());
            EXPECT_EQ(found.key, (layout.share() / "demo_key.pem").string());
        } else {
            // Whenever either file is missing, both paths must fall back to the source tree's
            // pair, never a mix of the two.
            EXPECT_EQ(found.certificate, demo_certificate_path());
            EXPECT_EQ(found.key, demo_key_path());
        }
    }
    // An empty program folder must also give the fallback pair.
    const DemoCredentials without_program = demo_credentials_for({});
    EXPECT_EQ(without_program.certificate, demo_certificate_path());
}

// The source tree's pair would work, so only a start that fails on the broken
// installed pair shows the program looked beside itself first.
TEST(DemoLibraryProgram, ServesWithTheFilesInstalledBesideIt) {
    InstalledLayout layout;
    const std::filesystem::path program = layout.bin() / "brindlecast-demo-library";
    std::filesystem::copy_file(DEMO_LIBRARY_PROGRAM, program);
    layout.write(layout.share() / "demo_cert.pem", "not a certificate\n");
    layout.write(layout.share() / "demo_key.pem", "not a key\n");
    // stderr goes to a file inside the layout, so it is removed with the folder.
    const std::filesystem::path errors = layout.bin() / "errors.txt";
    // A program that wrongly starts would serve until stopped: timeout ends it with 124.
    const std::string command =
        "timeout 10 " + program.string() + " --resource-port 0 --preview-port 0 2> " + errors.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 1 here is the program's own failure on the broken pair.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cannot load the certificate"), std::string::npos) << text;
}

}  // namespace
}  // namespace brindlecast::demo
