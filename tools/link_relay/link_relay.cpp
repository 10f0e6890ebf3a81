/*
 * Relays TCP connections from a loopback listener to a loopback target while imitating a slow
 * link. Each accepted connection is held for one round-trip time before it connects through. Each
 * chunk read waits for a token bucket shared by its direction, plus half the round trip, before it
 * is written on. LinkRelay::start binds and then runs a single-threaded RelayLoop built on ppoll;
 * stop wakes the loop through an eventfd and joins it. Ends and resets travel as queued chunks, so
 * they arrive only after the data read before them. The loop updates the counters as atomics, and
 * counters() reads them from any thread.
 */
#include "link_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace brindlecast::relay {

namespace {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The most one recv takes, and the size of the stack buffer in read_into.
constexpr std::size_t kReadSize = 16 * 1024;
// Past this much backlog in front of the bucket, data stays in the sender's
// socket buffer, so a fast sender feels the link as it would a real one.
constexpr auto kMaxBacklog = std::chrono::milliseconds(20);
// On top of what is in flight on the link, how much one direction may hold.
constexpr std::size_t kQueueSlack = 1024 * 1024;
// The per-direction queue cap used when the link has no rate limit.
constexpr std::size_t kUnlimitedQueue = 8 * 1024 * 1024;
// How long the listener is left out of polling after accept runs out of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);

double seconds_between(Time from, Time to) { return std::chrono::duration<double>(to - from).count(); }

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The link's serialisation: when a chunk has gone through, given when it was
// offered. Chunks go through in the order they are offered, across all
// connections of the direction.
class TokenBucket {
public:
    // The bucket starts full, so the first burst bytes pass with no serialisation delay.
    TokenBucket(double bytes_per_second, std::size_t burst)
        : rate_(bytes_per_second), burst_(static_cast<double>(burst)), tokens_(burst_) {}

    bool limited() const { return rate_ > 0; }
    double rate() const { return rate_; }

    // Returns when a chunk of bytes offered at offered has fully passed. For example, at 1000 B/s
    // with a 500-byte burst, 800 bytes offered at t0 pass at t0+0.3 s. Then 100 bytes offered at
    // t0+0.1 s wait behind them and pass at t0+0.4 s.
    Time pass(Time offered, std::size_t bytes) {
        if (!limited()) return offered;
        // A chunk offered while the link is still busy starts when the earlier chunks are done,
        // and tokens refill only for idle time after stamp_.
        Time t = std::max(offered, stamp_);
        // A default stamp_ means the bucket was never used, so no refill is computed from the
        // clock's epoch.
        if (stamp_ != Time{}) tokens_ = std::min(burst_, tokens_ + rate_ * seconds_between(stamp_, t));
        stamp_ = t;
        const double need = static_cast<double>(bytes);
        if (tokens_ >= need) {
            tokens_ -= need;
        } else {
            // The shortfall is paid at the link rate and the bucket is left empty, never negative.
            t += seconds((need - tokens_) / rate_);
            tokens_ = 0;
            stamp_ = t;
        }
        return t;
    }

    /// When everything offered so far has gone through.
    Time busy_until() const { return stamp_; }

private:
    double rate_;
    double burst_;
    double tokens_;
    Time stamp_{};
};

// due is when the chunk may be written on. sent counts the bytes of a data chunk already written
// after a partial send. End and reset chunks carry no bytes.
struct Chunk {
    enum class Kind { data, end, reset };
    Kind kind = Kind::data;
    Time due;
    std::string bytes;
    std::size_t sent = 0;
};

// One direction of one connection: what was read from its source and waits
// for its time to be written to the other side.
struct Direction {
    // Both pointers are set at accept and point at the loop's bucket and byte counter for this
    // direction, which all connections share.
    TokenBucket* bucket = nullptr;
    std::atomic<std::uint64_t>* delivered = nullptr;
    std::deque<Chunk> queue;
    // Counts bytes of data chunks not yet fully written. It drops only when a whole chunk is sent,
    // and may_read compares it with queue_cap_.
    std::size_t queued_bytes = 0;
    Time last_due{};
    bool source_done = false;  // end of stream or error read from the source
    bool finished = false;     // the end passed on to the other side

    void push(Chunk chunk) {
        // Chunks never overtake: an end read now still waits for the data before it.
        chunk.due = std::max(chunk.due, last_due);
        last_due = chunk.due;
        queued_bytes += chunk.bytes.size();
        queue.push_back(std::move(chunk));
    }

    // service runs before polling, so a data chunk that is due and still queued means the last
    // send could not finish. Only then is the destination polled for room to write.
    bool blocked_writing(Time now) const {
        return !queue.empty() && queue.front().kind == Chunk::Kind::data && queue.front().due <= now;
    }
};

struct Connection {
    // holding lasts until hold_until, connecting while a non-blocking connect is pending, and open
    // once the target accepted.
    enum class State { holding, connecting, open };
    State state = State::holding;
    UniqueFd client;
    UniqueFd server;
    Time hold_until;
    Direction up;    // client to server
    Direction down;  // server to client
    // Never holds more than six bytes, the most look_for_client_hello needs.
    std::string first_bytes;  // the client's first bytes, until they tell whether a TLS handshake starts
    bool start_settled = false;
    // Dead connections are destroyed after each service pass in run.
    bool dead = false;
};

void set_no_delay(int fd) {
    // Chunks are already timed by the relay; Nagle's algorithm must not hold them further.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// With a zero linger timeout, closing the socket sends RST instead of FIN.
void abort_socket(int fd) {
    // A reset read on one side is passed on as a reset, not as an orderly end.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

bool is_loopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

class RelayLoop {
public:
    RelayLoop(const LinkSettings& link, sockaddr_in target, int listener, int wake,
              std::atomic<std::uint64_t>& connections, std::atomic<std::uint64_t>& tls_handshakes,
              std::atomic<std::uint64_t>& bytes_up, std::atomic<std::uint64_t>& bytes_down)
        : hold_(std::chrono::duration_cast<Clock::duration>(link.rtt)),
          one_way_(hold_ / 2),
          up_bucket_(link.bits_per_second / 8, link.burst_bytes),
          down_bucket_(link.bits_per_second / 8, link.burst_bytes),
          read_size_(std::min(kReadSize, std::max<std::size_t>(link.burst_bytes, 1))),
          queue_cap_(link.bits_per_second > 0
                         ? static_cast<std::size_t>(link.bits_per_second / 8 *
                                                   std::chrono::duration<double>(one_way_).count()) +
                               kQueueSlack
                         : kUnlimitedQueue),
          target_(target),
          listener_(listener),
          wake_(wake),
          connections_(connections),
          tls_handshakes_(tls_handshakes),
          bytes_up_(bytes_up),
          bytes_down_(bytes_down) {}

    // Each turn services every connection, which delivers due chunks and lowers wake_at to the
    // next due time. It then rebuilds the poll set and sleeps in ppoll until a descriptor is ready
    // or wake_at comes, then accepts and reads. The loop returns when the eventfd is readable or
    // ppoll fails.
    void run() {
        std::vector<pollfd> polled;
        for (;;) {
            const Time now = Clock::now();
            Time wake_at = Time::max();
            for (auto& connection : connections_list_) service(*connection, now, wake_at);
            // Dead connections are dropped before the poll set is built, so poll entries and
            // connections_list_ stay in step.
            std::erase_if(connections_list_, [](const auto& c) { return c->dead; });

            polled.clear();
            // Index 0 is the eventfd and index 1 the listener, then two entries per connection in
            // connections_list_ order; the loop after ppoll relies on this layout.
            polled.push_back({wake_, POLLIN, 0});
            const bool accepting = now >= accept_paused_until_;
            if (!accepting) wake_at = std::min(wake_at, accept_paused_until_);
            // poll ignores a descriptor of -1, so pausing accepts keeps every index in place.
            polled.push_back({accepting ? listener_ : -1, POLLIN, 0});
            for (auto& c : connections_list_) {
                short client_events = 0;
                short server_events = 0;
                // A pending non-blocking connect reports its completion as POLLOUT.
                if (c->state == Connection::State::connecting) server_events |= POLLOUT;
                if (c->state == Connection::State::open) {
                    // may_read also lowers wake_at to when a bucket's backlog will have shrunk
                    // enough to read again.
                    if (may_read(c->up, now, wake_at)) client_events |= POLLIN;
                    if (may_read(c->down, now, wake_at)) server_events |= POLLIN;
                    if (c->up.blocked_writing(now)) server_events |= POLLOUT;
                    if (c->down.blocked_writing(now)) client_events |= POLLOUT;
                }
                // A socket left out entirely: a hang-up on it must not wake the loop over and over.
                polled.push_back({client_events != 0 ? c->client.get() : -1, client_events, 0});
                polled.push_back({server_events != 0 ? c->server.get() : -1, server_events, 0});
            }

            timespec timeout{};
            timespec* wait = nullptr;
            // With nothing scheduled, the null timeout makes ppoll wait until a descriptor is
            // ready.
            if (wake_at != Time::max()) {
                const auto left = std::max(Clock::duration::zero(), wake_at - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
                wait = &timeout;
            }
            // Entries are built with revents 0, so a wait cut short by a signal falls through
            // without acting on anything.
            if (::ppoll(polled.data(), polled.size(), wait, nullptr) < 0 && errno != EINTR) return;
            // stop writes to the eventfd; any event on it ends the loop without reading the value.
            if (polled[0].revents != 0) return;
            const Time woke = Clock::now();
            if (polled[1].revents != 0) accept_all(woke);
            // New connections sit at the end, past the entries polled for.
            for (std::size_t i = 0; i + 2 < polled.size(); i += 2) {
                Connection& c = *connections_list_[i / 2];
                const short client_revents = polled[i + 2].revents;
                const short server_revents = polled[i + 3].revents;
                // Any event, error or hang-up included, leads finish_connect to read the connect
                // result from SO_ERROR.
                if (c.state == Connection::State::connecting && server_revents != 0) finish_connect(c);
                if (c.state != Connection::State::open || c.dead) continue;
                // Reads happen only on entries polled for POLLIN, but any revents there, a hang-up
                // included, lets recv report the end or error. Room to write needs no action here,
                // because the next service pass retries delivery.
                if ((polled[i + 2].events & POLLIN) && client_revents != 0) read_into(c, c.up, c.client.get(), woke, true);
                if ((polled[i + 3].events & POLLIN) && server_revents != 0 && !c.dead)
                    read_into(c, c.down, c.server.get(), woke, false);
            }
        }
    }

private:
    // Accepts until the listener would block. Each connection is counted at once and held for one
    // round trip before it connects on.
    void accept_all(Time now) {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors the listener stays readable; polling it on would spin.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    accept_paused_until_ = now + kAcceptPause;
                return;
            }
            connections_.fetch_add(1);
            auto c = std::make_unique<Connection>();
            c->client.reset(fd);
            set_no_delay(fd);
            c->hold_until = now + hold_;
            c->up.bucket = &up_bucket_;
            c->up.delivered = &bytes_up_;
            c->down.bucket = &down_bucket_;
            c->down.delivered = &bytes_down_;
            connections_list_.push_back(std::move(c));
        }
    }

    // Connects without blocking: immediate success opens the connection, EINPROGRESS waits for
    // POLLOUT, and any other failure marks it dead with no reset sent to the client.
    void connect_through(Connection& c) {
        c.server.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!c.server.valid()) {
            c.dead = true;
            return;
        }
        set_no_delay(c.server.get());
        if (::connect(c.server.get(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_) == 0) {
            c.state = Connection::State::open;
        } else if (errno == EINPROGRESS) {
            c.state = Connection::State::connecting;
        } else {
            c.dead = true;
        }
    }

    void finish_connect(Connection& c) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(c.server.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            // The client sees what it would see from a server that refuses: a reset.
            abort_socket(c.client.get());
            c.dead = true;
            return;
        }
        c.state = Connection::State::open;
    }

    // Reading stops when the source has ended, the queue is at its cap, or the bucket is booked
    // more than kMaxBacklog ahead. In that last case the loop wakes when the backlog is back to
    // kMaxBacklog: a bucket busy until now+50 ms gives a wake-up at now+30 ms.
    bool may_read(const Direction& d, Time now, Time& wake_at) const {
        if (d.source_done || d.queued_bytes >= queue_cap_) return false;
        if (d.bucket->limited() && d.bucket->busy_until() - now > kMaxBacklog) {
            wake_at = std::min(wake_at, d.bucket->busy_until() - kMaxBacklog);
            return false;
        }
        return true;
    }

    // A would-block or interrupted recv is ignored. End of stream queues an end chunk and an error
    // queues a reset, each due one way later but kept behind earlier data by push; either one
    // stops further reads. Data chunks are due when the bucket has passed them plus the one-way
    // delay.
    void read_into(Connection& c, Direction& d, int from, Time now, bool from_client) {
        char buffer[kReadSize];
        const ssize_t n = ::recv(from, buffer, read_size_, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) {
            Chunk end;
            end.kind = n == 0 ? Chunk::Kind::end : Chunk::Kind::reset;
            end.due = now + one_way_;
            d.push(std::move(end));
            d.source_done = true;
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        // Only the client's first bytes are inspected, and only until the question is settled.
        if (from_client && !c.start_settled) look_for_client_hello(c, buffer, size);
        Chunk chunk;
        chunk.bytes.assign(buffer, size);
        chunk.due = d.bucket->pass(now, size) + one_way_;
        d.push(std::move(chunk));
    }

    // A TLS record header (type 0x16, handshake) followed by handshake type
    // 0x01 (ClientHello): six bytes, which may come in more than one read.
    void look_for_client_hello(Connection& c, const char* bytes, std::size_t size) {
        // first_bytes is never empty here because read_into calls this only after a read of at
        // least one byte. A first byte other than 0x16 settles at once. Otherwise reads are
        // gathered until six bytes are there, so three bytes now and three later are checked
        // together, and the counter rises at most once per connection.
        constexpr std::size_t kNeeded = 6;
        c.first_bytes.append(bytes, std::min(size, kNeeded - c.first_bytes.size()));
        if (static_cast<unsigned char>(c.first_bytes[0]) != 0x16) {
            c.start_settled = true;
        } else if (c.first_bytes.size() == kNeeded) {
            c.start_settled = true;
            if (static_cast<unsigned char>(c.first_bytes[5]) == 0x01) tls_handshakes_.fetch_add(1);
        }
    }

    // A held connection connects through once its hold is over. Only open connections deliver, and
    // a connection becomes dead once ends have gone out both ways.
    void service(Connection& c, Time now, Time& wake_at) {
        if (c.state == Connection::State::holding) {
            if (now < c.hold_until) {
                wake_at = std::min(wake_at, c.hold_until);
                return;
            }
            connect_through(c);
        }
        if (c.state != Connection::State::open) return;
        deliver(c, c.up, c.server.get(), now, wake_at);
        // The down direction is skipped when delivering up already killed the connection.
        if (!c.dead) deliver(c, c.down, c.client.get(), now, wake_at);
        if (c.up.finished && c.down.finished) c.dead = true;
    }

    // Writes due chunks in queue order and stops at the first chunk not yet due, recording its
    // time, or at a send that would block or is partial. Any other send error kills the
    // connection. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    void deliver(Connection& c, Direction& d, int to, Time now, Time& wake_at) {
        while (!d.queue.empty()) {
            Chunk& chunk = d.queue.front();
            if (chunk.due > now) {
                wake_at = std::min(wake_at, chunk.due);
                return;
            }
            switch (chunk.kind) {
                case Chunk::Kind::data: {
                    const ssize_t n = ::send(to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n < 0) {
                        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                        c.dead = true;
                        return;
                    }
                    chunk.sent += static_cast<std::size_t>(n);
                    // Bytes are counted as they are written, partial sends included.
                    d.delivered->fetch_add(static_cast<std::uint64_t>(n));
                    if (chunk.sent < chunk.bytes.size()) return;  // the socket is full: wait for room
                    d.queued_bytes -= chunk.bytes.size();
                    break;
                }
                case Chunk::Kind::end:
                    ::shutdown(to, SHUT_WR);
                    d.finished = true;
                    break;
                case Chunk::Kind::reset:
                    // The abort takes effect when the dead connection's sockets are closed, so the
                    // destination sees RST.
                    abort_socket(to);
                    c.dead = true;
                    return;
            }
            d.queue.pop_front();
        }
    }

    // hold_ delays connecting by a full round trip, and one_way_, half of it, delays every chunk.
    const Clock::duration hold_;
    const Clock::duration one_way_;
    TokenBucket up_bucket_;
    TokenBucket down_bucket_;
    const std::size_t read_size_;
    const std::size_t queue_cap_;
    const sockaddr_in target_;
    const int listener_;
    const int wake_;
    std::atomic<std::uint64_t>& connections_;
    std::atomic<std::uint64_t>& tls_handshakes_;
    std::atomic<std::uint64_t>& bytes_up_;
    std::atomic<std::uint64_t>& bytes_down_;
    std::vector<std::unique_ptr<Connection>> connections_list_;
    // The default value lets accepting start at once.
    Time accept_paused_until_{};
};

}  // namespace

LinkRelay::LinkRelay(std::string target_host, int target_port, LinkSettings link)
    : target_host_(std::move(target_host)), target_port_(target_port), link_(link) {}

LinkRelay::~LinkRelay() { stop(); }

bool LinkRelay::start(int listen_port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(target_port_));
    if (::inet_pton(AF_INET, target_host_.c_str(), &target.sin_addr) != 1 || !is_loopback(target.sin_addr) ||
        target_port_ <= 0 || target_port_ > 65535) {
        error_ = "the target must be a loopback address and port, not " + target_host_ + ":" +
                 std::to_string(target_port_);
        return false;
    }
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listener_.valid() || !wake_.valid()) {
        error_ = std::string("cannot create sockets: ") + std::strerror(errno);
        return false;
    }
    int yes = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listen_port));
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error_ = "cannot listen on 127.0.0.1:" + std::to_string(listen_port) + ": " + std::strerror(errno);
        listener_.reset();
        return false;
    }
    port_ = ntohs(address.sin_port);
    // The loop uses the descriptors of listener_ and wake_, and stop closes them only after the
    // join, so the loop never sees a closed descriptor.
    thread_ = std::thread([this, target] {
        // The default 50 us of timer slack per wake-up adds up over a transfer's thousands of chunks.
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        RelayLoop loop(link_, target, listener_.get(), wake_.get(), counters_.connections, counters_.tls_handshakes,
                       counters_.bytes_up, counters_.bytes_down);
        loop.run();
    });
    return true;
}

// Writing the 8-byte eventfd counter makes it readable, which ends run, and join waits for that.
// After a join the thread is no longer joinable, so a second call skips the wake-up.
void LinkRelay::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    listener_.reset();
    wake_.reset();
}

// Each counter is loaded on its own, so the values may come from slightly different moments.
RelayCounters LinkRelay::counters() const {
    return {counters_.connections.load(), counters_.tls_handshakes.load(), counters_.bytes_up.load(),
            counters_.bytes_down.load()};
}

}  // namespace brindlecast::relay
