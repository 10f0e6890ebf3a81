#pragma once
// The request object's send and receive time-outs. libcurl bounds only the
// whole transfer; the platform's time-outs bound how long one direction may
// stand still, so a stalled server ends the request while a slow but moving
// one does not. Internal to the net layer.

#include <chrono>
#include <cstdint>
#include <optional>

#include <curl/curl.h>

#include "net/low_speed_rule.h"

namespace brindlecast {

class IdleTimeouts {
public:
    IdleTimeouts() = default;
    IdleTimeouts(const IdleTimeouts&) = delete;
    IdleTimeouts& operator=(const IdleTimeouts&) = delete;

    /// Watches the transfer about to run on easy: once connected, it ends
    /// when nothing moved for send_ms while the body goes out, or for
    /// receive_ms otherwise; 0 or less: no bound.
    void attach(CURL* easy, long send_ms, long receive_ms);

private:
    using Clock = LowSpeedRule::Clock;

    static int on_connected(void* self, char*, char*, int, int) noexcept;
    static int on_progress(void* self, curl_off_t, curl_off_t down_now, curl_off_t up_total,
                           curl_off_t up_now) noexcept;
    void start(Clock::time_point now);
    bool stalled(Clock::time_point now, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now);

    CURL* easy_ = nullptr;
    std::chrono::milliseconds send_{0};
    std::chrono::milliseconds receive_{0};
    // Signs of life: each time a count of bytes moved, headers included.
    std::int64_t moves_ = 0;
    curl_off_t last_down_ = 0;
    curl_off_t last_up_ = 0;
    long last_headers_ = 0;
    // From each connection on (the connect time-out covers the time before).
    std::optional<LowSpeedRule> sending_;
    std::optional<LowSpeedRule> receiving_;
};

}  // namespace brindlecast
