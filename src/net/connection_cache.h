#pragma once
// Open connections and TLS sessions kept between the queries and downloads
// of a retrieval, or of a whole batch of them, so that requests to a host
// reuse one connection instead of each paying for a new one (and a new TLS
// handshake). A connection that failed or was cut is never reused.

#include <memory>

namespace brindlecast {

class ConnectionCache {
public:
    /// Falls back to no sharing (every transfer on its own connection) when
    /// libcurl cannot set one up; see usable().
    ConnectionCache();
    /// Closes the connections it still holds. No transfer may use it then.
    ~ConnectionCache();
    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

    bool usable() const;
    /// The libcurl share handle (CURLSH*), for the net layer's transfers.
    void* share_handle() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace brindlecast
