#include "loopback_server.h"

#include <csignal>
#include <chrono>
#include <stdexcept>

namespace brindlecast::testing {

std::string test_certificate_path() { return BRINDLECAST_TEST_SUPPORT_DIR "/test_cert.pem"; }
std::string test_key_path() { return BRINDLECAST_TEST_SUPPORT_DIR "/test_key.pem"; }

std::string trust_file(const std::string& name) {
    return BRINDLECAST_TEST_SUPPORT_DIR "/trust/" + name;
}

LoopbackServer::LoopbackServer(Scheme scheme, std::chrono::seconds keep_alive) : scheme_(scheme) {
    if (scheme == Scheme::https) {
        server_ = std::make_unique<httplib::SSLServer>(test_certificate_path().c_str(),
                                                       test_key_path().c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    keep_connections(keep_alive);
}

LoopbackServer::LoopbackServer(const std::string& certificate_path, const std::string& key_path,
                               std::string address, std::chrono::seconds keep_alive)
    : scheme_(Scheme::https),
      address_(std::move(address)),
      server_(std::make_unique<httplib::SSLServer>(certificate_path.c_str(), key_path.c_str())) {
    keep_connections(keep_alive);
}

void LoopbackServer::keep_connections(std::chrono::seconds keep_alive) {
    // One connection may carry all the requests of a retrieval.
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(static_cast<time_t>(keep_alive.count()));
    // httplib gives each open connection a thread: enough for a batch whose
    // jobs each keep one, with room to spare.
    server_->new_task_queue = [] { return new httplib::ThreadPool(40); };
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    // A client that hangs up mid-body (a time-out test) must not kill the test
    // process when the TLS layer writes to the closed socket.
    std::signal(SIGPIPE, SIG_IGN);
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens; wait for the accept loop so stop() cannot race it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackServer::host() const { return address_ + ":" + std::to_string(port_); }

std::string LoopbackServer::origin() const {
    return (scheme_ == Scheme::https ? "https://" : "http://") + host();
}

}  // namespace brindlecast::testing
