#include "net/host_slots.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace brindlecast {

HostSlot::HostSlot(HostSlot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), host_(std::move(other.host_)) {}

HostSlot& HostSlot::operator=(HostSlot&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        host_ = std::move(other.host_);
    }
    return *this;
}

HostSlot::~HostSlot() { release(); }

void HostSlot::release() {
    if (owner_ == nullptr) return;
    std::exchange(owner_, nullptr)->give_back(host_);
}

HostSlots::HostSlots(int per_host) : per_host_(std::max(per_host, 1)) {}

HostSlots::~HostSlots() { assert(taken_.empty()); }

HostSlot HostSlots::acquire(std::string_view host, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    const bool free = freed_.wait(lock, stop, [&] {
        const auto it = taken_.find(host);
        return it == taken_.end() || it->second < per_host_;
    });
    // A stopped transfer would end at once anyway; it starts none.
    if (!free || stop.stop_requested()) return {};
    ++taken_[std::string(host)];
    return HostSlot(this, std::string(host));
}

HostSlot HostSlots::try_acquire(std::string_view host) {
    const std::lock_guard lock(mutex_);
    const auto it = taken_.find(host);
    if (it != taken_.end() && it->second >= per_host_) return {};
    ++taken_[std::string(host)];
    return HostSlot(this, std::string(host));
}

int HostSlots::in_use(std::string_view host) const {
    const std::lock_guard lock(mutex_);
    const auto it = taken_.find(host);
    return it == taken_.end() ? 0 : it->second;
}

void HostSlots::give_back(const std::string& host) {
    {
        const std::lock_guard lock(mutex_);
        const auto it = taken_.find(host);
        assert(it != taken_.end() && it->second > 0);
        if (--it->second == 0) taken_.erase(it);
    }
    // Waiters for other hosts wake too and go back to sleep: a batch has a
    // handful of hosts and jobs, not enough to keep a queue per host.
    freed_.notify_all();
}

}  // namespace brindlecast
