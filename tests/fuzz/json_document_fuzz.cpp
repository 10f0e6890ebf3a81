// libFuzzer entry: any bytes as a JSON text, read and written back, plus the
// first bytes as a path. Crashes, sanitizer reports and a broken round trip
// are findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_document.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/text_bridge.h"

namespace {

const char* const kPaths[] = {"",          "data.attrs[0].value", "data[0]", "srcUrl",
                              "da",        "[0]",                 "[1][0]",  "levels.ori.list[0].filename",
                              "a.b",       "['a']"};

// Whether a string or a member name of value holds U+2400, the stored form
// of a backslash. A \u2400 escape reads as one, and JSON output writes it
// back as a bare backslash, which need not read back as the same text:
// ["\u2400"] comes out as ["\"], whose string does not even end.
bool holds_placeholder(const brindlecast::JsonValue& value) {
    constexpr std::string_view kPlaceholder = "\xE2\x90\x80";
    if (value.is_string()) return value.as_string().find(kPlaceholder) != std::string::npos;
    if (value.is_array()) {
        for (const brindlecast::JsonValue& item : value.as_array()) {
            if (holds_placeholder(item)) return true;
        }
    } else if (value.is_object()) {
        for (const brindlecast::JsonMember& member : value.as_object()) {
            if (member.name.find(kPlaceholder) != std::string::npos || holds_placeholder(member.value)) {
                return true;
            }
        }
    }
    return false;
}

// The input's value as the document stores it holds the placeholder.
bool reads_with_placeholder(std::string_view text) {
    brindlecast::JsonValue value;
    brindlecast::TextBridge bridge;
    return brindlecast::read_json(text, value, bridge) && holds_placeholder(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brindlecast::JsonDocument doc;
    const bool parsed = doc.parse(text);

    for (const char* path : kPaths) {
        doc.get_value(path);
        doc.get_value(path, true);
        doc.type_of(path);
    }
    const std::string fuzz_path(text.substr(0, 24));
    doc.get_value(fuzz_path);
    doc.get_value(fuzz_path, true);
    std::vector<std::string> list;
    doc.member_names(list, "");
    doc.all_values(list, "", true);
    doc.count("");

    const std::string json = doc.to_json();
    // A number too large for a double is written as null, which reads as no value.
    if (parsed && json != "null" && !reads_with_placeholder(text)) {
        // What the document writes it must read back. Characters without a
        // CP936 form become "?" on the way out, which may make two names one,
        // so only from then on must writing and reading repeat exactly.
        brindlecast::JsonDocument again;
        if (!again.parse(json)) std::abort();
        const std::string settled = again.to_json();
        brindlecast::JsonDocument third;
        if (!third.parse(settled) || third.to_json() != settled) std::abort();
    }
    if (parsed) {
        brindlecast::JsonDocument copy = doc.get_document("");
        copy.set_value(fuzz_path, text.substr(0, 64), true);
        copy.set_value("x", fuzz_path);
        copy.array_add(std::string(text.substr(0, 32)), "list", true, true);
        copy.to_json();
    }
    return 0;
}
