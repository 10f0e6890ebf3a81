/*
 * Watches one transfer for a direction that stands still. attach resets the counts and hooks
 * libcurl's pre-request and progress callbacks. on_connected starts a send clock and a receive
 * clock at each connection. Each progress call counts any change in the downloaded, uploaded or
 * header byte counts as a move. It then asks the clock of the current direction whether it waited
 * too long for one; a nonzero return ends the transfer.
 */
#include "net/request_idle.h"

namespace brindlecast {

void IdleTimeouts::attach(CURL* easy, long send_ms, long receive_ms) {
    easy_ = easy;
    send_ = std::chrono::milliseconds(send_ms);
    receive_ = std::chrono::milliseconds(receive_ms);
    // Resetting here lets one object serve a new transfer. With both clocks cleared, nothing is
    // judged before the first connection.
    moves_ = 0;
    last_down_ = 0;
    last_up_ = 0;
    last_headers_ = 0;
    sending_.reset();
    receiving_.reset();
    // This callback runs once a connection stands, just before the request goes out.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &IdleTimeouts::on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &IdleTimeouts::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only with this set to 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

int IdleTimeouts::on_connected(void* self, char*, char*, int, int) noexcept {
    try {
        static_cast<IdleTimeouts*>(self)->start(Clock::now());
        return CURL_PREREQFUNC_OK;
    } catch (...) {
        return CURL_PREREQFUNC_ABORT;
    }
}

// No exception may unwind through libcurl: one ends the transfer instead,
// which leaves no answer.
int IdleTimeouts::on_progress(void* self, curl_off_t, curl_off_t down_now, curl_off_t up_total,
                              curl_off_t up_now) noexcept {
    try {
        return static_cast<IdleTimeouts*>(self)->stalled(Clock::now(), down_now, up_total, up_now)
                   ? 1
                   : 0;
    } catch (...) {
        // Returning nonzero ends the transfer as failed.
        return 1;
    }
}

void IdleTimeouts::start(Clock::time_point now) {
    // Each connection, a redirect's included, starts both clocks afresh.
    sending_.emplace(LowSpeedRule::idle(send_, now, moves_));
    receiving_.emplace(LowSpeedRule::idle(receive_, now, moves_));
}

bool IdleTimeouts::stalled(Clock::time_point now, curl_off_t down_now, curl_off_t up_total,
                           curl_off_t up_now) {
    long headers = 0;
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &headers);
    // Header bytes count as moves, so a server still sending headers is not taken as stalled.
    if (down_now != last_down_ || up_now != last_up_ || headers != last_headers_) {
        last_down_ = down_now;
        last_up_ = up_now;
        last_headers_ = headers;
        ++moves_;
    }
    // Before the first connection there is no clock to judge by.
    if (!sending_ || !receiving_) return false;
    // Both look at every count, so that either can judge when its direction comes.
    const bool send_stalled = sending_->too_slow(now, moves_);
    const bool receive_stalled = receiving_->too_slow(now, moves_);
    // For example, with up_total 500 and up_now 200 the send clock judges; once up_now reaches
    // 500, the receive clock does.
    const bool sending = up_total > 0 && up_now < up_total;
    return sending ? send_stalled : receive_stalled;
}

}  // namespace brindlecast
