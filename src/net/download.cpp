#include "net/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "net/segmented_download.h"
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

namespace {

// One call of download_with_progress, step by step.
class DownloadCall {
public:
    DownloadCall(std::string_view local_path, const ProgressRoutine& progress,
                 const DownloadSettings& settings)
        : local_path_(local_path),
          target_(cp936_to_utf8(local_path)),
          settings_(settings),
          buffer_(kDownloadBlockSize, '\0'),
          tally_(progress) {}

    int run(std::string_view address, std::int64_t offset, bool resume) {
        handles_ = CurlHandles::make(static_cast<std::size_t>(connections()));
        if (!handles_) return fail(messages_.connect_error, "libcurl could not be set up");
        if (!open_partial()) return -1;
        request_.address = encode_address(address);
        request_.agent = download_agent_text(uptime_ms());
        if (!prepare_body(offset, resume)) return -1;
        return run_tries(resume);
    }

private:
    // The partial file beside the target, locked; false after a notice.
    bool open_partial() {
        // A folder of that name cannot take the file; say so before fetching
        // anything rather than failing the rename at the end.
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            return refuse(messages_.open_error, std::strerror(EISDIR));
        }
        switch (part_.open(target_)) {
            case PartialFile::OpenResult::opened:
                return true;
            case PartialFile::OpenResult::busy:
                return refuse(messages_.open_error, "another download is writing this file");
            case PartialFile::OpenResult::not_a_file:
                // Left as it is: someone may have planted it to redirect the write.
                return refuse(messages_.open_error,
                              "a link or no plain file stands where the partial file or its sidecar goes");
            case PartialFile::OpenResult::failed:
                return refuse(messages_.open_error, std::strerror(errno));
        }
        return false;
    }

    // What the body continues: the target's first offset bytes, what an
    // earlier run of the same address left, or nothing. False after a notice.
    bool prepare_body(std::int64_t offset, bool resume) {
        sidecar_.load();
        sidecar_.hold_at_most(part_.size());
        caller_offset_ = resume ? offset : 0;
        if (resume && offset > 0) {
            // The caller vouches for the target's first offset bytes.
            sidecar_.forget();
            if (!part_.restart() || !copy_prefix(target_, part_, offset, buffer_)) {
                part_.remove();
                return refuse(messages_.open_error, "the file is shorter than the offset");
            }
            tally_.ask_from(offset);
        } else if (!(resume && settings_.continue_partial &&
                     sidecar_.known().address == request_.address && part_.size() > 0)) {
            sidecar_.forget();
            if (!part_.restart()) {
                part_.remove();
                return refuse(messages_.open_error, std::strerror(errno));
            }
        }
        tally_.call_began_with(held_now().held_bytes());
        return true;
    }

    int run_tries(bool resume) {
        const TransferLimits& limits = settings_.net.limits;
        RetryBudget budget(limits.retries);
        while (true) {
            const HeldRanges held = held_now();
            request_.offset = held.first_missing();
            // Without resume the first try asks for no range; a later one
            // continues behind what arrived.
            request_.header_block =
                download_header_block(resume || request_.offset > 0, request_.offset);
            TryOutcome outcome;
            bool final = false;
            if (segmented(held)) {
                // After a range answered with something else, one connection
                // asks for the rest of each hole.
                SegmentedOutcome tried = run_segmented_try(
                    {request_, part_, sidecar_, tally_, *handles_, settings_, held,
                     ranges_unreliable_ ? 1 : connections(), ranges_unreliable_});
                outcome = std::move(tried.outcome);
                final = tried.final;
                ranges_unreliable_ = ranges_unreliable_ || tried.ranges_unreliable;
            } else {
                outcome = run_download_try(handles_->multi(), handles_->easy(), request_, part_,
                                           sidecar_, tally_, settings_.net);
            }
            if (outcome.end == TryEnd::complete) {
                if (part_.commit()) return 0;
                return fail(messages_.write_error, std::strerror(errno));
            }
            const bool changed = outcome.end == TryEnd::changed;
            const std::int64_t held_after = held_now().held_bytes();
            if (changed && !start_over()) return fail(messages_.write_error, std::strerror(errno));
            // A link that keeps breaking but keeps delivering gets there; a
            // dead one, or one that sends a few bytes or the same first bytes
            // again and again, is given up.
            const bool further =
                !changed && took_further(held.held_bytes(), held_after, sidecar_.known().total);
            const bool again =
                changed || (outcome.end != TryEnd::stopped && worth_retrying(outcome.end));
            if (final || !budget.next_try(again, further, changed)) return give_up(outcome);
            log_retry(budget);
            const auto wait = retry_wait(limits, further, budget.idle_tries(), outcome.retry_after);
            if (!wait_unless_stopped(wait, settings_.net.stop)) {
                leave_partial();
                return -1;  // stopped while waiting
            }
        }
    }

    int connections() const { return std::clamp(settings_.net.limits.connections, 1, kMaxConnections); }

    // What the partial file holds: the ranges its sidecar names, or its
    // first bytes, as many as it is long.
    HeldRanges held_now() const {
        if (sidecar_.known().held) return *sidecar_.known().held;
        return HeldRanges::prefix(part_.size());
    }

    // Several connections, or a file left with holes by several: the
    // caller's own offset keeps to one, and so does a server whose ranges
    // are not to be trusted, once no holes are left.
    bool segmented(const HeldRanges& held) const {
        if (caller_offset_ > 0) return false;
        const bool holes = held.held_bytes() != held.first_missing();
        return holes || (connections() > 1 && !ranges_unreliable_);
    }

    // What the partial file holds is of another resource.
    bool start_over() {
        sidecar_.forget();
        tally_.restart();
        return part_.restart();
    }

    void log_retry(const RetryBudget& budget) {
        if (settings_.log == nullptr) return;
        append_log(*settings_.log, retry_log_message(budget.used(), budget.retries()), *settings_.clock);
    }

    int give_up(const TryOutcome& outcome) {
        leave_partial();
        switch (outcome.end) {
            case TryEnd::stopped:
                return -1;  // whoever asked to stop knows why: no notice
            case TryEnd::status:
            case TryEnd::server_error:
                return fail(messages_.status_error + format_number(outcome.status), outcome.reason);
            case TryEnd::local:
                return fail(messages_.write_error, outcome.reason);
            default:
                return fail(messages_.read_error, outcome.reason);
        }
    }

    // A partial file is kept for a later run only when it holds bytes of a
    // resource its sidecar names.
    void leave_partial() {
        if (held_now().held_bytes() == 0 || sidecar_.known().address.empty()) part_.remove();
    }

    // The notice says which file failed and why.
    int fail(const std::string& text, std::string_view reason) {
        if (settings_.notifier != nullptr) {
            std::string detail(local_path_);
            if (!reason.empty()) detail += ": " + utf8_to_cp936(reason);
            settings_.notifier->notify(text, messages_.caption, detail);
        }
        return -1;
    }
    bool refuse(const std::string& text, std::string_view reason) {
        fail(text, reason);
        return false;
    }

    const Messages messages_;
    const std::string_view local_path_;
    const std::string target_;
    const DownloadSettings& settings_;
    std::optional<CurlHandles> handles_;
    PartialFile part_;
    SidecarKeeper sidecar_{part_};
    TryRequest request_;
    std::vector<char> buffer_;
    DownloadTally tally_;
    std::int64_t caller_offset_ = 0;
    // A range was answered with something else: one connection from now on.
    bool ranges_unreliable_ = false;
};

}  // namespace

int download_with_progress(std::string_view address, std::string_view local_path,
                           const ProgressRoutine& progress, std::int64_t offset, bool resume,
                           const DownloadSettings& settings) {
    DownloadCall call(local_path, progress, settings);
    return call.run(address, offset, resume);
}

}  // namespace brindlecast
