#pragma once
// A TCP relay on 127.0.0.1 that makes loopback behave like a long link:
// every accepted connection is held for one round trip before it is connected
// through (the cost of a TCP handshake), every chunk arrives half a round trip
// after it was sent, in order, and each direction is limited by a token bucket.
// It counts the connections it accepted and the TLS handshakes that started on
// them, so a benchmark or a test can tell how many connections a client opened.
//
//   LinkRelay relay("127.0.0.1", server_port, {std::chrono::milliseconds(40), 100e6});
//   if (!relay.start()) ... relay.error() ...
//   ... point the client at relay.host() ...
//   relay.counters().connections

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "unique_fd.h"

namespace brindlecast::relay {

struct LinkSettings {
    std::chrono::microseconds rtt{0};
    double bits_per_second = 0;           ///< per direction, shared by all connections; 0: no limit
    std::size_t burst_bytes = 64 * 1024;  ///< what the bucket lets through at once after a pause
};

struct RelayCounters {
    std::uint64_t connections = 0;     ///< TCP connections accepted
    std::uint64_t tls_handshakes = 0;  ///< connections whose first client bytes were a TLS ClientHello
    std::uint64_t bytes_up = 0;        ///< delivered from clients to the target
    std::uint64_t bytes_down = 0;      ///< delivered from the target to clients

    RelayCounters operator-(const RelayCounters& earlier) const {
        return {connections - earlier.connections, tls_handshakes - earlier.tls_handshakes,
                bytes_up - earlier.bytes_up, bytes_down - earlier.bytes_down};
    }
};

class LinkRelay {
public:
    /// target_host is a numeric IPv4 loopback address (127.x.x.x): the relay
    /// is a test and bench instrument and never reaches beyond this machine.
    LinkRelay(std::string target_host, int target_port, LinkSettings link);
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    /// Listens on 127.0.0.1:listen_port (0: any free port) and starts relaying;
    /// false (see error()) when the target is refused or the port is taken.
    bool start(int listen_port = 0);
    /// Drops every open connection and waits for the relay's thread; also done on destruction.
    void stop();

    int port() const { return port_; }
    /// "127.0.0.1:PORT", valid after a successful start().
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const LinkSettings& link() const { return link_; }
    const std::string& error() const { return error_; }
    /// Totals since start(); take two and subtract to count one client's run.
    RelayCounters counters() const;

private:
    struct Counters {
        std::atomic<std::uint64_t> connections{0};
        std::atomic<std::uint64_t> tls_handshakes{0};
        std::atomic<std::uint64_t> bytes_up{0};
        std::atomic<std::uint64_t> bytes_down{0};
    };

    std::string target_host_;
    int target_port_;
    LinkSettings link_;
    int port_ = 0;
    UniqueFd listener_;
    UniqueFd wake_;  // eventfd that tells the loop to stop
    std::string error_;
    Counters counters_;
    std::thread thread_;
};

}  // namespace brindlecast::relay
