#pragma once
// Addresses on their way to the network: encoded the way a browser sends
// them, and checked against the host they must stay on.

#include <optional>
#include <string>
#include <string_view>

namespace brindlecast {

/// The address (code page 936, as the program builds it) as it goes on the
/// wire: converted to UTF-8, with every byte a URL cannot hold raw
/// percent-encoded: bytes of 0x80 and above, blanks, control characters and
/// " < > \ ^ ` { | }. An existing "%XX" stays as it is, a "%" without two hex
/// digits becomes "%25"; "?", "&", "=", "#", "/" and ":" are left alone.
std::string encode_address(std::string_view address);

/// An address's parts as libcurl's URL parser reads them.
struct AddressParts {
    std::string scheme;
    std::string host;
    std::string port;  ///< the scheme's own when the address names none
    bool has_user_info = false;
};

/// nullopt when the parser cannot read address or finds no host or port in it.
std::optional<AddressParts> address_parts(std::string_view address);

/// True when address (as encode_address gives it) is an https address on
/// host ("name" or "name:port", port 443 when left out) with no user-info:
/// the same host name, ignoring case, and the same port.
bool is_https_on_host(std::string_view address, std::string_view host);

}  // namespace brindlecast
