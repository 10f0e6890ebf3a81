#include "net/curl_setup.h"

#include "net/connection_cache.h"

namespace brindlecast {

bool apply_trust(CURL* easy, const NetSettings& net) {
    if (!net.ca_file.empty()) {
        return curl_easy_setopt(easy, CURLOPT_CAINFO, net.ca_file.c_str()) == CURLE_OK;
    }
    if (!net.ca_pem.empty()) {
        curl_blob blob{};
        blob.data = const_cast<char*>(net.ca_pem.data());
        blob.len = net.ca_pem.size();
        blob.flags = CURL_BLOB_COPY;
        return curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    return true;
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
    bool starts_encrypted = url.size() >= kHttps.size();
    for (std::size_t i = 0; starts_encrypted && i < kHttps.size(); ++i) {
        const char c = url[i];
        starts_encrypted = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == kHttps[i];
    }
    bool ok = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                                starts_encrypted ? "https" : "http,https") == CURLE_OK;
    return ok;
}

}  // namespace brindlecast
