#include "net/connection_cache.h"

#include <curl/curl.h>

#include <array>
#include <cassert>
#include <mutex>

#include "net/curl_handles.h"

namespace brindlecast {

struct ConnectionCache::State {
    CURLSH* share = nullptr;
    // libcurl locks each kind of shared data around every use; a retrieval
    // uses the cache from one thread at a time, but its owner may change
    // threads between runs, so the locks are real.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

// libcurl gives these no way to report a failure, and an exception must not
// unwind through it: noexcept turns the one a mutex can throw (a broken
// lock, which leaves nothing safe to go on with) into an immediate stop.
void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    static_cast<ConnectionCache::State*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<ConnectionCache::State*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

ConnectionCache::ConnectionCache() : state_(std::make_unique<State>()) {
    if (!ensure_curl_initialised()) return;
    CURLSH* share = curl_share_init();
    if (share == nullptr) return;
    bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get()) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
        curl_share_cleanup(share);
        return;
    }
    state_->share = share;
}

ConnectionCache::~ConnectionCache() {
    if (state_->share == nullptr) return;
    // A handle still joined to the cache would keep it, and its
    // connections, alive for good: every user must go first.
    [[maybe_unused]] const CURLSHcode result = curl_share_cleanup(state_->share);
    assert(result == CURLSHE_OK);
}

bool ConnectionCache::usable() const { return state_->share != nullptr; }

void* ConnectionCache::share_handle() const { return state_->share; }

}  // namespace brindlecast
