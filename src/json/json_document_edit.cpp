// JsonDocument: writing and removing values, working on arrays, and
// listing and copying what a path holds.
#include "json/json_document.h"

#include <charconv>
#include <cmath>

#include "json/json_path.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/script_rules.h"
#include "text/format_number.h"
#include "text/text_ops.h"

namespace brindlecast {
namespace {

// all_values joins values with this UTF-8 form; value_separator gives its program-text form, which
// is what the converted text is split on.
constexpr char kSeparatorUtf8[] = "[2020年7月20日20时0分0秒]";

// levels_above counts the keys that lead to the value. Example: a value of depth 2 written under
// three keys needs 3 + 2 = 5 to be at most kMaxJsonDepth.
bool fits_depth(std::size_t levels_above, const JsonValue& value) {
    return levels_above + static_cast<std::size_t>(value.depth()) <= static_cast<std::size_t>(kMaxJsonDepth);
}

// Walks value's enumerable members in order and appends the text form of each string, number and
// boolean to joined, with separator between them. first carries across the recursion, so no
// separator leads. Null and undefined members are skipped, and containers are entered only when
// recursive is set.
void collect_values(const JsonValue& value, bool recursive, std::string& joined, bool& first,
                    const std::string& separator) {
    for_each_enumerable(value, [&](std::string_view, const JsonValue& member) {
        switch (member.kind()) {
            case JsonValue::Kind::kObject:
            case JsonValue::Kind::kArray:
                if (recursive) collect_values(member, recursive, joined, first, separator);
                return;
            case JsonValue::Kind::kString:
            case JsonValue::Kind::kNumber:
            case JsonValue::Kind::kBoolean:
                if (!first) joined += separator;
                first = false;
                write_text_form(member, joined);
                return;
            default:
                return;
        }
    });
}

}  // namespace

std::string JsonDocument::value_separator() { return cp936(kSeparatorUtf8); }

bool JsonDocument::clear() {
    // A moved-from document gets a new root here, so clear also makes it usable again.
    if (!root_) root_ = std::make_shared<JsonValue>();
    *root_ = JsonValue::empty_object();
    return true;
}

// keys must not be empty; assign checks that first. Returns the object or array that holds the
// last key, found by reading every key but the last. Returns null when that parent is missing, has
// no place or is a scalar, so a write never creates intermediate members.
JsonValue* JsonDocument::container_for_write(const std::vector<std::string>& keys) const {
    const std::vector<std::string> parent_keys(keys.begin(), keys.end() - 1);
    const auto parent = read_path(*root_, parent_keys);
    if (!parent || parent->place == nullptr) return nullptr;
    if (!parent->place->is_object() && !parent->place->is_array()) return nullptr;
    // The tree behind root_ is ours to change; read_path only hands out const places.
    return const_cast<JsonValue*>(parent->place);
}

// With no keys the root is replaced. An existing object member is overwritten in place and a new
// one is appended at the end. Example: an array of 2 items with key "5" grows to 6, slots 2 to 4
// get default values and slot 5 gets value; a gap over kMaxArrayGap, or a key that is not an
// index, refuses the write.
bool JsonDocument::assign(const std::vector<std::string>& keys, JsonValue value) {
    if (!root_ || !fits_depth(keys.size(), value)) return false;
    if (keys.empty()) {
        *root_ = std::move(value);
        return true;
    }
    JsonValue* container = container_for_write(keys);
    if (container == nullptr) return false;
    const std::string& key = keys.back();
    if (container->is_object()) {
        if (JsonValue* member = container->find_member(key)) {
            *member = std::move(value);
        } else {
            container->as_object().push_back(JsonMember{key, std::move(value)});
        }
        return true;
    }
    JsonArray& items = container->as_array();
    const long long index = array_index_of(key);
    if (index < 0) return false;
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= items.size()) {
        if (slot - items.size() > kMaxArrayGap) return false;
        items.resize(slot + 1);
    }
    items[slot] = std::move(value);
    return true;
}

bool JsonDocument::read_value_text(std::string_view text, JsonValue& out) const {
    // Blank text succeeds and yields undefined, so set_value and set_expression can make a member
    // missing.
    if (is_blank_text(text)) {
        out = JsonValue();  // evaluating nothing gives undefined
        return true;
    }
    return read_json(text, out, bridge_);
}

bool JsonDocument::read_element_text(std::string_view text, bool is_raw, JsonValue& out) const {
    // With is_raw false the text is read as the body of a quoted literal and always stored as a
    // string.
    if (is_raw) return read_json(text, out, bridge_);
    std::string s;
    if (!read_quoted_literal(text, s, bridge_)) return false;
    out = JsonValue(std::move(s));
    return true;
}

bool JsonDocument::set_value(std::string_view path, std::string_view value, bool is_script) {
    std::string expression(path);
    // named is true only when the path already held a non-null value; only then can script mode
    // merge into it.
    const bool named = resolve_path(expression);
    std::vector<std::string> keys;
    if (!keys_of(expression, keys)) return false;

    if (!is_script) {
        // Backslashes are stored as U+2400 and come back as written, so JSON
        // output shows them undoubled.
        std::string text = bridge_.to_utf8(value);
        std::string stored;
        stored.reserve(text.size());
        for (char c : text) {
            if (c == '\\') {
                stored += "\xE2\x90\x80";
            } else {
                stored += c;
            }
        }
        return assign(keys, JsonValue(std::move(stored)));
    }

    const auto current = read_path(*root_, keys);
    // A merge needs an object that is already there. Any other member, including a missing or null
    // one, is replaced by the parsed text. An empty value is read as "{}", so the object is left
    // unchanged.
    if (named && current && current->place != nullptr && current->place->is_object()) {
        JsonValue source;
        if (!read_json(value.empty() ? std::string_view("{}") : value, source, bridge_)) return false;
        if (!fits_depth(keys.size(), source)) return false;
        return merge_into(*const_cast<JsonValue*>(current->place), source);
    }
    JsonValue replacement;
    if (!read_value_text(value, replacement)) return false;
    return assign(keys, std::move(replacement));
}

// Never merges: the expression's value always replaces the member, and blank text makes it
// missing.
bool JsonDocument::set_expression(std::string_view path, std::string_view expression) {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return false;
    JsonValue value;
    if (!read_value_text(expression, value)) return false;
    return assign(keys, std::move(value));
}

bool JsonDocument::set_number(std::string_view path, double number) {
    if (!std::isfinite(number)) return false;  // "%.13g" gives no number literal for these
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return false;
    // Goes through format_number's text so the stored double equals what that text shows: 0.1 +
    // 0.2 is stored as 0.3.
    const std::string text = format_number(number);
    double rounded = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rounded);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    return assign(keys, JsonValue(rounded));
}

bool JsonDocument::array_add(std::string_view value, std::string_view path, bool is_raw, bool at_front) {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return false;
    // An empty raw value is an argument-less push: the member still becomes an array.
    const bool adds = !(is_raw && is_blank_text(value));
    JsonValue item;
    if (adds && !read_element_text(value, is_raw, item)) return false;
    // keys.size() + 1 because the item sits one level below the array.
    if (!fits_depth(keys.size() + 1, item)) return false;

    const auto current = read_path(*root_, keys);
    // A path through a missing member fails here. A missing or scalar member at the end is
    // replaced by an empty array below, and its old value is lost.
    if (!current) return false;
    JsonValue* array = nullptr;
    if (current->place != nullptr && current->place->is_array()) {
        array = const_cast<JsonValue*>(current->place);
    } else {
        if (!assign(keys, JsonValue::empty_array())) return false;
        // Read again after assign, because a newly appended member has no earlier pointer to it.
        const auto made = read_path(*root_, keys);
        if (!made || made->place == nullptr || !made->place->is_array()) return false;
        array = const_cast<JsonValue*>(made->place);
    }
    // With adds false, the member has been made an array and nothing is pushed.
    if (!adds) return true;
    JsonArray& items = array->as_array();
    if (at_front) {
        items.insert(items.begin(), std::move(item));
    } else {
        items.push_back(std::move(item));
    }
    return true;
}

bool JsonDocument::set_element(int index, std::string_view path, std::string_view value, bool is_raw) {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return false;
    JsonValue item;
    if (!read_element_text(value, is_raw, item)) return false;
    // The index becomes a key such as "3". assign then treats it as an array slot or, in an
    // object, as the member of that name.
    keys.push_back(format_number(index));
    return assign(keys, std::move(item));
}

bool JsonDocument::remove_element(int index, std::string_view path) {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return false;
    const auto current = read_path(*root_, keys);
    // Only an existing array can lose an element; anything else gives false.
    if (!current || current->place == nullptr || !current->place->is_array()) return false;
    JsonArray& items = const_cast<JsonValue*>(current->place)->as_array();
    const long long size = static_cast<long long>(items.size());
    // A negative start counts from the end, as splice does.
    long long start = index < 0 ? std::max(size + index, 0LL) : index;
    if (start < size) items.erase(items.begin() + start);
    return true;
}

bool JsonDocument::remove(std::string_view path) {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys) || keys.empty()) return false;  // the root itself stays
    const std::vector<std::string> parent_keys(keys.begin(), keys.end() - 1);
    const auto parent = read_path(*root_, parent_keys);
    if (!parent || parent->get().is_nullish()) return false;
    // A parent that read_path gives no place for has nothing to delete, and that counts as
    // success.
    if (parent->place == nullptr) return true;
    JsonValue& container = *const_cast<JsonValue*>(parent->place);
    const std::string& key = keys.back();
    if (container.is_object()) {
        JsonObject& members = container.as_object();
        for (auto it = members.begin(); it != members.end(); ++it) {
            // Only the first member with that name is erased; any later duplicates stay.
            if (it->name == key) {
                members.erase(it);
                break;
            }
        }
    } else if (container.is_array()) {
        // Deleting an element leaves a hole; the length stays.
        const long long index = array_index_of(key);
        if (index >= 0 && static_cast<std::size_t>(index) < container.as_array().size()) {
            container.as_array()[static_cast<std::size_t>(index)] = JsonValue();
        } else if (key == "length") {
            return false;
        }
    }
    return true;
}

int JsonDocument::member_names(std::vector<std::string>& names, std::string_view path) const {
    names.clear();
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return 0;
    const auto value = read_path(*root_, keys);
    if (!value || !value->get().is_object()) return 0;
    // Handed over as one text and split again, so a name holding CR LF comes
    // back as several entries, just as the listing always gave them.
    std::string joined;
    bool first = true;
    for (const JsonMember& m : value->get().as_object()) {
        if (!first) joined += "\r\n";
        first = false;
        joined += m.name;
    }
    // One conversion covers all the names before the split on CR LF.
    names = split_by(to_program_text(std::move(joined)), "\r\n");
    return static_cast<int>(names.size());
}

int JsonDocument::count(std::string_view path) const {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return 0;
    const auto value = read_path(*root_, keys);
    // Objects, strings and missing values all count 0.
    if (!value || !value->get().is_array()) return 0;
    return static_cast<int>(value->get().as_array().size());
}

int JsonDocument::all_values(std::vector<std::string>& values, std::string_view path, bool recursive) const {
    values.clear();
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return 0;
    const auto value = read_path(*root_, keys);
    if (!value) return 0;
    // Joined and split again: a value holding the separator comes back as
    // several entries, and stored backslashes are not turned back.
    const std::string separator(kSeparatorUtf8);
    std::string joined;
    bool first = true;
    collect_values(value->get(), recursive, joined, first, separator);
    values = split_by(to_program_text(std::move(joined)), value_separator());
    return static_cast<int>(values.size());
}

JsonDocument JsonDocument::get_document(std::string_view path) const {
    // Copied through JSON text, so the copy holds exactly what JSON output shows.
    JsonDocument copy;
    copy.parse(get_json(path));
    return copy;
}

JsonDocument JsonDocument::get_element_document(int index, std::string_view path) const {
    JsonDocument copy;
    // The element is taken as JSON, so any kind of element is copied, not only strings. A missing
    // element gives empty text, which parse leaves as an undefined root.
    copy.parse(get_element_value(index, path, true));
    return copy;
}

std::string JsonDocument::get_element_value(int index, std::string_view path, bool as_json) const {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return {};
    // The index is appended as a key, as in set_element; string_only then gives empty text for
    // every element that is not a string.
    keys.push_back(format_number(index));
    // Only strings have a text of their own here.
    return text_at(keys, as_json ? TextForm::json : TextForm::string_only);
}

}  // namespace brindlecast
