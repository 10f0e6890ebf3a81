#include "net/request_setup.h"

#include <algorithm>

#include "net/curl_setup.h"
#include "net/request_object.h"
#include "net/web_address.h"
#include "text/text_ops.h"

namespace brindlecast {
namespace {

// A byte that would end the header line or the name on the wire.
bool breaks_header_name(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == ':' || c == ';';
}
bool breaks_header_value(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool append_lines(CurlList& list, const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [&list](const std::string& line) { return append_line(list, line.c_str()); });
}

void apply_method(CURL* easy, const OpenedRequest& request, std::string_view body) {
    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.posts_body(body)) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

}  // namespace

void OpenedRequest::set_header(std::string_view name, std::string_view value) {
    // A line break in a name or value would let one header smuggle in others
    // (or end the request head early).
    if (name.empty() || std::any_of(name.begin(), name.end(), breaks_header_name) ||
        std::any_of(value.begin(), value.end(), breaks_header_value)) {
        return;
    }
    auto same = std::find_if(headers.begin(), headers.end(),
                             [&](const auto& h) { return equals_ignoring_case(h.first, name); });
    if (same != headers.end()) {
        same->second = std::string(value);
    } else {
        headers.emplace_back(std::string(name), std::string(value));
    }
}

bool OpenedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

bool OpenedRequest::posts_body(std::string_view body) const {
    return !body.empty() || method == "POST" || method == "PUT";
}

void apply_request(CURL* easy, const RequestSettings& settings, const OpenedRequest& request,
                   std::string_view body) {
    // Addresses go on the wire as a browser sends them.
    const std::string wire_address = encode_address(request.url);
    curl_easy_setopt(easy, CURLOPT_URL, wire_address.c_str());
    apply_protocols(easy, wire_address);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // HTTP/2 would hand back lower-case header names, which callers that look
    // for "Set-Cookie" byte for byte would miss; speak HTTP/1.1 like the
    // platform object.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    apply_redirects(easy, settings.follow_redirects, kQueryRedirectLimit);
    apply_proxy(easy, settings.proxy);
    apply_credentials(easy, request.server_credentials, request.proxy_credentials);
    apply_method(easy, request, body);
    // libcurl cannot bound resolution and connect apart; their sum bounds both.
    const long connect_limit =
        settings.connect_ms > 0 ? settings.connect_ms + std::max(settings.resolve_ms, 0L) : 0L;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_limit);
}

bool RequestHeaderLists::apply(CURL* easy, const OpenedRequest& request, bool proxied,
                               bool posts_body) {
    // Only the caller's headers go out: libcurl's own Accept, form
    // Content-Type and Expect are switched off unless the caller set them.
    std::vector<std::string> lines;
    std::vector<std::string> proxy_lines;
    for (const auto& [name, given_value] : request.headers) {
        // The Referer is an address too, and goes out as the request's does.
        const std::string value =
            equals_ignoring_case(name, "Referer") ? encode_address(given_value) : given_value;
        // "Name;" is libcurl's form for a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        (is_for_proxy_only(name, proxied) ? proxy_lines : lines).push_back(std::move(line));
    }
    if (!request.has_header("Accept")) lines.emplace_back("Accept:");
    if (posts_body && !request.has_header("Content-Type")) lines.emplace_back("Content-Type:");
    if (!request.has_header("Expect")) lines.emplace_back("Expect:");
    // Separate lists: a tunnel's CONNECT gets the proxy's, the request inside
    // it the server's, a request sent to the proxy unencrypted both.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    CurlList server;
    CurlList proxy;
    if (!append_lines(server, lines) || !append_lines(proxy, proxy_lines)) return false;
    // The handle refers to the lists until release().
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, server.get());
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy.get());
    server_ = std::move(server);
    proxy_ = std::move(proxy);
    return true;
}

void RequestHeaderLists::release(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, nullptr);
}

VerificationPlan plan_verification(long ignore_flags, bool shares_connections, bool proxied) {
    // OpenSSL cannot tell an unknown issuer, a wrong usage and an expired
    // certificate apart at this level: any of those flags drops the chain
    // check, the name flag drops the host-name check.
    const Verification relaxed{
        (ignore_flags & (kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreCertDateInvalid)) == 0,
        (ignore_flags & kIgnoreCertCnInvalid) == 0};
    // A checked connection serves a request that would take an unchecked
    // one too, and only a checked one can be shared with the downloads,
    // which always check: with a connection cache, check first, and drop
    // what the flags allow only when the check fails. A failed handshake
    // sends no request; through a proxy it would cost a second CONNECT, so
    // proxied requests go unchecked at once.
    const bool relaxes = !relaxed.chain || !relaxed.name;
    if (relaxes && shares_connections && !proxied) return {Verification{}, relaxed};
    return {relaxed, std::nullopt};
}

void apply_verification(CURL* easy, Verification verification) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verification.chain ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verification.name ? 2L : 0L);
}

}  // namespace brindlecast
