#pragma once
// The request object's proxy and credentials on its libcurl handle: the
// proxy given or none (never one from the environment), the answers to the
// server's and the proxy's challenges, and a Proxy-Authorization header kept
// for the proxy alone. Internal to the net layer.

#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace brindlecast {

struct Credentials {
    std::string user;
    std::string password;
};

/// Sends through proxy when given, straight to the server otherwise,
/// whatever the environment says.
void apply_proxy(CURL* easy, const std::optional<std::string>& proxy);

/// Answers the server's and the proxy's challenges with the credentials
/// given for each.
void apply_credentials(CURL* easy, const std::optional<Credentials>& server,
                       const std::optional<Credentials>& proxy);

/// Whether a request header of this name goes to the proxy alone.
bool is_for_proxy_only(std::string_view header_name, bool proxied);

}  // namespace brindlecast
