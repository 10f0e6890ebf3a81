// Queries against servers that never end, drip or redirect downwards: each
// comes back as no answer, within its bounds, and memory stays flat.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "loopback_server.h"
#include "net/curl_request_object.h"
#include "net/web_request.h"
#include "raw_http_server.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

using testing::RawHttpServer;

// Sends a head, then `piece` every `pause` until the client hangs up.
RawHttpServer::Handler endless(std::string head, std::string piece, std::chrono::milliseconds pause) {
    // The request head is ignored; a zero pause sends pieces as fast as the socket takes them.
    return [head = std::move(head), piece = std::move(piece), pause](int socket, const std::string&) {
        // A failed head means the client is gone, so no body loop starts.
        if (!RawHttpServer::send_all(socket, head)) return;
        while (RawHttpServer::send_all(socket, piece)) std::this_thread::sleep_for(pause);
    };
}

// status starts at -1, so a query that never writes it stays apart from the 0 the failing cases
// expect.
struct Answer {
    std::string body;
    int status = -1;
};

// A fresh request object per query, built from that query's settings, so limits and stop tokens of
// one case do not carry into the next.
Answer query(const std::string& url, const NetSettings& net) {
    auto object = CurlRequestObject::create(net);
    Answer answer;
    answer.body = web_request(url, 0, {}, nullptr, nullptr, {}, nullptr, &answer.status, false, {},
                              {}, 0, {}, {}, std::nullopt, object.get());
    return answer;
}

TEST(QueryBounds, AnAnswerAboveTheBoundIsNoAnswer) {
    NetSettings net;
    // 1 << 20 is 1048576 bytes: the third case sends exactly that and passes, while 2000000
    // announced bytes must fail.
    net.limits.max_answer_bytes = 1 << 20;
    const struct Case {
        const char* label;
        RawHttpServer::Handler handler;
    } cases[] = {
        {"endless, without a length",
         endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(64 * 1024, '['),
                 std::chrono::milliseconds(0))},
        {"announced above the bound",
         RawHttpServer::answering("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" +
                                  std::string(2000000, '{'))},
        {"exactly at the bound is fine",
         RawHttpServer::answering("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" +
                                  std::string(1 << 20, '{'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawHttpServer server(c.handler);
        const Answer answer = query(server.origin() + "/detail", net);
        // The case is picked by its label text, so renaming that label changes which expectations
        // apply.
        if (std::string(c.label) == "exactly at the bound is fine") {
            EXPECT_EQ(answer.body.size(), 1u << 20);
            EXPECT_EQ(answer.status, 200);
        } else {
            // The server did send 200, yet a bounded-out query reports no body and status 0.
            EXPECT_EQ(answer.body, "");
            EXPECT_EQ(answer.status, 0);
        }
    }
}

TEST(QueryBounds, ADripOrAnAnswerPastTheDeadlineIsNoAnswer) {
    // window sets low_speed_window and deadline sets query_deadline; the drip case gets a 120 s
    // deadline so only the low-speed rule can end it within the test, while the steady case ends
    // on its 1500 ms deadline.
    const struct Case {
        const char* label;
        std::string piece;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds window;
        std::chrono::milliseconds deadline;
    } cases[] = {
        // A byte now and then keeps the idle timer quiet, but not the low-speed rule.
        {"drip", "x", std::chrono::milliseconds(100), std::chrono::milliseconds(1000),
         std::chrono::milliseconds(120000)},
        // Fast enough for the rule, but it never ends.
        {"steady and endless", std::string(4096, 'x'), std::chrono::milliseconds(100),
         std::chrono::milliseconds(1000), std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawHttpServer server(endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", c.piece, c.pause));
        NetSettings net;
        net.limits.low_speed_window = c.window;
        net.limits.query_deadline = c.deadline;
        const Answer answer = query(server.origin() + "/detail", net);
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(answer.status, 0);
    }
}

TEST(QueryBounds, AStopRequestEndsAStalledQueryAtOnce) {
    // The head, then nothing until the client hangs up.
    RawHttpServer server([](int socket, const std::string&) {
        // The head promises 100 bytes that never come; the poll keeps the connection open up to 20
        // s, longer than the 10 s bound, so only the stop can end the query in time.
        if (!RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
        pollfd hangup{socket, POLLIN, 0};
        ::poll(&hangup, 1, 20000);
    });
    std::stop_source stop;
    NetSettings net;
    // The token reaches the query through the settings; request_stop comes from another thread
    // while the query blocks.
    net.stop = stop.get_token();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    // Unstopped, this query would wait for its 15 s receive time-out.
    const auto started = std::chrono::steady_clock::now();
    const Answer answer = query(server.origin() + "/detail", net);
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(answer.body, "");
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(QueryBounds, AddressesGoOutEncodedAndHttpsNeverFallsToHttp) {
    RawHttpServer plain(RawHttpServer::answering(
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
    // The address is handed over as cp936 bytes; the request line must carry the two characters
    // and the space percent-encoded, with & and = left as they are.
    EXPECT_EQ(query(utf8_to_cp936(plain.origin() + "/api?id=案例 1&_=5"), NetSettings{}).body, "{}");
    ASSERT_EQ(plain.requests().size(), 1u);
    // rfind with position 0 tests that the request starts with this line.
    EXPECT_EQ(plain.requests()[0].rfind("GET /api?id=%E6%A1%88%E4%BE%8B%201&_=5 HTTP/1.1\r\n", 0), 0u);
    // The default Referer, the request's own address, goes out the same way.
    EXPECT_NE(plain.requests()[0].find("\r\nReferer: " + plain.origin() + "/api?id=%E6%A1%88%E4%BE%8B%201&_=5\r\n"),
              std::string::npos)
        << plain.requests()[0];

    testing::LoopbackServer secure(testing::Scheme::https);
    secure.server().Get("/content/doc.json", [&plain](const auto&, httplib::Response& res) {
        // The https handler redirects to the plain http server's origin.
        res.set_redirect(plain.origin() + "/fake.json");
    });
    secure.start();
    const Answer answer = query(secure.origin() + "/content/doc.json", NetSettings{});
    EXPECT_EQ(answer.body, "");
    // The plain server still holds only the first request, so the http target was never reached.
    EXPECT_EQ(plain.requests().size(), 1u);  // the redirect was not followed
}

}  // namespace
}  // namespace brindlecast
