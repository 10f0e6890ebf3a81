/*
 * Prepares addresses for the network and checks where they point. encode_address turns a code page
 * 936 address into UTF-8 and percent-encodes the bytes a URL cannot hold raw. address_parts reads
 * scheme, host and port with libcurl's URL parser. is_https_on_host parses both the address and an
 * address built from the expected host, and compares the results.
 */
#include "net/web_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "net/curl_handles.h"
#include "text/cp936.h"
#include "text/text_ops.h"

namespace brindlecast {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool needs_escape(unsigned char byte) {
    if (byte <= 0x20 || byte >= 0x7F) return true;
    switch (byte) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return true;
        default:
            return false;
    }
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    // libcurl allocates the returned text, so it is copied into a std::string and then released
    // with curl_free; a failed or empty read gives nullopt.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

}  // namespace

std::string encode_address(std::string_view address) {
    const bool ascii = std::all_of(address.begin(), address.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // When every byte is ASCII the text is used as it is; a single byte of 0x80 or above makes the
    // whole text go through the code page 936 conversion.
    const std::string utf8 = ascii ? std::string(address) : cp936_to_utf8(address);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool escaped_already =
            byte == '%' && i + 2 < utf8.size() && is_hex(utf8[i + 1]) && is_hex(utf8[i + 2]);
        // A "%" is escaped only when two hex digits do not follow it: "%41" stays, "%zz" becomes
        // "%25zz". Any other byte is escaped when needs_escape says so, so a space gives "%20" and
        // the byte 0xE4 gives "%E4".
        if (byte == '%' ? !escaped_already : needs_escape(byte)) {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        } else {
            encoded += static_cast<char>(byte);
        }
    }
    return encoded;
}

std::optional<AddressParts> address_parts(std::string_view address) {
    const CurlUrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    const auto host = url_part(url.get(), CURLUPART_HOST);
    const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    AddressParts parts{*scheme, *host, *port};
    // A user name, a password or login options each count as user-info.
    parts.has_user_info = url_part(url.get(), CURLUPART_USER).has_value() ||
                          url_part(url.get(), CURLUPART_PASSWORD).has_value() ||
                          url_part(url.get(), CURLUPART_OPTIONS).has_value();
    return parts;
}

bool is_https_on_host(std::string_view address, std::string_view host) {
    const auto actual = address_parts(address);
    // The expected host goes through the same parser, so "name" and "name:443" both yield port
    // "443" and a host in the same form as the address's.
    const auto expected = address_parts("https://" + std::string(host) + "/");
    if (!actual || !expected) return false;
    return equals_ignoring_case(actual->scheme, "https") && !actual->has_user_info &&
           equals_ignoring_case(actual->host, expected->host) && actual->port == expected->port;
}

}  // namespace brindlecast
