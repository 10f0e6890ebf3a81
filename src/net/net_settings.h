#pragma once
// What every query and download of a retrieval shares: whom to trust, when to
// stop, and the bounds that keep a hostile or broken server from holding the
// program or its memory. Tests shrink the bounds; nothing waits minutes.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace brindlecast {

/// The most connections one download opens to its host at once.
inline constexpr int kMaxConnections = 16;

struct TransferLimits {
    /// A query answer above this is dropped as no answer.
    std::int64_t max_answer_bytes = std::int64_t{64} << 20;
    /// A transfer averaging fewer bytes a second than this over the window fails.
    std::int64_t low_speed_bytes_per_second = 1024;
    std::chrono::milliseconds low_speed_window{60000};
    /// The longest a query may take from start to end.
    std::chrono::milliseconds query_deadline{120000};
    /// Further tries of a download after a cut, a stall or a passing server error.
    int retries = 5;
    /// The wait after a try that brought nothing; it doubles for each such try.
    std::chrono::milliseconds first_retry_wait{1000};
    /// A Retry-After above this is not waited for; the usual wait applies.
    std::chrono::milliseconds max_retry_after{60000};
    /// Connections one download may have open to its host at once, where the
    /// server allows ranges; 1 fetches each file over one, from start to end.
    int connections = 4;
};

class ConnectionCache;
class HostSlots;

/// Stand-ins for what a transfer takes from the machine, so that tests can
/// exercise the trust rule on loopback alone. Empty in the programs.
struct NetTestSeams {
    /// A PEM file in place of the system's trust store; empty: the real store.
    std::string system_ca_file;
    /// libcurl connect-to lines, "HOST:PORT:CONNECT-HOST:CONNECT-PORT": a
    /// name that reaches a loopback server without being looked up.
    std::vector<std::string> connect_to;
};

struct NetSettings {
    /// Certificates (PEM file) trusted for HTTPS instead of the system's
    /// store, for every host; loopback_ca_pem is then not used.
    std::string ca_file;
    /// Certificates (PEM text) trusted in addition to the system's store, and
    /// only on connections to a loopback host (127.0.0.0/8, ::1, localhost):
    /// the demo library's, built into the programs. No other host trusts them.
    std::string loopback_ca_pem;
    /// Once stop is requested, a running transfer ends at once and fails.
    std::stop_token stop;
    TransferLimits limits;
    /// Connections and TLS sessions shared by every transfer that names it
    /// (not owned); none: each transfer opens its own connection.
    ConnectionCache* connections = nullptr;
    /// Slots of each host that a transfer holds while it runs, shared by the
    /// jobs of a batch (not owned); none: no limit.
    HostSlots* host_slots = nullptr;
    NetTestSeams test_seams;
};

}  // namespace brindlecast
