#include "net/request_proxy.h"

#include "text/text_ops.h"

namespace brindlecast {

void apply_proxy(CURL* easy, const std::optional<std::string>& proxy) {
    // An empty proxy text also keeps libcurl from taking one from the
    // environment; an empty exception list keeps a no_proxy variable from
    // sending a request around the proxy it was given.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void apply_credentials(CURL* easy, const std::optional<Credentials>& server,
                       const std::optional<Credentials>& proxy) {
    if (server) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, server->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server->password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

bool is_for_proxy_only(std::string_view header_name, bool proxied) {
    // The proxy's credentials are for the proxy alone: through a tunnel the
    // server's header list would carry them to the server itself.
    return proxied && equals_ignoring_case(header_name, "Proxy-Authorization");
}

}  // namespace brindlecast
