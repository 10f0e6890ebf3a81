#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 and a free port, run by a test.
// Register handlers on server() before start(); the destructor stops it.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace brindlecast::testing {

enum class Scheme { http, https };

/// How long a server keeps an idle connection open for the client's next
/// request. Stopping a server waits for its idle connections, so the default
/// is brief.
inline constexpr std::chrono::seconds kBriefKeepAlive{5};
/// For a server whose connections a test counts: far longer than any pause
/// between two requests of a test on a loaded machine, so the server never
/// closes a connection the client means to use again. Its clients must hang
/// up before it stops.
inline constexpr std::chrono::seconds kLongKeepAlive{60};

class LoopbackServer {
public:
    explicit LoopbackServer(Scheme scheme = Scheme::http,
                            std::chrono::seconds keep_alive = kBriefKeepAlive);
    /// An HTTPS server with this certificate and key (PEM files), on address
    /// (any of 127.0.0.0/8).
    LoopbackServer(const std::string& certificate_path, const std::string& key_path,
                   std::string address = "127.0.0.1",
                   std::chrono::seconds keep_alive = kBriefKeepAlive);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    /// Binds to a free loopback port and returns once the server accepts.
    void start();
    void stop();

    int port() const { return port_; }
    /// "127.0.0.1:PORT" (or the address it was given)
    std::string host() const;
    /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string origin() const;

private:
    void keep_connections(std::chrono::seconds keep_alive);

    Scheme scheme_;
    std::string address_ = "127.0.0.1";
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

/// The self-signed end-entity certificate (for 127.0.0.1, ::1 and localhost)
/// the HTTPS server uses; trusted as itself, it verifies itself, so clients
/// can be pointed at it.
std::string test_certificate_path();
std::string test_key_path();
/// A file of the trust tests' set, made by scripts/make_certificates.sh:
/// "scratch_ca.pem", "scratch_server_cert.pem", "forged_cert.pem", ...
std::string trust_file(const std::string& name);

}  // namespace brindlecast::testing
