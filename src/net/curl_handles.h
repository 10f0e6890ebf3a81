#pragma once
// One owner for each libcurl handle. Internal to the net layer: libcurl's
// headers stay out of the core's public interface.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <curl/curl.h>

namespace brindlecast {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

/// Appends line to list; false (list unchanged) when libcurl could not.
inline bool append_line(CurlList& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (grown == nullptr) return false;
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

/// Initialises libcurl's process-wide state once; false when that failed.
/// Safe to call from any thread, any number of times.
bool ensure_curl_initialised();

/// A multi handle and the easy handles it runs, made together and kept
/// together: the multi handle keeps live connections from one transfer to
/// the next. Move-only, so each handle is freed exactly once; every easy
/// handle must have left the multi handle before they go.
class CurlHandles {
public:
    /// One multi handle and easy_count easy handles; nullopt when libcurl
    /// cannot be set up or could not make one of them.
    static std::optional<CurlHandles> make(std::size_t easy_count = 1);

    CURLM* multi() const { return multi_.get(); }
    CURL* easy(std::size_t index = 0) const { return easies_[index].get(); }
    std::size_t easy_count() const { return easies_.size(); }

private:
    CurlHandles() = default;

    CurlMultiHandle multi_;
    std::vector<CurlEasyHandle> easies_;
};

}  // namespace brindlecast
