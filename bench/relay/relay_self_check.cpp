/*
 * Checks a LinkRelay against the link it was given by placing relays in front of in-process
 * loopback servers and driving client sockets through them. Each check function builds at least
 * one Rig of its own, pairing a LoopbackServer whose per-connection handler plays the server with
 * a LinkRelay aimed at that server's port. The check then measures delays, receiver-side rates,
 * byte-exact content, half-closes and the relay's counters, and passes every verdict to a shared
 * Checker. The Checker prints one row per check and tallies failures. run_self_check runs the
 * checks in a fixed order and returns whether none failed. Every client and accepted socket gets a
 * receive timeout, so a stalled relay turns into a failed check rather than a hang.
 */
#include "relay_self_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlecast::relay {

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Sizes and counts the checks test against exactly: bulk transfers must deliver kBulkBytes, and
// the connection counters must equal kNewConnections or kParallel.
constexpr std::size_t kBulkBytes = 20 * 1024 * 1024;
constexpr int kPings = 10;
constexpr int kNewConnections = 3;
constexpr int kParallel = 64;
constexpr std::size_t kParallelBytes = 64 * 1024;
// The echo server's last words after the client's end, so a client can tell
// the server saw that end.
constexpr const char* kEchoEnd = "<end>";
// A check that goes wrong must fail, not hang the benchmark.
constexpr int kReceiveTimeoutSeconds = 30;

// Byte i of stream seed is the top 8 bits of a wrapping 32-bit sum of i and seed, each multiplied
// by a fixed constant. Because it depends only on seed and position, a receiver can verify each
// chunk at its offset without holding the whole stream.
char pattern_byte(std::uint32_t seed, std::size_t i) {
    const std::uint32_t x = static_cast<std::uint32_t>(i) * 0x9E3779B1u + seed * 0x85EBCA6Bu;
    return static_cast<char>(x >> 24);
}

std::string pattern(std::uint32_t seed, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = pattern_byte(seed, i);
    return out;
}

// Loops over partial sends and retries after EINTR. MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE. A zero-byte send also counts as failure, so the loop cannot spin.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_all(int fd, const std::string& data) { return send_all(fd, data.data(), data.size()); }

// Reads until the peer's end; false on an error or a timeout.
bool read_to_end(int fd, std::string& out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // When the receive timeout expires, recv returns an error here, so a stalled peer yields
        // false instead of blocking forever.
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Counts bytes already in out toward size, so callers clear out first when they want a fresh
// answer. Each read is capped at what is still missing, so it never takes bytes beyond size, and a
// peer's end before size is reached is a failure.
bool read_exactly(int fd, std::size_t size, std::string& out) {
    char buffer[64 * 1024];
    while (out.size() < size) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Any recv on fd that waits longer than kReceiveTimeoutSeconds fails, which every read loop here
// reports as failure.
void set_receive_timeout(int fd) {
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// Returns an invalid UniqueFd when socket or connect fails. TCP_NODELAY sends one-byte pings at
// once instead of holding them back while earlier data is unacknowledged, which would add to the
// measured delays.
UniqueFd connect_to(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    int yes = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    set_receive_timeout(fd.get());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// A loopback server that runs a handler on its own thread for each connection.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {}
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The zeroed address has port 0, so the kernel picks a free loopback port and getsockname
    // reads it back. The acceptor thread starts only after every step succeeds, so stop() on a
    // failed start returns at once.
    bool start() {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        wake_.reset(::eventfd(0, EFD_CLOEXEC));
        if (!listener_.valid() || !wake_.valid()) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), SOMAXCONN) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
        return true;
    }

    // Order matters here. The eventfd write wakes poll and ends accept_loop, and joining the
    // acceptor first means workers_ and open_ stop growing. Shutting down the still-open sockets
    // then releases handlers blocked in recv, and only after that can the workers be joined. A
    // second call finds the acceptor not joinable and returns, so the destructor after an explicit
    // stop() does nothing.
    void stop() {
        if (!acceptor_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        acceptor_.join();
        {
            // Handlers blocked on a peer that never ends are woken by their socket's shutdown.
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& worker : workers_) worker.join();
    }

    int port() const { return port_; }

private:
    // Each accepted fd enters open_ under the mutex before its worker exists, and the worker
    // erases and closes it under the same mutex after its handler returns. That is why stop() only
    // ever shuts down descriptors that are still open.
    void accept_loop() {
        for (;;) {
            pollfd polled[2] = {{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
            if (::poll(polled, 2, -1) < 0 && errno != EINTR) return;
            // The wake event wins over pending connections: once signalled, the loop ends without
            // accepting anything more.
            if (polled[0].revents != 0) return;
            if (polled[1].revents == 0) continue;
            const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            set_receive_timeout(fd);
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] {
                handler_(fd);
                std::lock_guard done(mutex_);
                std::erase(open_, fd);
                ::close(fd);
            });
        }
    }

    Handler handler_;
    UniqueFd listener_;
    UniqueFd wake_;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
};

// Echoes everything; after the client's end, adds kEchoEnd and ends too.
void echo(int fd) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        if (!send_all(fd, buffer, static_cast<std::size_t>(n))) return;
    }
    // kEchoEnd is sent only after the client's clean end; on a receive or send error the handler
    // returns without it, so any comparison that expects the marker fails.
    send_all(fd, kEchoEnd);
    ::shutdown(fd, SHUT_WR);
}

// Both ends of a relay whose target is a LoopbackServer.
struct Rig {
    // relay is declared after server, so it is destroyed first, and the server's destructor then
    // stops the acceptor and joins every handler.
    Rig(LinkSettings link, LoopbackServer::Handler handler) : server(std::move(handler)), link_settings(link) {}

    // The server must start first because the relay is built with the server's chosen port.
    // Failures print a reason to out and leave relay null or unstarted, so callers report "no rig"
    // and return.
    bool start(std::FILE* out) {
        if (!server.start()) {
            std::fprintf(out, "  cannot start a loopback server\n");
            return false;
        }
        relay = std::make_unique<LinkRelay>("127.0.0.1", server.port(), link_settings);
        if (!relay->start()) {
            std::fprintf(out, "  cannot start the relay: %s\n", relay->error().c_str());
            return false;
        }
        return true;
    }

    LoopbackServer server;
    LinkSettings link_settings;
    std::unique_ptr<LinkRelay> relay;
};

class Checker {
public:
    Checker(const LinkSettings& link, std::FILE* out) : link_(link), out_(out) {}

    // Prints one aligned row per check and updates the tallies that passed() and the final summary
    // read.
    void report(const std::string& what, const std::string& figures, bool ok) {
        std::fprintf(out_, "  %-46s %-58s %s\n", what.c_str(), figures.c_str(), ok ? "ok" : "FAILED");
        ++checks_;
        if (!ok) ++failures_;
    }

    // A delay the relay adds can come late by scheduling, never early.
    bool time_ok(double measured_ms, double expected_ms) const {
        // The margin is 5% of the expected time or 2 ms, whichever is larger, and only 0.5 ms
        // early is tolerated. For 80 ms, the accepted range is 79.5 to 84 ms; for 20 ms, it is
        // 19.5 to 22 ms.
        const double margin = std::max(0.05 * expected_ms, 2.0);
        return measured_ms >= expected_ms - 0.5 && measured_ms <= expected_ms + margin;
    }

    // With no limit set, any rate passes. Otherwise the measured rate must be within 5% of the set
    // one: at 100 Mbit/s, 96 passes and 94 fails.
    bool rate_ok(double measured_bits) const {
        if (link_.bits_per_second <= 0) return true;
        return std::abs(measured_bits / link_.bits_per_second - 1.0) <= 0.05;
    }

    double rtt_ms() const { return Millis(link_.rtt).count(); }
    const LinkSettings& link() const { return link_; }
    std::FILE* out() const { return out_; }
    bool passed() const { return failures_ == 0; }
    int checks() const { return checks_; }
    int failures() const { return failures_; }

private:
    LinkSettings link_;
    std::FILE* out_;
    int checks_ = 0;
    int failures_ = 0;
};

// snprintf into a 256-byte buffer, so longer output is truncated rather than overflowing.
std::string format(const char* pattern_text, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern_text, values...);
    return buffer;
}

void check_round_trips(Checker& check) {
    Rig rig(check.link(), echo);
    if (!rig.start(check.out())) return check.report("ping-pong", "no rig", false);
    const double rtt = check.rtt_ms();

    // A connection's first answer, three times on fresh connections: one
    // sample alone is at the mercy of a busy machine's scheduler.
    std::vector<double> firsts;
    UniqueFd fd;
    std::string answer;
    bool first_ok = true;
    // Each pass assigns a new connection to fd, closing the previous one, so only the last
    // connection survives for the pings. The timer covers connect plus the first echo, which is
    // held to 2 x RTT.
    for (int i = 0; first_ok && i < kNewConnections; ++i) {
        answer.clear();
        const auto opened = Clock::now();
        fd = connect_to(rig.relay->port());
        first_ok = fd.valid() && send_all(fd.get(), "x") && read_exactly(fd.get(), 1, answer);
        firsts.push_back(Millis(Clock::now() - opened).count());
    }
    std::sort(firsts.begin(), firsts.end());
    // The loop always runs at least once, so firsts is never empty. With three samples the median
    // is index 1; if the first attempt failed, it is the lone sample at index 0.
    const double first_ms = firsts[firsts.size() / 2];
    check.report(format("new connection, first answer (median of %d)", kNewConnections),
                 format("%.1f ms, set 2 x RTT = %.1f ms", first_ms, 2 * rtt),
                 first_ok && check.time_ok(first_ms, 2 * rtt));

    std::vector<double> times;
    bool pings_ok = first_ok;
    // Pings reuse the last connection from the loop above and are skipped entirely when it failed,
    // leaving times empty. With ten samples, index 5 is the upper middle.
    for (int i = 0; pings_ok && i < kPings; ++i) {
        answer.clear();
        const auto sent = Clock::now();
        pings_ok = send_all(fd.get(), "p") && read_exactly(fd.get(), 1, answer) && answer == "p";
        times.push_back(Millis(Clock::now() - sent).count());
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    check.report(format("one-byte ping-pong (median of %d)", kPings),
                 format("%.1f ms, set RTT %.1f ms (min %.1f, max %.1f)", median, rtt,
                        times.empty() ? 0 : times.front(), times.empty() ? 0 : times.back()),
                 pings_ok && check.time_ok(median, rtt));
    // The client is closed and the server's handlers are joined before the counters are read.
    // Exactly kNewConnections connections are expected, since the pings opened none.
    fd.reset();
    rig.server.stop();
    const RelayCounters counted = rig.relay->counters();
    check.report("connections counted",
                 format("%llu, expected %d", static_cast<unsigned long long>(counted.connections), kNewConnections),
                 counted.connections == static_cast<std::uint64_t>(kNewConnections));
}

// Receiver-side rate, leaving out the first read: it measures how fast the
// rest followed, not when the first byte came.
struct Arrival {
    // Total bytes received so far; also the stream offset of the next byte to check.
    std::size_t bytes = 0;
    // Size of the first read, which bits_per_second leaves out together with the time before it.
    std::size_t first_read = 0;
    Clock::time_point first;
    Clock::time_point last;
    bool intact = true;

    // Each byte is compared with the pattern at its absolute offset bytes + i. Once one differs,
    // intact stays false and the rest of the bytes are no longer compared.
    void add(const char* data, std::size_t size, std::uint32_t seed) {
        const auto now = Clock::now();
        if (bytes == 0) {
            first = now;
            first_read = size;
        }
        for (std::size_t i = 0; i < size && intact; ++i) intact = data[i] == pattern_byte(seed, bytes + i);
        bytes += size;
        last = now;
    }

    // Example: 20 MiB received, with the first read 64 KiB and 1.6 s between the first and last
    // reads, gives (20971520 - 65536) x 8 / 1.6 = 104529920 bits/s. A transfer that arrives in a
    // single read has no span and reports 0.
    double bits_per_second() const {
        const double seconds = std::chrono::duration<double>(last - first).count();
        return seconds > 0 ? static_cast<double>(bytes - first_read) * 8 / seconds : 0;
    }
};

// Like read_to_end, but feeds each chunk to arrival instead of storing it, so 20 MiB is checked
// without being kept.
bool receive_counted(int fd, Arrival& arrival, std::uint32_t seed) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        arrival.add(buffer, static_cast<std::size_t>(n), seed);
    }
}

// A transfer passes only with a clean end, exactly kBulkBytes, intact content and a rate within
// margin. The byte count and corruption note are appended only when the transfer is incomplete.
void report_bulk(Checker& check, const char* what, bool ok, const Arrival& arrival) {
    const double measured = arrival.bits_per_second();
    const double set = check.link().bits_per_second;
    const bool complete = ok && arrival.bytes == kBulkBytes && arrival.intact;
    std::string figures =
        set > 0 ? format("%.2f Mbit/s, set %.2f Mbit/s (x %.3f)", measured / 1e6, set / 1e6, measured / set)
                : format("%.2f Mbit/s, no limit set", measured / 1e6);
    if (!complete) figures += format(", %zu of %zu bytes%s", arrival.bytes, kBulkBytes, arrival.intact ? "" : ", corrupted");
    check.report(what, figures, complete && check.rate_ok(measured));
}

// Each direction uses its own scoped Rig, so the first relay and server are torn down before the
// second starts. Downward, the handler's return closes the socket, which gives the client its end;
// upward, the client's SHUT_WR gives the server its end.
void check_bulk(Checker& check) {
    constexpr std::uint32_t kDownSeed = 7;
    constexpr std::uint32_t kUpSeed = 11;
    {
        Rig rig(check.link(), [](int fd) {
            const std::string data = pattern(kDownSeed, kBulkBytes);
            send_all(fd, data);
        });
        if (!rig.start(check.out())) return check.report("bulk", "no rig", false);
        UniqueFd fd = connect_to(rig.relay->port());
        Arrival arrival;
        const bool ok = fd.valid() && receive_counted(fd.get(), arrival, kDownSeed);
        report_bulk(check, "bulk 20 MiB, server to client", ok, arrival);
    }
    {
        // The promise is declared before the rig, so the rig, and with it the handler thread that
        // sets the promise, is destroyed first.
        std::promise<std::pair<bool, Arrival>> received;
        Rig rig(check.link(), [&received](int fd) {
            Arrival arrival;
            const bool ok = receive_counted(fd, arrival, kUpSeed);
            received.set_value({ok, arrival});
        });
        if (!rig.start(check.out())) return check.report("bulk", "no rig", false);
        UniqueFd fd = connect_to(rig.relay->port());
        const bool sent = fd.valid() && send_all(fd.get(), pattern(kUpSeed, kBulkBytes));
        if (fd.valid()) ::shutdown(fd.get(), SHUT_WR);
        auto result = received.get_future();
        const bool arrived = result.wait_for(std::chrono::seconds(kReceiveTimeoutSeconds)) == std::future_status::ready;
        // On timeout, an empty Arrival is reported, which shows as 0 of kBulkBytes.
        const auto [ok, arrival] = arrived ? result.get() : std::pair<bool, Arrival>{false, {}};
        report_bulk(check, "bulk 20 MiB, client to server", sent && ok, arrival);
    }
}

void check_half_closes(Checker& check) {
    const double rtt = check.rtt_ms();
    {
        // The client ends its side and still gets the echo, then the server's
        // own end, one round trip after its own.
        Rig rig(check.link(), echo);
        if (!rig.start(check.out())) return check.report("half-close", "no rig", false);
        UniqueFd fd = connect_to(rig.relay->port());
        std::string answer;
        // The clock starts only after the first echo, so connection setup stays out of the
        // measurement. answer then collects "x", the echoed "abc" and the server's end marker.
        bool ok = fd.valid() && send_all(fd.get(), "x") && read_exactly(fd.get(), 1, answer);
        const auto ended = Clock::now();
        ok = ok && send_all(fd.get(), "abc") && ::shutdown(fd.get(), SHUT_WR) == 0 && read_to_end(fd.get(), answer);
        const double ms = Millis(Clock::now() - ended).count();
        ok = ok && answer == std::string("xabc") + kEchoEnd;
        check.report("half-close by the client",
                     format("echo and server's end after %.1f ms, set RTT %.1f ms", ms, rtt),
                     ok && check.time_ok(ms, rtt));
    }
    {
        // The server says its piece and ends its side; the client still gets
        // through to it afterwards.
        std::promise<std::string> heard;
        // The server writes, ends its side, then reads until the client's end; the client must see
        // "hello" and the end before it sends "late".
        Rig rig(check.link(), [&heard](int fd) {
            send_all(fd, "hello");
            ::shutdown(fd, SHUT_WR);
            std::string late;
            read_to_end(fd, late);
            heard.set_value(late);
        });
        if (!rig.start(check.out())) return check.report("half-close", "no rig", false);
        UniqueFd fd = connect_to(rig.relay->port());
        std::string greeting;
        bool ok = fd.valid() && read_to_end(fd.get(), greeting) && greeting == "hello";
        ok = ok && send_all(fd.get(), "late") && ::shutdown(fd.get(), SHUT_WR) == 0;
        auto late = heard.get_future();
        ok = ok && late.wait_for(std::chrono::seconds(kReceiveTimeoutSeconds)) == std::future_status::ready &&
             late.get() == "late";
        check.report("half-close by the server", ok ? "end reached the client, its data still reached the server"
                                                    : "end or data lost",
                     ok);
    }
}

// A fresh rig, so its connection counter must equal kParallel exactly. The elapsed time is printed
// but not judged.
void check_many_connections(Checker& check) {
    Rig rig(check.link(), echo);
    if (!rig.start(check.out())) return check.report("many connections", "no rig", false);
    std::vector<std::thread> clients;
    std::mutex mutex;
    int intact = 0;
    const auto began = Clock::now();
    for (int i = 0; i < kParallel; ++i) {
        // Each client thread uses its own connection and seed i, so a byte delivered on the wrong
        // connection would fail that connection's comparison.
        clients.emplace_back([&, i] {
            UniqueFd fd = connect_to(rig.relay->port());
            if (!fd.valid()) return;
            const std::string data = pattern(static_cast<std::uint32_t>(i), kParallelBytes);
            // Writing and reading at once: an echo of this size need not fit the socket buffers.
            std::thread writer([&] {
                send_all(fd.get(), data);
                ::shutdown(fd.get(), SHUT_WR);
            });
            std::string answer;
            const bool ok = read_to_end(fd.get(), answer);
            writer.join();
            if (ok && answer == data + kEchoEnd) {
                std::lock_guard lock(mutex);
                ++intact;
            }
        });
    }
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const RelayCounters counted = rig.relay->counters();
    check.report(format("%d connections at once", kParallel),
                 format("%d of %d echoed intact, %llu counted, %.2f s", intact, kParallel,
                        static_cast<unsigned long long>(counted.connections), seconds),
                 intact == kParallel && counted.connections == static_cast<std::uint64_t>(kParallel));
}

void check_client_hello_count(Checker& check) {
    // Counting needs no delay; a link without one keeps these cases quick.
    const LinkSettings instant{};
    // One rig serves every case below, so each case reads the cumulative handshake counter before
    // and after its own connection.
    Rig rig(instant, echo);
    if (!rig.start(check.out())) return check.report("ClientHello count", "no rig", false);
    const std::string hello("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // sent with a pause between, so the relay reads them apart
        std::uint64_t expected;
    };
    // Expected counts per connection: a split ClientHello still counts once, two on one connection
    // count once, and one that follows another byte does not count.
    const Case cases[] = {
        {"ClientHello", {hello}, 1},
        {"ClientHello split after 3 bytes", {hello.substr(0, 3), hello.substr(3)}, 1},
        {"ClientHello split after 5 bytes", {hello.substr(0, 5), hello.substr(5)}, 1},
        {"two ClientHellos on one connection", {hello + hello}, 1},
        {"HTTP request", {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, 0},
        {"TLS ServerHello (type 2)", {std::string("\x16\x03\x03\x00\x50\x02", 6)}, 0},
        {"TLS alert record", {std::string("\x15\x03\x03\x00\x02\x02\x28", 7)}, 0},
        {"ClientHello after another byte", {"x" + hello}, 0},
        {"connection without bytes", {}, 0},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = rig.relay->counters().tls_handshakes;
        UniqueFd fd = connect_to(rig.relay->port());
        bool ok = fd.valid();
        for (std::size_t i = 0; ok && i < c.writes.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ok = send_all(fd.get(), c.writes[i]);
        }
        std::string echoed;
        // The echo's end means the relay has read everything the client sent.
        ok = ok && ::shutdown(fd.get(), SHUT_WR) == 0 && read_to_end(fd.get(), echoed);
        // The difference from before isolates this connection's contribution to the rig-wide
        // counter.
        const std::uint64_t counted = rig.relay->counters().tls_handshakes - before;
        check.report(std::string("TLS count: ") + c.name,
                     format("%llu, expected %llu", static_cast<unsigned long long>(counted),
                            static_cast<unsigned long long>(c.expected)),
                     ok && counted == c.expected);
    }
}

}  // namespace

// The checks run one after another, each with its own rigs; a failure in one does not stop the
// others, and the result is true only when no report was a failure.
bool run_self_check(const LinkSettings& link, std::FILE* out) {
    std::fprintf(out, "relay self-check: RTT %.1f ms, %.2f Mbit/s each way\n", Millis(link.rtt).count(),
                 link.bits_per_second / 1e6);
    Checker check(link, out);
    check_round_trips(check);
    check_bulk(check);
    check_half_closes(check);
    check_many_connections(check);
    check_client_hello_count(check);
    if (check.passed()) {
        std::fprintf(out, "relay self-check: all %d checks passed\n", check.checks());
    } else {
        std::fprintf(out, "relay self-check FAILED: %d of %d checks off; figures through this relay mean nothing\n",
                     check.failures(), check.checks());
    }
    std::fflush(out);
    return check.passed();
}

}  // namespace brindlecast::relay
