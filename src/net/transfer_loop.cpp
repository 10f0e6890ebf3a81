/*
 * Drives libcurl transfers on one multi handle until each ends. attach adds a handle with its own
 * low-speed rule and deadline to running_. run_until loops through perform, collecting libcurl's
 * finished transfers, applying the rules and polling. Each transfer that ends leaves the multi
 * handle and waits in ended_ until it is handed back, oldest first, one per call. A stop callback
 * wakes the poll, so a stop request is seen without waiting out the timeout. run_transfer wraps
 * one transfer in a host slot and a driver of its own.
 */
#include "net/transfer_loop.h"

#include <algorithm>

#include "net/transfer_slot.h"

namespace brindlecast {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Even with nothing to wait for, look at the rules this often.
constexpr milliseconds kLongestWait(1000);

// Bytes that came in, headers included: a server dripping header lines is
// as slow as one dripping the body.
std::int64_t bytes_received(CURL* easy) {
    curl_off_t body = 0;
    long headers = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    // CURLINFO_HEADER_SIZE is a long while the body count is curl_off_t, so both are widened to
    // one sum.
    return static_cast<std::int64_t>(body) + headers;
}

TransferResult finished(CURLcode code) { return {TransferEnd::finished, code}; }

}  // namespace

TransferDriver::TransferDriver(CURLM* multi, const NetSettings& net)
    : multi_(multi), net_(net), wake_(net.stop, Wake{multi}) {}

TransferDriver::~TransferDriver() {
    // Transfers already in ended_ left the multi handle in end, so only running ones are removed
    // here.
    for (const Running& transfer : running_) curl_multi_remove_handle(multi_, transfer.easy);
}

bool TransferDriver::attach(CURL* easy, std::optional<milliseconds> deadline) {
    // A refused handle is not tracked, so it never shows up in ended_.
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
    // The low-speed window and the deadline count from the same instant.
    const Clock::time_point start = Clock::now();
    running_.push_back({easy,
                        LowSpeedRule(net_.limits.low_speed_bytes_per_second,
                                     net_.limits.low_speed_window, start),
                        deadline ? std::optional(start + *deadline) : std::nullopt});
    return true;
}

void TransferDriver::end(std::size_t index, TransferResult result) {
    CURL* easy = running_[index].easy;
    curl_multi_remove_handle(multi_, easy);
    // Erasing shifts later entries down: callers either walk backwards or always end index 0.
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
    ended_.push_back({easy, result});
}

void TransferDriver::collect_finished(bool all_done) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        // Only completion messages matter; any other kind is skipped.
        if (message->msg != CURLMSG_DONE) continue;
        const auto found = std::find_if(running_.begin(), running_.end(), [&](const Running& r) {
            return r.easy == message->easy_handle;
        });
        // The result lives in the message, which removing the handle frees.
        const CURLcode code = message->data.result;
        // A handle that is not running, for example one a rule already ended, is ignored.
        if (found != running_.end()) {
            end(static_cast<std::size_t>(found - running_.begin()), finished(code));
        }
    }
    // Gone without a word from libcurl: no answer to trust.
    while (all_done && !running_.empty()) end(0, finished(CURLE_RECV_ERROR));
}

milliseconds TransferDriver::apply_rules(Clock::time_point now) {
    milliseconds wait = kLongestWait;
    // Walks backwards so that erasing entry i leaves the entries not yet visited in place.
    for (std::size_t i = running_.size(); i-- > 0;) {
        Running& transfer = running_[i];
        if (transfer.slow.too_slow(now, bytes_received(transfer.easy))) {
            end(i, {TransferEnd::too_slow});
            continue;
        }
        // The wait shrinks to the shortest check interval of the transfers still running.
        wait = std::min(wait, transfer.slow.check_interval());
        if (transfer.deadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(*transfer.deadline - now);
            // A deadline that is reached, or already past, ends the transfer.
            if (left.count() <= 0) {
                end(i, {TransferEnd::past_deadline});
                continue;
            }
            wait = std::min(wait, left);
        }
    }
    return wait;
}

TransferDriver::Ended TransferDriver::hand_back() {
    // Nothing ended gives an Ended with a null handle.
    if (ended_.empty()) return {};
    const Ended ended = ended_.front();
    ended_.erase(ended_.begin());
    return ended;
}

TransferDriver::Ended TransferDriver::run_until_one_ends() {
    // The max time point never passes, and an empty back is never called.
    return run_until(Clock::time_point::max(), {});
}

TransferDriver::Ended TransferDriver::run_until(Clock::time_point until, const std::function<bool()>& back) {
    // Ended transfers left from an earlier call are handed back at once, without running libcurl
    // again.
    while (ended_.empty() && !running_.empty()) {
        if (net_.stop.stop_requested()) {
            while (!running_.empty()) end(0, {TransferEnd::stopped});
            break;
        }
        int still_running = 0;
        // A failed perform leaves no transfer to trust, so every one ends with CURLE_RECV_ERROR.
        if (curl_multi_perform(multi_, &still_running) != CURLM_OK) {
            while (!running_.empty()) end(0, finished(CURLE_RECV_ERROR));
            break;
        }
        // still_running of 0 means libcurl is done with all of them; any it did not report are
        // ended.
        collect_finished(still_running == 0);
        if (!ended_.empty()) break;
        const Clock::time_point now = Clock::now();
        milliseconds wait = apply_rules(now);
        // back is checked only after a perform round and the rules, so it sees their effects.
        if (!ended_.empty() || (back && back()) || now >= until) break;
        if (until != Clock::time_point::max()) {
            // Rounds up so the poll does not wake just before until: 0.4 ms left becomes 1 ms.
            wait = std::min(wait, std::chrono::ceil<milliseconds>(until - now));
        }
        // Waits at least 1 ms, so a zero wait cannot spin; socket activity or the stop callback's
        // wakeup end it early.
        if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)),
                            nullptr) != CURLM_OK) {
            while (!running_.empty()) end(0, finished(CURLE_RECV_ERROR));
        }
    }
    return hand_back();
}

TransferResult run_transfer(CURLM* multi, CURL* easy, const NetSettings& net,
                            std::string_view address, std::optional<milliseconds> deadline) {
    // The batch counts transfers per host, not idle connections: the slot is
    // held from here to the end of the transfer.
    const std::optional<HostSlot> slot = slot_for_transfer(net, address);
    if (!slot) return {TransferEnd::stopped, CURLE_OK};
    // Declared after the slot, the driver is destroyed first, so the handle leaves the multi
    // handle before the slot goes.
    TransferDriver driver(multi, net);
    // A refused handle gives the default result, not_started.
    if (!driver.attach(easy, deadline)) return {};
    // Only this transfer is attached, so the first one to end is it.
    return driver.run_until_one_ends().result;
}

}  // namespace brindlecast
