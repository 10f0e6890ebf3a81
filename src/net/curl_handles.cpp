#include "net/curl_handles.h"

namespace brindlecast {

bool ensure_curl_initialised() {
    // curl_global_init is not safe to race and must run before any handle
    // exists; a function-local static runs it once, thread-safely, on first
    // use. The matching cleanup is left to process exit, because handles may
    // live in objects until then.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

std::optional<CurlHandles> CurlHandles::make(std::size_t easy_count) {
    if (!ensure_curl_initialised()) return std::nullopt;
    CurlHandles handles;
    handles.multi_.reset(curl_multi_init());
    if (!handles.multi_) return std::nullopt;
    handles.easies_.reserve(easy_count);
    for (std::size_t i = 0; i < easy_count; ++i) {
        CurlEasyHandle easy(curl_easy_init());
        if (!easy) return std::nullopt;
        handles.easies_.push_back(std::move(easy));
    }
    return handles;
}

}  // namespace brindlecast
