/*
 * Builds the environment a retrieval test runs in. The constructor mounts the demo library's
 * handlers on a resource server and a preview server, starts both, then hands their hosts back to
 * the library. It then fills the Environment with those hosts, a run folder, the recorders, the
 * fixed clock and the test certificate. The destructor stops both servers and deletes the run
 * folder. The log helpers decode the recorded CP936 lines to UTF-8, then strip the fixture stamp
 * and CR LF or count the progress lines.
 */
#include "library_fixture.h"

#include <cstdlib>
#include <system_error>

#include "text/cp936.h"

namespace brindlecast::testing {
namespace {

// mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern string
// becomes the path; on failure the path is empty.
std::filesystem::path make_temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brindlecast-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// rfind from position 0 only tests for a prefix, so this matches messages whose stamp has already
// been removed.
bool is_progress(const std::string& message) { return message.rfind("已下载:", 0) == 0; }

}  // namespace

LibraryFixture::LibraryFixture(demo::Catalogue catalogue)
    : library_(std::make_unique<demo::DemoLibrary>(std::move(catalogue))),
      run_directory_(make_temporary_folder()) {
    // Handlers go on before start(); the hosts are only known after start() binds the ports, so
    // set_hosts comes last.
    library_->mount(resource_.server(), preview_.server());
    resource_.start();
    preview_.start();
    library_->set_hosts(resource_.host(), preview_.host());

    environment_.resource_host = resource_.host();
    environment_.preview_host = preview_.host();
    // The run folder is given in CP936, the same encoding log_lines decodes the recorded lines
    // from.
    environment_.run_directory = utf8_to_cp936(run_directory_.string());
    environment_.log = &log;
    environment_.notifier = &notifier;
    environment_.clock = &clock;
    environment_.net.ca_file = test_certificate_path();
    // Retries follow each other at once: the tries are what a test looks at,
    // not the waits between them.
    environment_.net.limits.first_retry_wait = std::chrono::milliseconds(1);
}

LibraryFixture::~LibraryFixture() {
    resource_.stop();
    preview_.stop();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(run_directory_, ignored);
}

std::vector<std::string> LibraryFixture::log_lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) lines.push_back(cp936_to_utf8(line));
    return lines;
}

std::vector<std::string> LibraryFixture::messages_without_progress() const {
    std::vector<std::string> messages;
    const std::string stamp = kFixtureStamp;
    for (const std::string& line : log_lines()) {
        std::string message = line;
        // With the fixed clock, "12/9 14:05:09: done\r\n" becomes "done".
        if (message.rfind(stamp, 0) == 0) message.erase(0, stamp.size());
        if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0) {
            message.erase(message.size() - 2);
        }
        if (!is_progress(message)) messages.push_back(message);
    }
    return messages;
}

std::size_t LibraryFixture::progress_line_count() const {
    std::size_t count = 0;
    // The progress prefix must follow the stamp directly for a line to count.
    const std::string prefix = std::string(kFixtureStamp) + "已下载:";
    for (const std::string& line : log_lines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace brindlecast::testing
