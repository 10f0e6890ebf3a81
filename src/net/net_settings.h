#pragma once
// What every query and download of a retrieval shares: whom to trust, when to
// stop, and the bounds that keep a hostile or broken server from holding the
// program or its memory. Tests shrink the bounds; nothing waits minutes.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace brindlecast {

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
};

class ConnectionCache;

struct NetSettings {
    /// CA certificates (PEM file) trusted for HTTPS; wins over ca_pem.
    std::string ca_file;
    /// CA certificates (PEM text) built into the program; both empty: the
    /// system's trust store.
    std::string ca_pem;
    /// Once stop is requested, a running transfer ends at once and fails.
    std::stop_token stop;
    TransferLimits limits;
    /// Connections and TLS sessions shared by every transfer that names it
    /// (not owned); none: each transfer opens its own connection.
    ConnectionCache* connections = nullptr;
};

}  // namespace brindlecast
