#include "net/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "log/activity_log.h"
#include "net/curl_handles.h"
#include "net/download_try.h"
#include "net/file_descriptor.h"
#include "net/partial_file.h"
#include "net/web_address.h"
#include "text/cp936.h"
#include "text/format_number.h"

namespace brindlecast {
namespace {

constexpr std::string_view kHeaderBlock =
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
static_assert(kHeaderBlock.size() == 156);

std::int64_t uptime_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Puts the first `length` bytes of the file at source into the partial file;
// false when the file is missing or shorter, since a resume after it would
// leave a gap.
bool copy_prefix(const std::string& source, PartialFile& part, std::int64_t length,
                 std::vector<char>& buffer) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    std::int64_t position = part.size();
    while (length > 0) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = read_some(in.get(), buffer.data(), want);
        if (got <= 0 || !part.write_at(position, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        position += got;
        length -= got;
    }
    return true;
}

// Waits, unless stop is asked for first; false then.
bool wait_unless_stopped(std::chrono::milliseconds wait, const std::stop_token& stop) {
    if (wait.count() <= 0) return !stop.stop_requested();
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return !woken.wait_for(lock, stop, wait, [] { return false; });
}

struct Messages {
    std::string caption = cp936("信息：");
    std::string connect_error = cp936("Internet连接错误!");
    std::string open_error = cp936("不能打开本地的文件!");
    std::string read_error = cp936("读文件出错!");
    std::string write_error = cp936("写本地的文件出错!");
    std::string status_error = cp936("下载失败,服务器返回状态: ");
    std::string retrying = cp936("下载中断,正在重试(");
};

}  // namespace

std::string download_header_block(bool resume, std::int64_t offset) {
    std::string block(kHeaderBlock);
    if (resume) {
        block += "\r\nRange:bytes=";
        block += format_number(offset);
        block += '-';
    }
    return block;
}

std::string download_agent_text(std::int64_t uptime_ms) {
    // The counter wraps at 2^32 and reads negative in its upper half.
    const auto counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(uptime_ms));
    return "Agent" + format_number(counter);
}

int download_with_progress(std::string_view address, std::string_view local_path,
                           const ProgressRoutine& progress, std::int64_t offset, bool resume,
                           const DownloadSettings& settings) {
    const Messages messages;
    const std::string target = cp936_to_utf8(local_path);
    // The notice says which file failed and why.
    auto fail = [&](const std::string& text, std::string_view reason) {
        if (settings.notifier != nullptr) {
            std::string detail(local_path);
            if (!reason.empty()) detail += ": " + utf8_to_cp936(reason);
            settings.notifier->notify(text, messages.caption, detail);
        }
        return -1;
    };

    std::optional<CurlHandles> handles = CurlHandles::make();
    if (!handles) return fail(messages.connect_error, "libcurl could not be set up");

    // A folder of that name cannot take the file; say so before fetching
    // anything rather than failing the rename at the end.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return fail(messages.open_error, std::strerror(EISDIR));
    }
    PartialFile part;
    switch (part.open(target)) {
        case PartialFile::OpenResult::opened:
            break;
        case PartialFile::OpenResult::busy:
            return fail(messages.open_error, "another download is writing this file");
        case PartialFile::OpenResult::not_a_file:
            // Left as it is: someone may have planted it to redirect the write.
            return fail(messages.open_error,
                        "a link or no plain file stands where the partial file or its sidecar goes");
        case PartialFile::OpenResult::failed:
            return fail(messages.open_error, std::strerror(errno));
    }

    TryRequest request;
    request.address = encode_address(address);
    request.agent = download_agent_text(uptime_ms());
    std::vector<char> buffer(kDownloadBlockSize, '\0');
    DownloadTally tally;
    PartialValidators known = part.stored_validators();
    if (resume && offset > 0) {
        // The caller vouches for the target's first offset bytes.
        known = {};
        if (!part.restart() || !copy_prefix(target, part, offset, buffer)) {
            part.remove();
            return fail(messages.open_error, "the file is shorter than the offset");
        }
        tally.range_base = offset;
    } else if (!(resume && settings.continue_partial && known.address == request.address &&
                 part.size() > 0)) {
        known = {};
        if (!part.restart()) {
            part.remove();
            return fail(messages.open_error, std::strerror(errno));
        }
    }
    tally.call_base = part.size();

    // A partial file is kept for a later run only when it holds bytes of a
    // resource its sidecar names.
    auto leave_partial = [&] {
        if (part.size() == 0 || known.address.empty()) part.remove();
    };
    const TransferLimits& limits = settings.net.limits;
    // Tries given again since the file last got further; a try that takes
    // it further gives them back, except those spent on starting over after
    // the resource changed, so a server whose every answer differs cannot
    // restart the download for ever.
    int retries = 0;
    int restarts = 0;
    int idle_tries = 0;
    while (true) {
        request.offset = part.size();
        // Without resume the first try asks for no range; a later one
        // continues behind what arrived.
        request.header_block = download_header_block(resume || request.offset > 0, request.offset);
        const TryOutcome outcome = run_download_try(handles->multi(), handles->easy(), request, part, known,
                                                    tally, buffer, progress, settings.net);
        if (outcome.end == TryEnd::complete) {
            if (part.commit()) return 0;
            return fail(messages.write_error, std::strerror(errno));
        }
        const bool changed = outcome.end == TryEnd::changed && request.offset > 0;
        if (changed) {
            // What the partial file holds is of another resource: start over.
            known = {};
            tally.range_base = 0;
            tally.call_base = 0;
            if (!part.restart()) return fail(messages.write_error, std::strerror(errno));
        }
        // A link that keeps breaking but keeps delivering gets there; a dead
        // one, or one that sends a few bytes or the same first bytes again
        // and again, is given up.
        const bool further = !changed && took_further(request.offset, part.size(), known.total);
        if (further) retries = restarts;
        const bool again = changed || (outcome.end != TryEnd::stopped && worth_retrying(outcome.end));
        if (again && retries < limits.retries) {
            ++retries;
            if (changed) ++restarts;
            idle_tries = further ? 0 : idle_tries + 1;
            if (settings.log != nullptr) {
                append_log(*settings.log,
                           messages.retrying + format_number(retries) + "/" +
                               format_number(limits.retries) + ")",
                           *settings.clock);
            }
            const auto wait = retry_wait(limits, further, idle_tries, outcome.retry_after);
            if (wait_unless_stopped(wait, settings.net.stop)) continue;
            leave_partial();
            return -1;  // stopped while waiting
        }
        leave_partial();
        switch (outcome.end) {
            case TryEnd::stopped:
                return -1;  // whoever asked to stop knows why: no notice
            case TryEnd::status:
            case TryEnd::server_error:
                return fail(messages.status_error + format_number(outcome.status), outcome.reason);
            case TryEnd::local:
                return fail(messages.write_error, outcome.reason);
            default:
                return fail(messages.read_error, outcome.reason);
        }
    }
}

}  // namespace brindlecast
