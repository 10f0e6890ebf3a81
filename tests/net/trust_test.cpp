// Whom HTTPS trusts: the system's store for every host, the built-in demo
// certificate in addition only on connections to a loopback host, and a CA
// file instead of both. Downloads and queries follow the one rule.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "built_in_trust.h"
#include "folder_contents.h"
#include "loopback_server.h"
#include "net/connection_cache.h"
#include "net/curl_request_object.h"
#include "net/curl_setup.h"
#include "net/download.h"
#include "recorders.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::names_in;
using testing::read_file;
using testing::trust_file;

// A name no resolver is asked for: a connect-to line takes it to a loopback server.
constexpr const char* kRemoteName = "files.brindlecast.test";

std::string demo_file(const std::string& name) { return BRINDLECAST_DEMO_LIBRARY_DIR "/" + name; }

std::string read_text(const std::string& path) { return read_file(path); }

const std::string kPeerRefused = curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);

TEST(IsLoopbackHost, TakesOnlyLoopbackAddressesAndLocalhost) {
    const struct Case {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.254", true},
        {"::1", true},
        {"[::1]", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[::ffff:127.0.0.1]", true},  // the same socket as 127.0.0.1
        {"localhost", true},
        {"LocalHost", true},
        {"files.brindlecast.test", false},
        {"example.org", false},
        {"93.184.216.34", false},
        {"[2606:2800:220:1:248:1893:25c8:1946]", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"[::]", false},
        {"[::2]", false},
        {"[::ffff:10.0.0.1]", false},
        {"[127.0.0.1]", false},
        {"127.0.0.1.example.org", false},
        {"localhost.example.org", false},
        {"127.1", false},  // not the form libcurl's parser hands over: no extra trust
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
}

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::unique_ptr<X509, X509Deleter> load_certificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 &BIO_free);
    return std::unique_ptr<X509, X509Deleter>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

TEST(ServerCertificates, AreEndEntitiesForLoopbackWithALongLife) {
    // Their keys are public: whatever they sign must not verify anywhere.
    for (const std::string& path : {demo_file("demo_cert.pem"), testing::test_certificate_path()}) {
        SCOPED_TRACE(path);
        const auto certificate = load_certificate(read_text(path));
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(X509_check_ca(certificate.get()), 0);
        EXPECT_EQ(X509_get_key_usage(certificate.get()),
                  static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
        EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), static_cast<std::uint32_t>(XKU_SSL_SERVER));
        EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
        EXPECT_EQ(X509_check_ip_asc(certificate.get(), "::1", 0), 1);
        EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
        EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.2", 0), 0);
        // Good for fifty years more at least.
        std::time_t later = std::time(nullptr) + std::time_t{50} * 366 * 24 * 3600;
        EXPECT_GT(X509_cmp_time(X509_get0_notAfter(certificate.get()), &later), 0);
    }
    // The programs build the demo certificate in, unless the build chose another.
    if (!kBuiltInLoopbackCaPem.empty()) {
        EXPECT_EQ(std::string(kBuiltInLoopbackCaPem), read_text(demo_file("demo_cert.pem")));
    }
}

// One HTTPS server (certificate, key, address) and the trust a client has.
struct Served {
    std::string certificate{};
    std::string key{};
    std::string address = "127.0.0.1";
    std::string loopback_pem{};
    std::string ca_file{};
    std::string system_store{};  // stands in for the system's store
    bool by_name = false;        // reached as kRemoteName rather than by its address
};

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-trust-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::unique_ptr<LoopbackServer> serve(const Served& served) {
        auto server = std::make_unique<LoopbackServer>(served.certificate, served.key, served.address);
        server->server().Get("/doc.pdf", [](const auto&, httplib::Response& res) {
            res.set_content("%PDF genuine", "application/pdf");
        });
        server->start();
        return server;
    }

    static NetSettings net_for(const Served& served, const LoopbackServer& server) {
        NetSettings net;
        net.loopback_ca_pem = served.loopback_pem;
        net.ca_file = served.ca_file;
        net.test_seams.system_ca_file = served.system_store;
        const std::string port = std::to_string(server.port());
        net.test_seams.connect_to = {std::string(kRemoteName) + ":" + port + ":" + served.address +
                                     ":" + port};
        return net;
    }

    static std::string origin(const Served& served, const LoopbackServer& server) {
        const std::string host = served.by_name ? kRemoteName : served.address;
        return "https://" + host + ":" + std::to_string(server.port());
    }

    int download(const std::string& address, const NetSettings& net) {
        notifier_.notices.clear();
        DownloadSettings settings;
        settings.notifier = &notifier_;
        settings.net = net;
        return download_with_progress(address, utf8_to_cp936((dir_ / "doc.pdf").string()), {}, 0,
                                      true, settings);
    }

    static long query(const std::string& address, const NetSettings& net) {
        auto object = CurlRequestObject::create(net);
        if (!object) return -1;
        object->SetTimeouts(5000, 5000, 5000, 5000);
        object->Open("GET", address, false);
        object->Send(BodyKind::text, {});
        return object->Status();
    }

    // Both routes, same verdict: the body saved and a 200, or nothing saved,
    // "读文件出错!" with libcurl's reason, and no answer.
    void expect_trusted(const Served& served, bool trusted) {
        const auto server = serve(served);
        const NetSettings net = net_for(served, *server);
        const std::string address = origin(served, *server) + "/doc.pdf";
        EXPECT_EQ(query(address, net), trusted ? 200 : 0);
        if (trusted) {
            ASSERT_EQ(download(address, net), 0);
            EXPECT_EQ(read_file(dir_ / "doc.pdf"), "%PDF genuine");
            fs::remove(dir_ / "doc.pdf");
        } else {
            EXPECT_EQ(download(address, net), -1);
            ASSERT_EQ(notifier_.notices.size(), 1u);
            EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
            EXPECT_NE(cp936_to_utf8(notifier_.notices[0].detail).find(kPeerRefused),
                      std::string::npos)
                << notifier_.notices[0].detail;
        }
        EXPECT_TRUE(names_in(dir_).empty());
    }

    fs::path dir_;
    testing::RecordingNotifier notifier_;
};

TEST_F(Trust, TheBuiltInCertificateServesLoopbackOutOfTheBox) {
    if (kBuiltInLoopbackCaPem.empty()) GTEST_SKIP() << "built without a loopback certificate";
    const std::string built_in(kBuiltInLoopbackCaPem);
    for (const char* address : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(address);
        const Served served{.certificate = demo_file("demo_cert.pem"),
                            .key = demo_file("demo_key.pem"),
                            .loopback_pem = built_in};
        const auto server = serve(served);
        const std::string url =
            std::string("https://") + address + ":" + std::to_string(server->port()) + "/doc.pdf";
        EXPECT_EQ(query(url, net_for(served, *server)), 200);
        ASSERT_EQ(download(url, net_for(served, *server)), 0);
        EXPECT_EQ(read_file(dir_ / "doc.pdf"), "%PDF genuine");
        fs::remove(dir_ / "doc.pdf");
    }
}

TEST_F(Trust, EachHostGetsOnlyTheTrustItsAddressEarns) {
    const std::string demo = read_text(demo_file("demo_cert.pem"));
    const std::string scratch_ca = read_text(trust_file("scratch_ca.pem"));
    const std::string scratch_store = trust_file("scratch_ca.pem");
    const Served forged{.certificate = trust_file("forged_cert.pem"),
                        .key = trust_file("forged_key.pem"),
                        .address = "127.0.0.2"};
    const Served scratch{.certificate = trust_file("scratch_server_cert.pem"),
                         .key = trust_file("scratch_server_key.pem")};
    const Served demo_server{.certificate = demo_file("demo_cert.pem"),
                             .key = demo_file("demo_key.pem")};
    // The same server with other trust, at another address or by name.
    auto with = [](Served served, auto&& change) {
        change(served);
        return served;
    };
    const struct Case {
        const char* label;
        Served served;
        bool trusted;
    } cases[] = {
        {"a certificate for 127.0.0.2 signed with the demo key: the demo certificate is no CA",
         with(forged, [&](Served& s) { s.loopback_pem = demo; }), false},
        {"a real CA trusted for loopback serves 127.0.0.2",
         with(scratch, [&](Served& s) { s.address = "127.0.0.2"; s.loopback_pem = scratch_ca; }), true},
        {"the system's store (a stand-in) serves loopback",
         with(scratch, [&](Served& s) { s.system_store = scratch_store; }), true},
        {"the real system's store does not know the scratch CA",
         with(scratch, [&](Served& s) { s.loopback_pem = demo; }), false},
        {"the loopback trust stays off a name",
         with(scratch, [&](Served& s) { s.loopback_pem = scratch_ca; s.by_name = true; }), false},
        {"the system's store serves that same name",
         with(scratch, [&](Served& s) { s.system_store = scratch_store; s.by_name = true; }), true},
        {"a CA file replaces the loopback trust",
         with(demo_server, [&](Served& s) { s.loopback_pem = demo; s.ca_file = scratch_store; }), false},
        {"a CA file serves every host, names included",
         with(scratch, [&](Served& s) { s.loopback_pem = demo; s.ca_file = scratch_store; s.by_name = true; }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_trusted(c.served, c.trusted);
    }
}

TEST_F(Trust, ARedirectFromLoopbackToANameLeavesTheLoopbackTrustBehind) {
    // The name's server has a certificate that the loopback trust alone
    // would accept; reached by name, it must be checked as any other host.
    const std::string loopback_pem =
        read_text(demo_file("demo_cert.pem")) + read_text(trust_file("scratch_ca.pem"));
    LoopbackServer named(trust_file("scratch_server_cert.pem"), trust_file("scratch_server_key.pem"));
    int named_requests = 0;
    named.server().Get("/doc.pdf", [&named_requests](const auto&, httplib::Response& res) {
        ++named_requests;
        res.set_content("%PDF elsewhere", "application/pdf");
    });
    named.start();
    LoopbackServer local(demo_file("demo_cert.pem"), demo_file("demo_key.pem"));
    const std::string target =
        std::string("https://") + kRemoteName + ":" + std::to_string(named.port()) + "/doc.pdf";
    local.server().Get("/moved", [&target](const auto&, httplib::Response& res) {
        res.set_redirect(target);
    });
    local.start();

    NetSettings net;
    net.loopback_ca_pem = loopback_pem;
    // A store read from one file, which libcurl could keep from one
    // connection to the next, extra certificates and all.
    net.test_seams.system_ca_file = testing::test_certificate_path();
    net.test_seams.connect_to = {std::string(kRemoteName) + ":" + std::to_string(named.port()) +
                                 ":127.0.0.1:" + std::to_string(named.port())};
    const std::string start = local.origin() + "/moved";
    EXPECT_EQ(query(start, net), 0);
    EXPECT_EQ(download(start, net), -1);
    ASSERT_EQ(notifier_.notices.size(), 1u);
    EXPECT_EQ(cp936_to_utf8(notifier_.notices[0].text), "读文件出错!");
    EXPECT_NE(notifier_.notices[0].detail.find(kPeerRefused), std::string::npos);
    EXPECT_EQ(named_requests, 0);
    EXPECT_TRUE(names_in(dir_).empty());

    // With the name's CA in the (stand-in) system store the same redirect
    // goes through: the refusal above was the trust's, not the route's.
    net.test_seams.system_ca_file = trust_file("scratch_ca.pem");
    EXPECT_EQ(query(start, net), 200);
    ASSERT_EQ(download(start, net), 0);
    EXPECT_EQ(read_file(dir_ / "doc.pdf"), "%PDF elsewhere");
    EXPECT_EQ(named_requests, 2);
}

TEST_F(Trust, AConnectionMadeWithTheLoopbackTrustNeverServesAName) {
    // Same server, same port: first by its address, then by a name that
    // leads to it. A connection or TLS session kept from the first must not
    // carry the second.
    const Served served{.certificate = trust_file("scratch_server_cert.pem"),
                        .key = trust_file("scratch_server_key.pem"),
                        .loopback_pem = read_text(trust_file("scratch_ca.pem"))};
    const auto server = serve(served);
    // Closed before the server, which would otherwise wait for them to idle out.
    ConnectionCache connections;
    ASSERT_TRUE(connections.usable());
    NetSettings net = net_for(served, *server);
    net.connections = &connections;
    const std::string port = std::to_string(server->port());
    EXPECT_EQ(query("https://127.0.0.1:" + port + "/doc.pdf", net), 200);
    ASSERT_EQ(download("https://127.0.0.1:" + port + "/doc.pdf", net), 0);
    fs::remove(dir_ / "doc.pdf");
    EXPECT_EQ(query(std::string("https://") + kRemoteName + ":" + port + "/doc.pdf", net), 0);
    EXPECT_EQ(download(std::string("https://") + kRemoteName + ":" + port + "/doc.pdf", net), -1);
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(Trust, QueriesThatSkipCertificateChecksStillSkipThem) {
    const Served served{.certificate = trust_file("forged_cert.pem"),
                        .key = trust_file("forged_key.pem"),
                        .address = "127.0.0.2",
                        .loopback_pem = read_text(demo_file("demo_cert.pem"))};
    const auto server = serve(served);
    auto object = CurlRequestObject::create(net_for(served, *server));
    ASSERT_NE(object, nullptr);
    object->Open("GET", origin(served, *server) + "/doc.pdf", false);
    object->Option(kOptionSslErrorIgnoreFlags, 0x3300);
    object->Send(BodyKind::text, {});
    EXPECT_EQ(object->Status(), 200);
    EXPECT_EQ(object->ResponseBody(), "%PDF genuine");
}

}  // namespace
}  // namespace brindlecast
