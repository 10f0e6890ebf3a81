/*
 * Turns a batch file into a list of addresses, and finished entries into summary lines and exit
 * statuses. read_batch_file reads the file, or standard input, to its end in short polled steps,
 * so a stop request is noticed within about 100 ms; it refuses more than 16 MiB and hands the text
 * to batch_addresses. Afterwards entry_complete is the one test of success that summary_line and
 * both exit-status functions share. File names and video keys are converted from code page 936
 * before they are shown.
 */
#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/cp936.h"
#include "text/shown_text.h"

namespace brindlecast {
namespace {

// A list of addresses is a few kilobytes; this only keeps a mistaken
// "-a /dev/zero" from eating the memory.
constexpr std::size_t kMaxBatchFileBytes = std::size_t{16} << 20;

// Closes what it opened; standard input stays open.
class InputFile {
public:
    // For "-" the descriptor is 0 and is not owned, so the destructor leaves standard input open.
    // A failed open leaves fd_ at -1, which read_batch_file reports using errno.
    explicit InputFile(const std::string& path)
        : owned_(path != "-"), fd_(owned_ ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : 0) {}
    ~InputFile() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }

private:
    bool owned_;
    int fd_;
};

// The line is already split at LF, so the blanks here include the CR of a CR LF ending. For
// example, " ab\r" gives first 1 and last 2, so the result is "ab"; a line of blanks only gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// An empty list gives an empty string; {"a", "b"} gives "a, b".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string saved_files(const RunReport& report) {
    if (report.saved_paths.empty()) return "nothing";
    std::vector<std::string> names;
    // Every file lies in the run directory; its name is what a user looks for.
    for (const std::string& path : report.saved_paths) {
        // When the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is
        // kept; "/out/x.pdf" gives "x.pdf".
        names.push_back(cp936_to_utf8(std::string_view(path).substr(path.rfind('/') + 1)));
    }
    return joined(names);
}

std::string failed_parts(const RunReport& report) {
    // Without parsed details, "details" is the only part named.
    if (!report.details_parsed) return "details";
    std::vector<std::string> parts;
    if (!report.document_saved) parts.push_back("PDF");
    for (const std::string& key : report.videos_failed) parts.push_back("video " + cp936_to_utf8(key));
    return joined(parts);
}

}  // namespace

std::vector<std::string> batch_addresses(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // A byte order mark is dropped only at the very start, never in later lines.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::vector<std::string> addresses;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack its "\n"; then find gives npos and the rest is consumed.
        // "a\n\nb\n" yields "a" and "b", with no empty third line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The '#' test runs after trimming, so "  # note" is skipped as well.
        if (!line.empty() && line.front() != '#') addresses.emplace_back(line);
    }
    return addresses;
}

std::string batch_source_name(const std::string& path) {
    return path == "-" ? std::string("standard input") : "batch file " + path;
}

BatchFile read_batch_file(const std::string& path, const std::stop_token& stop) {
    BatchFile file;
    const std::string name = batch_source_name(path);
    const auto fail = [&](const std::string& why) {
        file.error = shown_text("cannot read " + name + ": " + why);
        return file;
    };
    const InputFile input(path);
    // The message carries errno as open left it.
    if (input.fd() < 0) return fail(std::strerror(errno));
    std::string text;
    char buffer[8192];
    for (;;) {
        // A stop returns ok false with error left empty, which is how a caller tells a stop from a
        // failure.
        if (stop.stop_requested()) return file;
        // Short waits: a terminal may hold standard input open for long.
        pollfd ready{input.fd(), POLLIN, 0};
        const int polled = poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) return fail(std::strerror(errno));
        // A timeout (0) and an interrupted poll both loop back, so the stop token is checked
        // again.
        if (polled <= 0) continue;
        const ssize_t got = read(input.fd(), buffer, sizeof buffer);
        if (got < 0) {
            // EAGAIN can come from a non-blocking descriptor; the loop goes back to poll instead
            // of failing.
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(std::strerror(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is checked after each append, so up to one buffer (8 KiB) past the cap is held
        // before the read is refused.
        if (text.size() > kMaxBatchFileBytes) return fail("larger than 16 MiB");
    }
    // An empty file, or one holding only comments, still counts as ok but has no addresses.
    file.addresses = batch_addresses(text);
    file.ok = true;
    return file;
}

// A stopped or invalid run is never complete, even when its files were saved.
bool entry_complete(const GoOutcome& outcome) {
    const RunReport& report = outcome.report;
    return outcome.kind == GoOutcome::Kind::succeeded && report.document_saved &&
           report.videos_saved == report.videos_wanted;
}

std::string summary_line(const BatchEntry& entry) {
    const std::string case_id = extract_case_id(entry.address);
    std::string line = (case_id.empty() ? entry.address : case_id) + ": ";
    const GoOutcome& outcome = entry.outcome;
    // Duplicates come first because they also have ran false and would otherwise read "not
    // started". duplicate_of counts from 0, so index 0 is shown as "entry 1".
    if (entry.duplicate_of) {
        line += "duplicate of entry " + std::to_string(*entry.duplicate_of + 1) + ", fetched once";
    } else if (!entry.ran) {
        line += "not started";
    } else if (outcome.kind == GoOutcome::Kind::invalid_address) {
        line += "no identifier in the address";
    } else if (outcome.kind == GoOutcome::Kind::stopped) {
        line += "stopped: saved " + saved_files(outcome.report);
    } else if (entry_complete(outcome)) {
        line += "complete: " + saved_files(outcome.report);
    } else {
        line += "incomplete: saved " + saved_files(outcome.report) + "; failed: " +
                failed_parts(outcome.report);
    }
    // Identifiers, addresses and file names all come from outside.
    return shown_text(line) + "\n";
}

int batch_exit_status(const std::vector<BatchEntry>& entries) {
    for (const BatchEntry& entry : entries) {
        if (entry.duplicate_of) continue;  // the entry it repeats answers for it
        // An address without an identifier has ran true but cannot be complete, so it yields 1
        // here. An empty batch yields 0.
        if (!entry.ran || !entry_complete(entry.outcome)) return kExitIncomplete;
    }
    return kExitComplete;
}

int single_exit_status(const GoOutcome& outcome) {
    // Only a single address makes a missing identifier a usage error (2); in a batch it is 1.
    if (outcome.kind == GoOutcome::Kind::invalid_address) return kExitUsage;
    return entry_complete(outcome) ? kExitComplete : kExitIncomplete;
}

}  // namespace brindlecast
