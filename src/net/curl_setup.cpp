#include "net/curl_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

#include "net/connection_cache.h"
#include "net/web_address.h"
#include "text/text_ops.h"

namespace brindlecast {
namespace {

// The context handed to the SSL callback is an OpenSSL one only when libcurl
// runs on OpenSSL; with another library the extra trust is simply not there.
bool curl_uses_openssl() {
    static const bool openssl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && info->ssl_version != nullptr &&
               std::string_view(info->ssl_version).substr(0, 8) == "OpenSSL/";
    }();
    return openssl;
}

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Adds every certificate of pem to the store; false when it holds none or
// one could not be added.
bool add_certificates(X509_STORE* store, const std::string& pem) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return false;
    int added = 0;
    bool ok = true;
    while (ok) {
        std::unique_ptr<X509, X509Deleter> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) break;
        ok = X509_STORE_add_cert(store, certificate.get()) == 1;
        added += ok ? 1 : 0;
    }
    // The end of the text leaves an error on the thread's queue, where the
    // handshake would find it and take it for its own.
    ERR_clear_error();
    return ok && added > 0;
}

// Runs for each new TLS connection, after libcurl has filled the context's
// store with the usual trust, and before the handshake: the host is that of
// the connection being made, redirects included.
CURLcode trust_loopback_connection(CURL* easy, void* ssl_ctx, void* user) noexcept {
    try {
        char* url = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
            return CURLE_OK;
        }
        const std::optional<AddressParts> parts = address_parts(url);
        if (!parts || !is_loopback_host(parts->host)) return CURLE_OK;
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
        if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
        return add_certificates(store, *static_cast<const std::string*>(user))
                   ? CURLE_OK
                   : CURLE_SSL_CACERT_BADFILE;
    } catch (...) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    const std::string text(host);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    if (bracketed) return false;
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return equals_ignoring_case(host, "localhost");
}

bool apply_trust(CURL* easy, const NetSettings& net, TrustHold& hold, bool proxied) {
    // A store that libcurl kept between connections would carry the extra
    // certificates of one connection into the next.
    bool ok = curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK;
    // A file of its own replaces the whole default, the folder of hashed
    // certificates beside the system's bundle included.
    const std::string& file =
        !net.ca_file.empty() ? net.ca_file : net.test_seams.system_ca_file;
    if (!file.empty()) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, file.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    hold.connect_to_.reset();
    for (const std::string& line : net.test_seams.connect_to) {
        ok = ok && append_line(hold.connect_to_, line.c_str());
    }
    if (hold.connect_to_) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECT_TO, hold.connect_to_.get()) == CURLE_OK;
    }
    if (net.ca_file.empty() && !net.loopback_ca_pem.empty() && !proxied && curl_uses_openssl()) {
        hold.loopback_pem_ = net.loopback_ca_pem;
        ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &trust_loopback_connection) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &hold.loopback_pem_) == CURLE_OK;
    }
    return ok;
}

bool apply_connections(CURL* easy, const NetSettings& net) {
    if (net.connections == nullptr || !net.connections->usable()) return true;
    auto* share = static_cast<CURLSH*>(net.connections->share_handle());
    return curl_easy_setopt(easy, CURLOPT_SHARE, share) == CURLE_OK;
}

bool apply_protocols(CURL* easy, std::string_view url) {
    // A crafted address or redirect must not reach local files or other
    // protocols; and what started encrypted stays encrypted.
    constexpr std::string_view kHttps = "https://";
    const bool starts_encrypted = equals_ignoring_case(url.substr(0, kHttps.size()), kHttps);
    bool ok = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                                starts_encrypted ? "https" : "http,https") == CURLE_OK;
    return ok;
}

bool apply_redirects(CURL* easy, bool follow, long limit) {
    bool ok = curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limit) == CURLE_OK;
    return ok;
}

}  // namespace brindlecast
