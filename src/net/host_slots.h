#pragma once
// A count of the connections to each host that carry a transfer, shared by
// every job of a batch: a transfer holds a slot of its host for as long as
// it runs, so that many jobs together never load one server with more than
// a set number of transfers at a time. Idle cached connections hold none.

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace brindlecast {

class HostSlots;

/// One slot of one host, given back when it goes. Empty when none was given.
class HostSlot {
public:
    HostSlot() = default;
    HostSlot(HostSlot&& other) noexcept;
    HostSlot& operator=(HostSlot&& other) noexcept;
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;
    ~HostSlot();

    bool held() const { return owner_ != nullptr; }
    explicit operator bool() const { return held(); }
    const std::string& host() const { return host_; }
    /// Gives the slot back now; nothing when empty.
    void release();

private:
    friend class HostSlots;
    HostSlot(HostSlots* owner, std::string host) : owner_(owner), host_(std::move(host)) {}

    HostSlots* owner_ = nullptr;  // not owned
    std::string host_;
};

class HostSlots {
public:
    /// per_host: the most slots one host gives out at a time, at least 1.
    explicit HostSlots(int per_host);
    /// Every slot must be given back first.
    ~HostSlots();
    HostSlots(const HostSlots&) = delete;
    HostSlots& operator=(const HostSlots&) = delete;

    /// A slot of host ("name:port", lower case), waiting while all are taken;
    /// empty once stop is requested, at once even while waiting.
    HostSlot acquire(std::string_view host, const std::stop_token& stop);
    /// A slot of host when one is free now; empty otherwise.
    HostSlot try_acquire(std::string_view host);

    int per_host() const { return per_host_; }
    /// Slots of host taken now.
    int in_use(std::string_view host) const;

private:
    friend class HostSlot;
    void give_back(const std::string& host);

    const int per_host_;
    mutable std::mutex mutex_;
    std::condition_variable_any freed_;
    std::map<std::string, int, std::less<>> taken_;  // hosts with a slot taken; none at 0
};

}  // namespace brindlecast
