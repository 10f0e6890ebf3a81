#pragma once
// A file server on 127.0.0.1 for downloads over several connections: one
// thread per connection, keep-alive, byte ranges open ("a-") and closed
// ("a-b"), a speed cap per connection, counts of connections and body bytes,
// and the misbehaviours of real servers on cue (ranges ignored, a connection
// limit, an ETag that changes, cuts, a wrong Content-Range). No GoogleTest,
// so that the benchmarks serve with it too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brindlecast::testing {

/// The byte at position i of the served file: a pattern of prime period, so
/// that bytes stored at a wrong place do not match.
char file_byte(std::int64_t i);
/// The file's bytes [first, first + length), as a view into the pattern
/// (length at most the period minus first's place in it).
std::string_view file_piece(std::int64_t first, std::int64_t length);
/// True when the file at path holds exactly the first size bytes of the pattern.
bool holds_file_bytes(const std::string& path, std::int64_t size);

class RangeFileServer {
public:
    /// How a connection beyond the limit is turned away, after its request came.
    enum class Refusal { status_429, status_503, reset };
    /// How an answer to a closed range "a-b" gets it wrong.
    enum class WrongRange {
        none,
        shifted,    ///< "a+1-b+1": the bytes of another range, as its header says
        to_the_end, ///< "a-(total-1)": more than was asked for
        shorter,    ///< "a-(b-1)": less than was asked for
    };

    struct Script {
        std::int64_t size = 0;
        /// The most body bytes a second each connection sends; 0: no cap.
        /// Paced from the start of each answer, as a web server's limit per
        /// request is: a connection carries one answer at a time.
        std::int64_t bytes_per_second = 0;
        /// Ranges are answered with the whole file, as a 200.
        bool ignore_ranges = false;
        /// "Accept-Ranges: bytes" in every answer of the file.
        bool accept_ranges = true;
        /// Connections served at once; one more is turned away.
        std::optional<int> max_connections;
        Refusal refusal = Refusal::status_503;
        /// The ETag of the file's answer with this number (from 0); none: no ETag.
        std::function<std::string(int answer)> etag = [](int) { return std::string("\"file-1\""); };
        /// Each connection is closed after sending this many body bytes in all.
        std::optional<std::int64_t> cut_every;
        WrongRange wrong_range = WrongRange::none;
        /// Small files served whole at these paths (with Content-Type JSON);
        /// every other path is the file.
        std::map<std::string, std::string> files;
    };

    /// Listens at once; throws std::runtime_error when no loopback port can be had.
    explicit RangeFileServer(Script script);
    /// Closes every connection and waits for their threads.
    ~RangeFileServer();
    RangeFileServer(const RangeFileServer&) = delete;
    RangeFileServer& operator=(const RangeFileServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:PORT"
    std::string origin() const;
    /// For the requests to come; answers under way keep theirs.
    void set_script(Script script);

    int open_connections() const { return open_; }
    /// The most connections open at once since the last reset_counts().
    int peak_connections() const { return peak_; }
    int total_connections() const { return total_; }
    /// Body bytes of the file sent, over all connections.
    std::int64_t body_bytes_sent() const { return sent_; }
    /// Body bytes each connection sent, those that ended and those still open
    /// (since the server started).
    std::vector<std::int64_t> body_bytes_per_connection() const;
    /// The request heads so far, in the order they came, byte for byte.
    std::vector<std::string> requests() const;
    /// Starts the counts (and the request list) afresh; the open connections
    /// stay counted as open, and are the new peak.
    void reset_counts();

    /// Once this many body bytes were sent in all (counted from now), every
    /// answer of the file holds still until release().
    void hold_after(std::int64_t bytes);
    /// Waits until the answers hold, at most limit; false when they did not.
    bool wait_until_held(std::chrono::milliseconds limit);
    void release();
    /// Waits until at least `bytes` body bytes were sent in all, at most limit.
    bool wait_for_bytes_sent(std::int64_t bytes, std::chrono::milliseconds limit);

private:
    struct Connection;

    void accept_loop();
    void serve(Connection& connection);
    bool answer(Connection& connection, const std::string& head, const Script& script, int number);
    bool send_body(Connection& connection, std::int64_t first, std::int64_t end, const Script& script);
    /// Up to `wanted` bytes a connection may send now, after waiting out a
    /// hold; 0 once the server stops.
    std::int64_t claim(std::int64_t wanted, int fd);
    void count_sent(std::int64_t sent, std::int64_t unsent);
    /// Closes its socket (with a reset, or a clean end of stream) and counts it closed.
    void close_connection(Connection& connection, bool reset);
    void reap();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> open_{0};
    std::atomic<int> peak_{0};
    std::atomic<int> total_{0};
    std::atomic<std::int64_t> sent_{0};  // written under mutex_ too, for the waits

    mutable std::mutex mutex_;  // guards the script, the requests and the hold
    std::condition_variable changed_;
    int answers_ = 0;
    std::vector<std::string> requests_;
    std::int64_t claimed_ = 0;  // sent, or about to be
    std::optional<std::int64_t> hold_at_;
    bool held_ = false;

    mutable std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::vector<std::int64_t> ended_sent_;
    std::thread acceptor_;
};

}  // namespace brindlecast::testing
