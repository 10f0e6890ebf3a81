/*
 * Serves a synthetic file over raw loopback sockets, with scripted misbehaviour for download
 * tests. The file's bytes repeat a fixed pattern, and tests check them through file_byte,
 * file_piece and holds_file_bytes. An acceptor thread polls the listener and starts one thread per
 * connection. Each connection thread reads request heads and answers either a scripted JSON file
 * or the byte file, with 200, 206 or 416. Body bytes are claimed under mutex_ before they are
 * sent, so a hold stops all connections at the same total. It keeps request, open, peak and byte
 * counts for tests, guarded by mutexes or atomics.
 */
#include "range_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace brindlecast::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A prime period, so that a piece stored at the wrong place never matches.
constexpr std::int64_t kPeriod = 1048573;
// Short enough that stopping never waits long for a loop to notice.
constexpr int kPollSliceMs = 20;
// Caps each send slice; a request head longer than kLargestHead without a blank line ends the
// connection.
constexpr std::int64_t kLargestPiece = 256 * 1024;
constexpr std::size_t kLargestHead = 64 * 1024;
constexpr const char* kLastModified = "Wed, 01 Jan 2025 00:00:00 GMT";

const std::string& pattern() {
    // Built once on first use; a static local's initialisation is thread-safe, so connection
    // threads may race to it.
    static const std::string bytes = [] {
        std::string p(static_cast<std::size_t>(kPeriod), '\0');
        for (std::int64_t i = 0; i < kPeriod; ++i) {
            p[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + i / 977) & 0xff);
        }
        return p;
    }();
    return bytes;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Compares byte by byte after tolower, and only when the lengths already match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of the header `name` in a request head; nullopt without one.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
    // The search starts at the first CR LF, so the request line is never read as a header. The
    // loop ends on the empty line before the head's final CR LF.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equal_ignoring_case(trimmed(line.substr(0, colon)), name)) {
            return trimmed(line.substr(colon + 1));
        }
        at = end;
    }
    return std::nullopt;
}

std::optional<std::int64_t> number(std::string_view digits) {
    // The leading-digit check rejects a sign, which from_chars would accept. Trailing junk or an
    // overflowing value also gives nullopt.
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

struct AskedRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> last;  // none: to the end
};

// "bytes=a-" or "bytes=a-b"; anything else is no range this server knows.
std::optional<AskedRange> asked_range(std::string_view head) {
    // Examples: "bytes=100-199" gives first 100 and last 199; "bytes=100-" leaves last empty. A
    // suffix form such as "bytes=-500" has no first, so it yields nullopt and the whole file is
    // answered with 200.
    const auto value = header(head, "Range");
    if (!value || value->size() < 6 || !equal_ignoring_case(value->substr(0, 6), "bytes=")) return std::nullopt;
    const std::string_view wanted = trimmed(value->substr(6));
    const std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = number(wanted.substr(0, dash));
    if (!first) return std::nullopt;
    AskedRange range{*first, std::nullopt};
    if (dash + 1 < wanted.size()) {
        range.last = number(wanted.substr(dash + 1));
        if (!range.last) return std::nullopt;
    }
    return range;
}

bool wants_close(std::string_view head) {
    const auto value = header(head, "Connection");
    return value && equal_ignoring_case(*value, "close");
}

}  // namespace

// Byte i equals byte i + kPeriod for every i.
char file_byte(std::int64_t i) { return pattern()[static_cast<std::size_t>(i % kPeriod)]; }

// The piece must lie inside one period: first % kPeriod + length must not exceed kPeriod, or
// substr shortens it. send_body keeps to this.
std::string_view file_piece(std::int64_t first, std::int64_t length) {
    return std::string_view(pattern()).substr(static_cast<std::size_t>(first % kPeriod),
                                              static_cast<std::size_t>(length));
}

// Every period of the file starts at the pattern's start, so each chunk is compared with
// file_piece(0, length). The final peek rejects a file longer than size. Example: a size of
// 2000000 gives chunks of 1048573 and 951427 bytes.
bool holds_file_bytes(const std::string& path, std::int64_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> chunk(static_cast<std::size_t>(kPeriod));
    for (std::int64_t at = 0; at < size; at += kPeriod) {
        const auto length = static_cast<std::streamsize>(std::min(kPeriod, size - at));
        in.read(chunk.data(), length);
        if (in.gcount() != length || std::string_view(chunk.data(), static_cast<std::size_t>(length)) !=
                                         file_piece(0, length)) {
            return false;
        }
    }
    return in.peek() == std::char_traits<char>::eof();
}

// Each Connection is owned through a unique_ptr in connections_. The reference handed to its
// thread therefore stays valid until the thread is joined, which always happens before the entry
// is erased.
struct RangeFileServer::Connection {
    int fd = -1;                    // closed under connections_mutex_
    std::atomic<std::int64_t> sent{0};  // body bytes over this connection
    bool counted = true;            // among the open ones; under connections_mutex_
    bool refused = false;           // beyond the limit when it came
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

// The peer has closed (or reset) its end; poll's own bits say so.
bool peer_gone(short revents) { return (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0; }

}  // namespace

RangeFileServer::RangeFileServer(Script script) : script_(std::move(script)) {
    // sin_port is left zero, so the kernel picks a free port; getsockname reads it back.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("range file server cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RangeFileServer::~RangeFileServer() {
    // stopping_ is set and the hold cleared first, so threads waiting in claim() wake and give up.
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        hold_at_.reset();
    }
    changed_.notify_all();
    // The acceptor is joined first, so no connection is added while the list is taken.
    acceptor_.join();
    // Joined without the lock: a connection's last act is to count itself
    // closed under it.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(connections_mutex_);
        // The list is moved out under the lock and joined outside it, because close_connection
        // locks connections_mutex_.
        connections.splice(connections.end(), connections_);
    }
    for (auto& connection : connections) connection->thread.join();
    ::close(listener_);
}

std::string RangeFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RangeFileServer::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<std::string> RangeFileServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RangeFileServer::reset_counts() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    // Keeps only claims still in flight (claimed but unsent). Example: claimed 5000 and sent 4000
    // leave claimed_ at 1000 and sent_ at 0. The peak restarts from the connections open now.
    claimed_ -= sent_;
    peak_ = open_.load();
    total_ = 0;
    sent_ = 0;
}

void RangeFileServer::hold_after(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    // Counted from claimed_, in-flight bytes included. Example: with claimed_ at 1000,
    // hold_after(4096) holds at 5096.
    hold_at_ = claimed_ + bytes;
    held_ = false;
}

bool RangeFileServer::wait_until_held(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Held once a connection waits at the hold and the others' last pieces are out.
    return changed_.wait_for(lock, limit, [this] { return held_ && sent_ == claimed_; });
}

void RangeFileServer::release() {
    {
        std::lock_guard lock(mutex_);
        hold_at_.reset();
        held_ = false;
    }
    changed_.notify_all();
}

bool RangeFileServer::wait_for_bytes_sent(std::int64_t bytes, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // sent_ counts from the last reset_counts.
    return changed_.wait_for(lock, limit, [&] { return sent_ >= bytes; });
}

void RangeFileServer::reap() {
    std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        // done is set after close_connection, so the join here returns promptly.
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void RangeFileServer::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timed poll lets the loop see stopping_ within one slice; failed accepts are skipped.
        if (::poll(&waiting, 1, kPollSliceMs) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        reap();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& ref = *connection;
        // The lock is held until the connection is in the list, so its thread's close_connection
        // waits until then.
        std::lock_guard lock(connections_mutex_);
        // A client that closed one connection before opening this one has
        // one fewer open, though the thread serving it may not have seen it
        // yet: the kernel has.
        for (auto& other : connections_) {
            if (!other->counted || other->fd < 0) continue;
            pollfd closed{other->fd, POLLRDHUP, 0};
            if (::poll(&closed, 1, 0) == 1 && peer_gone(closed.revents)) {
                other->counted = false;
                --open_;
            }
        }
        // The limit counts the connections being served, not those turned away.
        int served = 0;
        // Refused connections are not counted here, so they never take a place under the limit.
        for (const auto& other : connections_) served += other->counted && !other->refused ? 1 : 0;
        {
            std::lock_guard script_lock(mutex_);
            // Decided once per connection. With a limit of 2 and two served connections open, a
            // third is refused, yet it still counts in open_ and total_.
            connection->refused = script_.max_connections && served >= *script_.max_connections;
        }
        ++total_;
        const int open = ++open_;
        int peak = peak_;
        // compare_exchange_weak reloads peak on failure; the loop ends once peak is at least open.
        while (open > peak && !peak_.compare_exchange_weak(peak, open)) {
        }
        connection->thread = std::thread([this, &ref] { serve(ref); });
        connections_.push_back(std::move(connection));
    }
}

void RangeFileServer::close_connection(Connection& connection, bool reset) {
    std::lock_guard lock(connections_mutex_);
    // A second call, or one after a reset, finds fd at -1 and only settles the counting.
    if (connection.fd >= 0) {
        if (reset) {
            // A zero linger turns the close into a reset.
            const linger abort{1, 0};
            ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else {
            // A clean end of stream, so the client reads all that was sent.
            ::shutdown(connection.fd, SHUT_WR);
        }
        ::close(std::exchange(connection.fd, -1));
        ended_sent_.push_back(connection.sent);
    }
    // counted may already be false if the acceptor saw the peer go; this keeps open_ from dropping
    // twice.
    if (connection.counted) {
        connection.counted = false;
        --open_;
    }
}

std::vector<std::int64_t> RangeFileServer::body_bytes_per_connection() const {
    std::lock_guard lock(connections_mutex_);
    // Connections already closed, then those still open.
    std::vector<std::int64_t> sent = ended_sent_;
    for (const auto& connection : connections_) {
        if (connection->fd >= 0) sent.push_back(connection->sent);
    }
    return sent;
}

void RangeFileServer::serve(Connection& connection) {
    // Decided at accept; a refused connection gets one answer, then closes.
    const bool refused = connection.refused;
    std::string buffer;
    bool keep = true;
    while (keep && !stopping_) {
        // Reads up to the blank line; what follows stays for the next request.
        std::size_t end = buffer.find("\r\n\r\n");
        // The loop ends on a full head, stop, oversize, a poll error, or recv reporting end or
        // error.
        while (end == std::string::npos && !stopping_ && buffer.size() < kLargestHead) {
            pollfd readable{connection.fd, POLLIN, 0};
            const int ready = ::poll(&readable, 1, kPollSliceMs);
            if (ready < 0) break;
            if (ready == 0) continue;
            char chunk[4096];
            const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
            end = buffer.find("\r\n\r\n");
        }
        // With no complete head, the connection closes.
        if (end == std::string::npos) break;
        const std::string head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        Script script;
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
            // A copy, so a set_script during the answer does not change it.
            script = script_;
            const std::string target = head.substr(0, head.find("\r\n"));
            // A request whose line names a scripted file path gets no number. Only byte-file
            // answers on served connections advance answers_.
            const bool is_file = std::none_of(script.files.begin(), script.files.end(), [&](const auto& file) {
                return target.find(" " + file.first + " ") != std::string::npos;
            });
            if (is_file && !refused) number = answers_++;
        }
        if (refused) {
            // The reset variant closes with RST; the close_connection after the loop then only
            // settles the counts.
            if (script.refusal == Refusal::reset) {
                close_connection(connection, true);
            } else {
                const std::string status = script.refusal == Refusal::status_429 ? "429 Too Many Requests"
                                                                                 : "503 Service Unavailable";
                const std::string answer =
                    "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                ::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            break;
        }
        // Keep-alive continues unless a send failed or the client asked for close.
        keep = answer(connection, head, script, number) && !wants_close(head);
        // A connection that spent its bytes closes between answers too.
        if (script.cut_every && connection.sent >= *script.cut_every) keep = false;
    }
    close_connection(connection, false);
    connection.done = true;
}

bool RangeFileServer::answer(Connection& connection, const std::string& head, const Script& script,
                             int number) {
    const std::size_t method_end = head.find(' ');
    const std::size_t target_end = head.find(' ', method_end + 1);
    const std::string method = head.substr(0, method_end);
    const std::string target = head.substr(method_end + 1, target_end - method_end - 1);
    const bool with_body = method != "HEAD";
    auto send_text = [&](const std::string& text) {
        return ::send(connection.fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    // The target must equal a script.files key exactly.
    if (const auto file = script.files.find(target); file != script.files.end()) {
        return send_text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(file->second.size()) + "\r\n\r\n" + (with_body ? file->second : ""));
    }
    std::string answer;
    std::int64_t first = 0;
    std::int64_t end = script.size;
    const std::optional<AskedRange> range = script.ignore_ranges ? std::nullopt : asked_range(head);
    if (range) {
        // Example with size 1000: "bytes=1000-" and "bytes=10-5" get 416. "bytes=990-5000" is
        // clipped to 990-999.
        if (range->first >= script.size || (range->last && *range->last < range->first)) {
            return send_text("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                             std::to_string(script.size) + "\r\nContent-Length: 0\r\n\r\n");
        }
        first = range->first;
        std::int64_t last = range->last ? std::min(*range->last, script.size - 1) : script.size - 1;
        if (range->last) {
            // Only applies when the client named a last byte. Example, size 1000 and 100-199
            // asked: shifted sends 101-200, to_the_end sends 100-999, shorter sends 100-198.
            // Content-Range reports the bytes actually sent.
            switch (script.wrong_range) {
                case WrongRange::none:
                    break;
                case WrongRange::shifted:
                    first = std::min(first + 1, script.size - 1);
                    last = std::min(last + 1, script.size - 1);
                    break;
                case WrongRange::to_the_end:
                    last = script.size - 1;
                    break;
                case WrongRange::shorter:
                    last = std::max(first, last - 1);
                    break;
            }
        }
        end = last + 1;
        answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                 std::to_string(last) + "/" + std::to_string(script.size) + "\r\n";
    } else {
        answer = "HTTP/1.1 200 OK\r\n";
    }
    answer += "Content-Type: video/mp4\r\nContent-Length: " + std::to_string(end - first) + "\r\n";
    if (script.accept_ranges) answer += "Accept-Ranges: bytes\r\n";
    // The answer number lets a script give each answer its own tag.
    if (script.etag) answer += "ETag: " + script.etag(number) + "\r\n";
    answer += std::string("Last-Modified: ") + kLastModified + "\r\n\r\n";
    if (!send_text(answer)) return false;
    // HEAD gets the headers, with the body's length, and no body.
    return !with_body || send_body(connection, first, end, script);
}

std::int64_t RangeFileServer::claim(std::int64_t wanted, int fd) {
    std::unique_lock lock(mutex_);
    // The first connection to reach the hold sets held_ and wakes wait_until_held. Others wait in
    // slices until release, stop, or their peer leaves, in which case nothing is claimed.
    if (hold_at_ && claimed_ >= *hold_at_) {
        if (!held_) {
            held_ = true;
            changed_.notify_all();
        }
        // A client that leaves meanwhile is seen going.
        while (hold_at_ && !stopping_) {
            changed_.wait_for(lock, std::chrono::milliseconds(kPollSliceMs));
            pollfd closed{fd, POLLRDHUP, 0};
            if (::poll(&closed, 1, 0) == 1 && peer_gone(closed.revents)) return 0;
        }
    }
    if (stopping_) return 0;
    // Claimed before sending, so that connections sending at once stop
    // exactly at the hold between them.
    if (hold_at_) wanted = std::min(wanted, *hold_at_ - claimed_);
    claimed_ += wanted;
    return wanted;
}

void RangeFileServer::count_sent(std::int64_t sent, std::int64_t unsent) {
    {
        std::lock_guard lock(mutex_);
        sent_ += sent;
        // Unsent bytes give back their claim. wait_until_held relies on sent_ == claimed_ once all
        // in-flight pieces are settled.
        claimed_ -= unsent;
    }
    changed_.notify_all();
}

bool RangeFileServer::send_body(Connection& connection, std::int64_t first, std::int64_t end,
                                const Script& script) {
    const std::int64_t rate = script.bytes_per_second;
    // Small pieces under a cap, so that the pace is even and little waits
    // in the socket when a client ends an answer early.
    const std::int64_t largest = rate > 0 ? std::clamp<std::int64_t>(rate / 256, 4096, kLargestPiece) : kLargestPiece;
    const SteadyClock::time_point start = SteadyClock::now();
    std::int64_t sent_here = 0;
    for (std::int64_t at = first; at < end;) {
        // Pieces never cross a period boundary, which keeps file_piece within one copy of the
        // pattern.
        std::int64_t piece = std::min({end - at, largest, kPeriod - at % kPeriod});
        if (script.cut_every) {
            const std::int64_t room = *script.cut_every - connection.sent;
            // A connection whose budget is spent stops before claiming.
            if (room <= 0) return false;
            piece = std::min(piece, room);
        }
        piece = claim(piece, connection.fd);
        if (piece == 0) return false;
        if (rate > 0) {
            // Piece by piece on a schedule: byte n goes out n / rate seconds
            // after the start. A client that leaves meanwhile is seen at once.
            const auto due = start + std::chrono::microseconds(sent_here * 1000000 / rate);
            for (auto now = SteadyClock::now(); now < due && !stopping_; now = SteadyClock::now()) {
                pollfd closed{connection.fd, POLLRDHUP, 0};
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
                if (::poll(&closed, 1, static_cast<int>(std::min<std::int64_t>(wait.count(), kPollSliceMs))) == 1 &&
                    peer_gone(closed.revents)) {
                    count_sent(0, piece);
                    return false;
                }
            }
        }
        std::string_view bytes = file_piece(at, piece);
        while (!bytes.empty()) {
            pollfd writable{connection.fd, POLLOUT | POLLRDHUP, 0};
            // Stopping, or the peer going, counts as a failed send.
            int ready = stopping_ ? -1 : ::poll(&writable, 1, kPollSliceMs);
            if (ready > 0 && peer_gone(writable.revents)) ready = -1;
            if (ready == 0) continue;
            const ssize_t done =
                ready < 0 ? -1 : ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // A non-blocking send that would block after poll just retries.
            if (done < 0 && ready > 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (done <= 0) {
                // The rest of the piece returns its claim.
                count_sent(0, static_cast<std::int64_t>(bytes.size()));
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(done));
            connection.sent += done;
            sent_here += done;
            at += done;
            count_sent(done, 0);
        }
        // The budget ran out mid-body: the connection closes short of the promised Content-Length.
        if (script.cut_every && connection.sent >= *script.cut_every && at < end) return false;
    }
    return true;
}

}  // namespace brindlecast::testing
