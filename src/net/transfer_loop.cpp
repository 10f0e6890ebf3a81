#include "net/transfer_loop.h"

#include <algorithm>
#include <stop_token>

#include "net/low_speed_rule.h"

namespace brindlecast {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Even with nothing to wait for, look at the rules this often.
constexpr milliseconds kLongestWait(1000);

class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~Attachment() {
        if (attached_) curl_multi_remove_handle(multi_, easy_);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    bool attached() const { return attached_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_ = false;
};

// Bytes that came in, headers included: a server dripping header lines is
// as slow as one dripping the body.
std::int64_t bytes_received(CURL* easy) {
    curl_off_t body = 0;
    long headers = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    return static_cast<std::int64_t>(body) + headers;
}

}  // namespace

TransferResult run_transfer(CURLM* multi, CURL* easy, const NetSettings& net,
                            std::optional<milliseconds> deadline) {
    TransferResult result;
    const Attachment attachment(multi, easy);
    if (!attachment.attached()) return result;
    // Wakes the poll below from whichever thread asks to stop.
    const std::stop_callback wake(net.stop, [multi] { curl_multi_wakeup(multi); });

    const Clock::time_point start = Clock::now();
    LowSpeedRule slow(net.limits.low_speed_bytes_per_second, net.limits.low_speed_window, start);
    while (true) {
        if (net.stop.stop_requested()) {
            result.end = TransferEnd::stopped;
            return result;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result.end = TransferEnd::finished;
            result.code = CURLE_RECV_ERROR;
            return result;
        }
        if (running == 0) break;
        const Clock::time_point now = Clock::now();
        if (slow.too_slow(now, bytes_received(easy))) {
            result.end = TransferEnd::too_slow;
            return result;
        }
        milliseconds wait = std::min(kLongestWait, slow.check_interval());
        if (deadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(start + *deadline - now);
            if (left.count() <= 0) {
                result.end = TransferEnd::past_deadline;
                return result;
            }
            wait = std::min(wait, left);
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)),
                            nullptr) != CURLM_OK) {
            result.end = TransferEnd::finished;
            result.code = CURLE_RECV_ERROR;
            return result;
        }
    }
    result.end = TransferEnd::finished;
    result.code = CURLE_RECV_ERROR;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result.code = message->data.result;
        }
    }
    return result;
}

}  // namespace brindlecast
