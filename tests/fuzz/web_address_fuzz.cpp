// libFuzzer entry: the address encoder and the host check.
//
// The input's bytes are an address in code page 936, as the program builds
// it; the encoder turns that into UTF-8 itself (an ill-formed sequence there
// becomes "?", as every conversion of the program does). What it gives must
// hold only printable ASCII, and percent-decoding it must give back the
// UTF-8 of the input, as long as the input held no "%XX" of its own.
//
// For the host check the first line names the host (a known host when the
// line is empty or one byte, the line itself otherwise) and the rest is the
// address. Whenever the check says yes, libcurl's URL parser, reading the
// address as a transfer reads it, must find https and no user-info, and for
// a known host that host and that port (a host line of the input's own is
// only checked for those two, since libcurl writes some hosts otherwise:
// "127.1" as "127.0.0.1").
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/web_address.h"
#include "text/cp936.h"

namespace {

using brindlecast::fuzz::same_ignoring_case;

constexpr brindlecast::fuzz::Require require{"web_address_fuzz"};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool holds_escape(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && is_hex(text[i + 1]) && is_hex(text[i + 2])) return true;
    }
    return false;
}

// Every "%" of an encoded address starts an escape; nullopt when one does not.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return std::nullopt;
        decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
        i += 2;
    }
    return decoded;
}

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            code = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            code = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void check_encoding(std::string_view address) {
    const std::string wire = brindlecast::encode_address(address);
    for (const char c : wire) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte > 0x20 && byte < 0x7F, "the encoded address holds a byte a URL cannot hold raw");
    }
    require(brindlecast::encode_address(wire) == wire, "encoding twice changes the address");
    const auto decoded = percent_decode(wire);
    require(decoded.has_value(), "a \"%\" of the encoded address starts no escape");
    const std::string utf8 = brindlecast::cp936_to_utf8(address);
    require(is_utf8(utf8), "the UTF-8 of the address is ill-formed");
    if (!holds_escape(address)) {
        require(*decoded == utf8, "decoding the encoded address does not give its UTF-8 back");
    }
}

// A host as the settings give it, in the form libcurl writes it back.
struct KnownHost {
    const char* text;   // as configured
    const char* name;   // as libcurl's parser writes the host
    const char* port;
};

const KnownHost kHosts[] = {
    {"127.0.0.1:18443", "127.0.0.1", "18443"},
    {"preview.example.org", "preview.example.org", "443"},
    {"Preview.Example.ORG:443", "preview.example.org", "443"},
    {"localhost:8443", "localhost", "8443"},
    {"[::1]:18443", "[::1]", "18443"},
    {"127.0.0.1", "127.0.0.1", "443"},
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part_of(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

// What a transfer given the address as its URL would connect to: libcurl
// reads CURLOPT_URL with these flags.
void check_host(std::string_view address, std::string_view host, const KnownHost* known) {
    if (!brindlecast::is_https_on_host(address, host)) return;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    require(url != nullptr, "no URL handle");
    const std::string text(address);
    require(curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK,
            "an address on the host is no URL to libcurl");
    const auto scheme = part_of(url.get(), CURLUPART_SCHEME);
    require(scheme && same_ignoring_case(*scheme, "https"), "an address on the host is not https");
    require(!part_of(url.get(), CURLUPART_USER) && !part_of(url.get(), CURLUPART_PASSWORD) &&
                !part_of(url.get(), CURLUPART_OPTIONS),
            "an address on the host carries user-info");
    if (known == nullptr) return;
    const auto name = part_of(url.get(), CURLUPART_HOST);
    const auto port = part_of(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    require(name && same_ignoring_case(*name, known->name),
            "an address on the host names another host");
    require(port && *port == known->port, "an address on the host names another port");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_encoding(input);

    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos) return 0;
    const std::string_view first = input.substr(0, line_end);
    const std::string_view address = input.substr(line_end + 1);
    const KnownHost* known = nullptr;
    std::string_view host = first;
    if (first.size() <= 1) {
        const std::size_t pick = first.empty() ? 0 : static_cast<unsigned char>(first[0]);
        known = &kHosts[pick % std::size(kHosts)];
        host = known->text;
    }
    check_host(address, host, known);
    // The workflow checks the address as the encoder gives it.
    check_host(brindlecast::encode_address(address), host, known);
    return 0;
}
