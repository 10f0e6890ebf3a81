/*
 * Parses JSON and answers the read-only queries of JsonDocument. parse gives root_ a fresh value,
 * and each query turns a path into an expression rooted at root_name_ (through rooted or
 * resolve_path). keys_of splits that expression into keys, read_path looks the value up, and the
 * result is written out through text_at or to_program_text, so text stored as UTF-8 becomes
 * program text only on the way out. root_ is shared between clones, so edits through one show in
 * the other until parse replaces it.
 */
#include "json/json_document.h"

#include "json/json_path.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/script_rules.h"
#include "text/text_ops.h"

namespace brindlecast {
namespace {

// Undefined and null share kTypeNull, so type_of cannot tell a missing member from a null one.
int type_code(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kUndefined:
        case JsonValue::Kind::kNull:
            return JsonDocument::kTypeNull;
        case JsonValue::Kind::kBoolean:
            return JsonDocument::kTypeBoolean;
        case JsonValue::Kind::kNumber:
            return JsonDocument::kTypeNumber;
        case JsonValue::Kind::kString:
            return JsonDocument::kTypeString;
        case JsonValue::Kind::kArray:
            return JsonDocument::kTypeArray;
        case JsonValue::Kind::kObject:
            return JsonDocument::kTypeObject;
    }
    // Reached only for a kind outside the listed cases.
    return JsonDocument::kTypeInvalid;
}

}  // namespace

JsonDocument::JsonDocument() : root_(std::make_shared<JsonValue>(JsonValue::empty_object())) {}

// Shares root_ rather than copying the tree; the copy's bridge_ is a fresh one.
JsonDocument JsonDocument::clone() const {
    JsonDocument copy;
    copy.root_name_ = root_name_;
    copy.root_ = root_;
    return copy;
}

bool JsonDocument::parse(std::string_view text, bool direct) {
    // A fresh root: a clone keeps the content it shared.
    root_ = std::make_shared<JsonValue>();
    if (is_blank_text(text)) {
        // Evaluated, nothing is undefined, so the root is missing; assigned
        // directly, nothing does not compile and the root stays null like
        // after any other failure.
        if (direct) *root_ = JsonValue::null();
        return false;
    }
    // Whatever read_json left in *root_ is overwritten, so a failed parse always ends with a null
    // root.
    if (!read_json(text, *root_, bridge_)) {
        *root_ = JsonValue::null();
        return false;
    }
    // Valid JSON that is null itself still returns false, although the root then holds that null.
    return !root_->is_nullish();
}

std::string JsonDocument::to_json() const {
    // root_ is empty only in a moved-from document; an undefined root is what a blank parse
    // without direct leaves.
    if (!root_ || root_->is_undefined()) return {};
    std::string out;
    write_json(*root_, out);
    restore_backslashes(out);
    return to_program_text(std::move(out));
}

// Unlike resolve_path, this keeps the rewritten expression even when it names nothing, so writes
// and type queries can reach members that do not exist yet.
std::string JsonDocument::rooted(std::string_view path) const {
    std::string expression(path);
    resolve_path(expression);
    return expression;
}

bool JsonDocument::keys_of(std::string_view expression, std::vector<std::string>& keys) const {
    // A moved-from document, with no root_, gives false before parse_path is tried.
    return root_ && parse_path(expression, root_name_, keys, bridge_);
}

bool JsonDocument::evaluates_present(std::string_view expression) const {
    std::vector<std::string> keys;
    if (!keys_of(expression, keys)) return false;
    const auto value = read_path(*root_, keys);
    return value && !value->get().is_nullish();
}

bool JsonDocument::resolve_path(std::string& path) const {
    // A path may name the root itself ("da", "da.x", "da[0]"); when it names
    // nothing that way it is read from the root like any other.
    if (begins_with(path, root_name_) && evaluates_present(path)) return true;
    // Examples: "" becomes "da", "[0]" becomes "da[0]" and "x.y" becomes "da.x.y", while a present
    // "da.x" is kept as it stands.
    if (path.empty()) {
        path = root_name_;
    } else if (path[0] == '[') {
        path.insert(0, root_name_);
    } else {
        path.insert(0, root_name_ + ".");
    }
    return evaluates_present(path);
}

bool JsonDocument::exists(std::string_view path) const {
    std::string expression(path);
    return resolve_path(expression);
}

int JsonDocument::type_of(std::string_view path) const {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return kTypeInvalid;
    const auto value = read_path(*root_, keys);
    if (!value) return kTypeInvalid;
    return type_code(value->get());
}

std::string JsonDocument::get_value(std::string_view path, bool as_json) const {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return {};
    return text_at(keys, as_json ? TextForm::json : TextForm::text);
}

// When read_path finds nothing, the result is empty in every form; string_only also gives empty
// text for a value of any other kind.
std::string JsonDocument::text_at(const std::vector<std::string>& keys, TextForm form) const {
    const auto value = read_path(*root_, keys);
    if (!value) return {};
    const JsonValue& v = value->get();
    std::string out;
    switch (form) {
        case TextForm::json:
            write_json(v, out);
            break;
        case TextForm::text:
            write_text_form(v, out);
            break;
        case TextForm::string_only:
            if (!v.is_string()) return {};
            out = v.as_string();
            break;
    }
    restore_backslashes(out);
    return to_program_text(std::move(out));
}

std::string JsonDocument::get_json(std::string_view path) const { return get_value(path, true); }

// Every failure to reach a value gives 0, the same as a stored 0.
double JsonDocument::get_number(std::string_view path) const {
    std::vector<std::string> keys;
    if (!keys_of(rooted(path), keys)) return 0;
    const auto value = read_path(*root_, keys);
    if (!value) return 0;
    const JsonValue& v = value->get();
    switch (v.kind()) {
        case JsonValue::Kind::kNumber:
            return v.as_number();
        case JsonValue::Kind::kBoolean:
            return v.as_bool() ? -1 : 0;  // the platform's true is all bits set
        case JsonValue::Kind::kString:
            return text_to_number(v.as_string());
        default:
            return 0;
    }
}

// ASCII has the same bytes in both encodings, so only text with other bytes goes through the
// bridge.
std::string JsonDocument::to_program_text(std::string utf8) const {
    if (is_ascii(utf8)) return utf8;
    return bridge_.to_cp936(utf8);
}

}  // namespace brindlecast
