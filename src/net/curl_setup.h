#pragma once
// Options every transfer of the program sets on its libcurl handle, so that
// queries and downloads agree on whom they trust and where they may go.
// Internal to the net layer.

#include <string>
#include <string_view>

#include <curl/curl.h>

#include "net/curl_handles.h"
#include "net/net_settings.h"

namespace brindlecast {

/// True for a host that names this machine's loopback interface:
/// 127.0.0.0/8, ::1 (bracketed or not, or as ::ffff:127.x.y.z) and
/// "localhost" in any letter case. Any other name or address is false.
bool is_loopback_host(std::string_view host);

/// What the trust options of one transfer point to while it runs: keep it
/// alive, untouched, until the transfer has ended.
class TrustHold {
public:
    TrustHold() = default;
    TrustHold(const TrustHold&) = delete;
    TrustHold& operator=(const TrustHold&) = delete;

private:
    friend bool apply_trust(CURL* easy, const NetSettings& net, TrustHold& hold, bool proxied);
    std::string loopback_pem_;
    CurlList connect_to_;
};

/// Whom HTTPS trusts. net.ca_file, when given, for every host and alone;
/// otherwise the system's store for every host, and net.loopback_ca_pem as
/// well for each new connection to a loopback host (chosen per connection,
/// so a redirect away from loopback leaves it behind). proxied: the transfer
/// goes through a proxy, whose own TLS could not be told apart: no extra
/// trust then. False when libcurl refused an option.
bool apply_trust(CURL* easy, const NetSettings& net, TrustHold& hold, bool proxied = false);

/// Joins the transfer to net's connection cache, when it names one.
bool apply_connections(CURL* easy, const NetSettings& net);

/// Web addresses only, and no way down: a transfer that starts over https
/// follows redirects to https only. False when libcurl refused one.
bool apply_protocols(CURL* easy, std::string_view url);

/// How many redirects a query follows: as many as the platform's request
/// object follows by default.
inline constexpr long kQueryRedirectLimit = 10;
/// How many redirects a download follows: the system's Internet client is
/// a browser's, and follows as many as a browser does.
inline constexpr long kDownloadRedirectLimit = 20;

/// Follows up to limit redirects, or none. False when libcurl refused one.
bool apply_redirects(CURL* easy, bool follow, long limit);

}  // namespace brindlecast
