// One connection per host: queries and downloads that share a connection
// cache reuse an open connection, never a failed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "loopback_server.h"
#include "net/connection_cache.h"
#include "net/curl_request_object.h"
#include "net/download.h"
#include "net/web_request.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::Scheme;

// A loopback server that notes the client port of every request: one port
// per TCP connection.
class CountingServer {
public:
    // The long keep-alive keeps the server from closing idle connections between requests, so a
    // rise in distinct client ports can only come from the client opening new connections.
    explicit CountingServer(Scheme scheme) : server_(scheme, testing::kLongKeepAlive) {
        // The pre-routing handler runs before any route and records the client port of each
        // request. Returning Unhandled lets the request go on to the routes the test registers.
        // Server threads call it, so the port list is guarded by the mutex.
        server_.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex_);
            ports_.push_back(request.remote_port);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    httplib::Server& server() { return server_.server(); }
    void start() { server_.start(); }
    std::string origin() const { return server_.origin(); }
    std::size_t requests() {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }
    std::size_t connections() {
        std::lock_guard lock(mutex_);
        // Distinct ports stand for connections: four requests from one port, e.g. {5001, 5001,
        // 5001, 5001}, give requests() 4 and connections() 1.
        return std::set<int>(ports_.begin(), ports_.end()).size();
    }

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::vector<int> ports_;
};

// Every argument of web_request but the address, the optional status pointer and the request
// object is left empty or zero, so calls differ only in those.
std::string query(RequestObject& object, const std::string& url, int* status = nullptr) {
    return web_request(url, 0, {}, nullptr, nullptr, {}, nullptr, status, false, {}, {}, 0, {}, {},
                       std::nullopt, &object);
}

class ConnectionReuse : public ::testing::TestWithParam<Scheme> {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so pattern names the new folder only after a
        // successful call; the ASSERT ends SetUp if it fails.
        char pattern[] = "/tmp/brindlecast-reuse-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Request objects are made from net_, and each download copies net_, so both share this
        // one cache; that sharing is what the tests count.
        net_.connections = cache_.get();
        // The CA file lets the HTTPS instance trust the loopback server's certificate.
        net_.ca_file = testing::test_certificate_path();
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing when removal fails.
        fs::remove_all(dir_, ignored);
    }
    int download(const std::string& url, const std::string& name) {
        DownloadSettings settings;
        // The copy is taken at each call, so limits a test sets on net_ beforehand also reach the
        // download.
        settings.net = net_;
        return download_with_progress(url, (dir_ / name).string(), {}, 0, true, settings);
    }

    fs::path dir_;
    // Made in the test after its server, so that the connections it keeps
    // close before the server stops (a server waits for its idle ones).
    std::unique_ptr<ConnectionCache> cache_ = std::make_unique<ConnectionCache>();
    NetSettings net_;
};

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ConnectionReuse, ::testing::Values(Scheme::http, Scheme::https),
                         [](const auto& info) { return info.param == Scheme::http ? "http" : "https"; });

TEST_P(ConnectionReuse, QueriesAndDownloadsToAHostShareOneConnection) {
    CountingServer server(GetParam());
    server.server().Get("/api", [](const auto&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server.server().Get("/file", [](const auto&, httplib::Response& res) {
        res.set_content(std::string(300000, 'f'), "application/octet-stream");
    });
    server.start();
    // Reuse is only measured when the cache reports itself usable; otherwise the test stops here.
    ASSERT_TRUE(cache_->usable());
    {
        const auto object = CurlRequestObject::create(net_);
        EXPECT_EQ(query(*object, server.origin() + "/api?n=1"), "{}");
        ASSERT_EQ(download(server.origin() + "/file", "a.bin"), 0);
    }
    {
        // A request object of its own, as the next entry of a batch has.
        const auto next = CurlRequestObject::create(net_);
        EXPECT_EQ(query(*next, server.origin() + "/api?n=2"), "{}");
        ASSERT_EQ(download(server.origin() + "/file", "b.bin"), 0);
    }
    // Four requests, two queries and two downloads from two request objects, all arrived over a
    // single TCP connection.
    EXPECT_EQ(server.requests(), 4u);
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(fs::file_size(dir_ / "b.bin"), 300000u);
    cache_.reset();
}

TEST_P(ConnectionReuse, AHostThatClosesConnectionsStillWorks) {
    CountingServer server(GetParam());
    server.server().set_keep_alive_max_count(1);  // "Connection: close" on every answer
    server.server().Get("/api", [](const auto&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server.start();
    {
        const auto object = CurlRequestObject::create(net_);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(query(*object, server.origin() + "/api"), "{}");
    }
    // Each answer closes its connection, so three queries need three connections, and each still
    // returns "{}" instead of failing on the closed one.
    EXPECT_EQ(server.connections(), 3u);
    cache_.reset();
}

TEST_P(ConnectionReuse, AConnectionLeftMidAnswerIsNeverReused) {
    CountingServer server(GetParam());
    server.server().Get("/big", [](const auto&, httplib::Response& res) {
        // 3 << 20 is 3 MiB, three times the 1 MiB limit set below, so the answer is refused before
        // it is read to the end.
        res.set_content(std::string(3 << 20, '['), "application/json");
    });
    server.server().Get("/small", [](const auto&, httplib::Response& res) {
        res.set_content("{\"ok\":1}", "application/json");
    });
    server.start();
    // The limit is set before the request object is made from net_.
    net_.limits.max_answer_bytes = 1 << 20;
    {
        const auto object = CurlRequestObject::create(net_);
        int status = -1;
        EXPECT_EQ(query(*object, server.origin() + "/big", &status), "");
        // A refused answer yields an empty body and status 0.
        EXPECT_EQ(status, 0);
        // The rest of the refused answer must not be read as the next one.
        EXPECT_EQ(query(*object, server.origin() + "/small", &status), "{\"ok\":1}");
        EXPECT_EQ(status, 200);
    }
    // Two connections: the one left mid-answer is dropped and /small goes over a new one.
    EXPECT_EQ(server.connections(), 2u);
    cache_.reset();
}

}  // namespace
}  // namespace brindlecast
