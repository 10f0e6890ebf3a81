#include "json/script_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "json/json_path.h"
#include "json/json_writer.h"

namespace brindlecast {
namespace {

bool is_script_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ToNumber of a value, for the length an array-like source claims.
double script_number(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kNull:
            return 0;
        case JsonValue::Kind::kBoolean:
            return value.as_bool() ? 1 : 0;
        case JsonValue::Kind::kNumber:
            return value.as_number();
        case JsonValue::Kind::kString:
            return script_text_number(value.as_string());
        case JsonValue::Kind::kArray: {
            // An array converts through its text form: [3] is 3, [] is 0.
            std::string text;
            write_text_form(value, text);
            return script_text_number(text);
        }
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

double script_text_number(std::string_view text) {
    while (!text.empty() && is_script_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_script_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        double value = 0;
        for (char c : text.substr(2)) {
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return nan;
            value = value * 16 + digit;
        }
        return value;
    }
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
    const double sign = negative ? -1 : 1;
    if (text == "Infinity") return sign * std::numeric_limits<double>::infinity();
    // from_chars would also take "inf" and "nan", which are no script numbers.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return nan;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return nan;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range only through an exponent in practice; its sign says which end.
        const std::size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        return sign * (tiny ? 0 : std::numeric_limits<double>::infinity());
    }
    if (ec != std::errc()) return nan;
    return sign * value;
}

bool append_elements(JsonArray& items, const JsonValue& source) {
    if (source.is_nullish()) return false;
    if (source.is_array()) {
        for (const JsonValue& v : source.as_array()) items.push_back(v);
        return true;
    }
    if (source.is_string()) {
        // A string has a length and indexed characters, so its characters are appended.
        const std::string& s = source.as_string();
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            items.push_back(JsonValue(s.substr(i, len)));
            i += len;
        }
        return true;
    }
    // Anything else counts up to its length member: an object {"length":2,"0":..}
    // is array-like; numbers, booleans and objects without a length add nothing.
    // A length past what an element write may reach would have the engine
    // spend its memory on undefined slots.
    const double length = script_number(read_property(source, "length").get());
    if (!(length > 0)) return true;  // NaN, zero and below
    if (length > static_cast<double>(kMaxArrayGap)) return false;
    const auto n = static_cast<std::size_t>(std::ceil(length));
    // Members by index in one pass: looking each index up by name would cost
    // the length times the members.
    std::vector<const JsonValue*> at(n, nullptr);
    if (source.is_object()) {
        for (const JsonMember& m : source.as_object()) {
            const long long index = array_index_of(m.name);
            if (index >= 0 && static_cast<unsigned long long>(index) < n) {
                at[static_cast<std::size_t>(index)] = &m.value;
            }
        }
    }
    items.reserve(items.size() + n);
    for (const JsonValue* v : at) items.push_back(v != nullptr ? *v : JsonValue());
    return true;
}

bool merge_into(JsonValue& target, const JsonValue& source) {
    if (target.is_array()) return append_elements(target.as_array(), source);
    if (!target.is_object()) return true;
    bool merged = true;
    for_each_enumerable(source, [&](std::string_view name, const JsonValue& value) {
        if (!merged) return;
        JsonValue* member = target.find_member(name);
        if (member == nullptr) {
            target.as_object().push_back(JsonMember{std::string(name), value});
        } else if (member->is_object() || member->is_array()) {
            merged = merge_into(*member, value);
        } else {
            *member = value;
        }
    });
    return merged;
}

double text_to_number(const std::string& text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && is_space(text[from])) ++from;
    while (to > from && is_space(text[to - 1])) --to;
    if (from < to && text[from] == '+') ++from;
    if (from == to) return 0;
    const char* begin = text.data() + from;
    const char* body = *begin == '-' ? begin + 1 : begin;
    if (body == text.data() + to || !((*body >= '0' && *body <= '9') || *body == '.')) return 0;
    double value = 0;
    auto [end, ec] = std::from_chars(begin, text.data() + to, value);
    if (ec != std::errc() || end != text.data() + to) return 0;
    return value;
}

}  // namespace brindlecast
