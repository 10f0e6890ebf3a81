#pragma once
// Drives libcurl transfers to their end on the calling thread, under the
// rules every transfer of the program shares: a stop request ends them at
// once, even while the server stalls; so do the low-speed rule and a
// deadline. Internal to the net layer.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "net/low_speed_rule.h"
#include "net/net_settings.h"

namespace brindlecast {

enum class TransferEnd {
    finished,       ///< libcurl ended it; see the result code
    stopped,        ///< stop was requested
    too_slow,       ///< the low-speed rule ended it
    past_deadline,  ///< the deadline ended it
    not_started,    ///< the handle could not be added
};

struct TransferResult {
    TransferEnd end = TransferEnd::not_started;
    CURLcode code = CURLE_OK;  ///< libcurl's result when finished
    bool ok() const { return end == TransferEnd::finished && code == CURLE_OK; }
};

/// Runs the transfers attached to one multi handle, each under its own
/// low-speed rule and deadline, and hands them back one by one as they end.
/// Whatever is still attached leaves the multi handle with the driver.
class TransferDriver {
public:
    TransferDriver(CURLM* multi, const NetSettings& net);
    ~TransferDriver();
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    /// Adds easy to the multi handle; its rules count from now. False when
    /// libcurl refused it.
    bool attach(CURL* easy, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    /// Whether nothing is attached.
    bool empty() const { return running_.empty() && ended_.empty(); }

    struct Ended {
        CURL* easy = nullptr;
        TransferResult result;
    };
    /// Runs until an attached transfer ends, and returns it, no longer
    /// attached. Once stop is requested every transfer ends as stopped.
    /// Nothing attached: an Ended with no handle.
    Ended run_until_one_ends();
    /// The same, but also returns, with no handle, once `until` has passed
    /// or `back` holds after libcurl ran the transfers: for a caller with
    /// timers of its own, or work to do between two runs (adding a transfer
    /// is not allowed from inside a callback).
    Ended run_until(std::chrono::steady_clock::time_point until, const std::function<bool()>& back);

private:
    struct Running {
        CURL* easy;
        LowSpeedRule slow;
        std::optional<std::chrono::steady_clock::time_point> deadline;
    };

    // Moves the transfer at index from running to ended.
    void end(std::size_t index, TransferResult result);
    // Every finished transfer that libcurl reports, into ended.
    void collect_finished(bool all_done);
    // The rules of each transfer at now; the longest wait before the next look.
    std::chrono::milliseconds apply_rules(std::chrono::steady_clock::time_point now);
    Ended hand_back();

    // Wakes the driver's poll from whichever thread asks to stop.
    struct Wake {
        CURLM* multi;
        void operator()() const noexcept { curl_multi_wakeup(multi); }
    };

    CURLM* multi_;
    const NetSettings& net_;
    std::stop_callback<Wake> wake_;
    std::vector<Running> running_;
    std::vector<Ended> ended_;
};

/// Runs easy, set up for address (as it goes on the wire), alone inside
/// multi (which must hold no other transfer) and removes it again before
/// returning. While it runs it holds a slot of the address's host from
/// net.host_slots; waiting for one ends as stopped when stop is requested.
TransferResult run_transfer(CURLM* multi, CURL* easy, const NetSettings& net,
                            std::string_view address,
                            std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace brindlecast
