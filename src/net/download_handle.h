#pragma once
// How every request of a download goes out: one easy handle set up the same
// way for the first request and for each piece's. Internal to the net layer.

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "net/curl_handles.h"
#include "net/curl_setup.h"
#include "net/net_settings.h"

namespace brindlecast {

struct TryRequest {
    std::string address;       ///< as it goes on the wire
    std::string header_block;  ///< the fixed block, with its range line
    std::int64_t offset = 0;   ///< the first byte asked for
    std::string agent;
};

/// Resets easy and sets it up for request, its answer going to the two
/// callbacks with self; headers and trust are filled here and must live as
/// long as the transfer. False when libcurl refused an option.
bool set_up_download_handle(CURL* easy, const TryRequest& request, const NetSettings& net,
                            CurlList& headers, TrustHold& trust, curl_write_callback on_data,
                            curl_write_callback on_header, void* self);

}  // namespace brindlecast
