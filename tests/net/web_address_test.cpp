#include "net/web_address.h"

#include <gtest/gtest.h>

#include "text/cp936.h"

namespace brindlecast {
namespace {

TEST(EncodeAddress, SendsWhatAUrlCannotHoldRawPercentEncodedAsUtf8) {
    const struct Case {
        std::string address;  // UTF-8 here; the program's text is CP936
        const char* wire;
    } cases[] = {
        {"http://h:1/api/x?id=ff80&_=123", "http://h:1/api/x?id=ff80&_=123"},
        {"http://h/videos/第一讲 导论.mp4",
         "http://h/videos/%E7%AC%AC%E4%B8%80%E8%AE%B2%20%E5%AF%BC%E8%AE%BA.mp4"},
        {"http://h/detail?id=abc def&_=1", "http://h/detail?id=abc%20def&_=1"},
        {"http://h/a%20b%E7%AC%AC", "http://h/a%20b%E7%AC%AC"},      // already escaped
        {"http://h/100%", "http://h/100%25"},                          // no two hex digits
        {"http://h/%zz%4", "http://h/%25zz%254"},
        {"http://h/\"<>\\^`{|}", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"http://h/a\tb\r\nc\x7f", "http://h/a%09b%0D%0Ac%7F"},
        {"http://user@h:8/p?q=1&r=2#frag", "http://user@h:8/p?q=1&r=2#frag"},  // structure kept
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(encode_address(utf8_to_cp936(c.address)), c.wire);
    }
}

TEST(IsHttpsOnHost, AcceptsOnlyTheHostItselfWithoutUserInfo) {
    const struct Case {
        const char* address;
        const char* host;
        bool on_host;
    } cases[] = {
        {"https://127.0.0.1:18443/files/a.pdf", "127.0.0.1:18443", true},
        {"https://Preview.Example.org/a.pdf", "preview.example.org", true},
        {"https://preview.example.org:443/a.pdf", "preview.example.org", true},  // the default port
        // A source starting with "@" turns the preview host into user-info.
        {"https://127.0.0.1:18443@127.0.0.1:9999/x.pdf", "127.0.0.1:18443", false},
        {"https://preview.example.org@evil.example/x.pdf", "preview.example.org", false},
        {"https://preview.example.org.evil.example/x.pdf", "preview.example.org", false},
        {"https://preview.example.org:8443/x.pdf", "preview.example.org", false},
        {"https://127.0.0.1:18443/x.pdf", "127.0.0.1:18444", false},
        {"http://127.0.0.1:18443/x.pdf", "127.0.0.1:18443", false},
        {"https://u:p@127.0.0.1:18443/x.pdf", "127.0.0.1:18443", false},
        {"not an address", "127.0.0.1:18443", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_https_on_host(c.address, c.host), c.on_host);
    }
}

}  // namespace
}  // namespace brindlecast
