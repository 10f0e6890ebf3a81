#include "net/download_handle.h"

namespace brindlecast {
namespace {

// A larger receive buffer than libcurl's default means fewer callbacks; the
// command-line curl uses the same size.
constexpr long kCurlBufferSize = 100 * 1024;

CurlList make_header_list(const std::string& block) {
    CurlList list;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string::npos) end = block.size();
        if (!append_line(list, block.substr(start, end - start).c_str())) return nullptr;
        start = end + 2;
    }
    // Asks caches on the way to fetch from the origin.
    if (!append_line(list, "Pragma: no-cache")) return nullptr;
    return list;
}

}  // namespace

bool set_up_download_handle(CURL* easy, const TryRequest& request, const NetSettings& net,
                            CurlList& headers, TrustHold& trust, curl_write_callback on_data,
                            curl_write_callback on_header, void* self) {
    curl_easy_reset(easy);
    headers = make_header_list(request.header_block);
    if (!headers) return false;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.address.c_str()) == CURLE_OK;
    ok = ok && apply_protocols(easy, request.address) && apply_trust(easy, net, trust) &&
         apply_connections(easy, net);
    // The queries speak HTTP/1.1; so do the downloads, so that both can ride
    // the same connection to a host.
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                                static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
    ok = ok && apply_redirects(easy, true, kDownloadRedirectLimit);
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    // The body is stored as it arrives, whatever encoding the header invited.
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, self) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, self) == CURLE_OK;
    return ok;
}

}  // namespace brindlecast
