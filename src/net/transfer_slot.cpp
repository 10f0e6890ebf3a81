#include "net/transfer_slot.h"

#include <algorithm>

#include <curl/curl.h>

#include "net/curl_handles.h"

namespace brindlecast {
namespace {

std::string url_part(CURLU* url, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
}

}  // namespace

std::string host_key(std::string_view address) {
    const CurlUrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) {
        return {};
    }
    std::string host = url_part(url.get(), CURLUPART_HOST, 0);
    const std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty() || port.empty()) return {};
    // Host names compare without case; "Example.org" and "example.org" are one server.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return host + ":" + port;
}

std::optional<HostSlot> slot_for_transfer(const NetSettings& net, std::string_view address) {
    if (net.stop.stop_requested()) return std::nullopt;
    if (net.host_slots == nullptr) return HostSlot();
    const std::string key = host_key(address);
    if (key.empty()) return HostSlot();
    HostSlot slot = net.host_slots->acquire(key, net.stop);
    if (!slot) return std::nullopt;
    return slot;
}

}  // namespace brindlecast
