#pragma once
// Setting up the request object's libcurl handle from the request: the
// address, the method and body, the time-outs, the header lists and the
// certificate checks. Internal to the net layer.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "net/curl_handles.h"
#include "net/request_proxy.h"

namespace brindlecast {

/// What the request object keeps from one request to the next, like the
/// platform object's settings. Its time-outs before SetTimeouts: resolution
/// unbounded, 60 s to connect, 30 s for each direction of the transfer.
struct RequestSettings {
    long resolve_ms = 0;
    long connect_ms = 60000;
    long send_ms = 30000;
    long receive_ms = 30000;
    std::optional<std::string> proxy;
    long ssl_ignore_flags = 0;
    bool follow_redirects = true;
};

/// One request, from Open to Send.
struct OpenedRequest {
    bool opened = false;
    std::string method;
    std::string url;
    std::optional<Credentials> server_credentials;
    std::optional<Credentials> proxy_credentials;
    std::vector<std::pair<std::string, std::string>> headers;

    /// Adds a header, or replaces one of the same name in any letter case.
    /// A header without a name, or one whose name or value would break the
    /// request head, is refused.
    void set_header(std::string_view name, std::string_view value);
    bool has_header(std::string_view name) const;
    /// Whether Send hands body to the server.
    bool posts_body(std::string_view body) const;
};

/// The address (encoded for the wire), the protocols, the redirects, the
/// method and body, the proxy, the credentials and the connect time-out.
/// body must outlive the transfer.
void apply_request(CURL* easy, const RequestSettings& settings, const OpenedRequest& request,
                   std::string_view body);

/// The header lists handed to the handle, kept as long as it refers to them.
class RequestHeaderLists {
public:
    /// Only the request's own headers go out, each to the server or, for the
    /// proxy's credentials, to the proxy; false when a line could not be added.
    bool apply(CURL* easy, const OpenedRequest& request, bool proxied, bool posts_body);
    /// Takes the lists back from the handle.
    void release(CURL* easy);

private:
    CurlList server_;
    CurlList proxy_;
};

/// Which parts of a server's certificate a transfer checks.
struct Verification {
    bool chain = true;
    bool name = true;
};

/// The checks of a request whose option 4 names ignore_flags: those of the
/// first try and, when that one's handshake fails, those of a second try.
struct VerificationPlan {
    Verification first;
    std::optional<Verification> fallback;
};
VerificationPlan plan_verification(long ignore_flags, bool shares_connections, bool proxied);

void apply_verification(CURL* easy, Verification verification);

}  // namespace brindlecast
