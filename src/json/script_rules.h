#pragma once
// The rules of the script engine the document once ran on, where a
// document operation's result still depends on them: how texts and values
// read as numbers, and how a merge or an append walks its source.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace brindlecast {

/// How far an element write may reach past the end of an array: a script
/// engine would leave a sparse hole, a vector would allocate every slot.
inline constexpr std::size_t kMaxArrayGap = 1u << 20;

/// Visits what a script's for-in loop visits: an object's members, an
/// array's present elements under their index names.
template <typename Visit>
void for_each_enumerable(const JsonValue& value, Visit visit) {
    if (value.is_object()) {
        for (const JsonMember& m : value.as_object()) visit(std::string_view(m.name), m.value);
    } else if (value.is_array()) {
        const JsonArray& items = value.as_array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].is_undefined()) continue;  // a hole
            visit(std::string_view(std::to_string(i)), items[i]);
        }
    }
}

/// A text as a script's numeric comparison reads it: blanks around, empty
/// as 0, a decimal or hexadecimal literal, Infinity; NaN for anything else.
double script_text_number(std::string_view text);

/// Appends what source holds at 0, 1, ... below its length, as a push loop
/// over source[i] would. False when source is null (reading its length is a
/// script error) or claims more elements than an element write may reach.
bool append_elements(JsonArray& items, const JsonValue& source);

/// Merges source into target in place: strings, booleans, numbers, null and
/// missing members take the source's member; objects and arrays are merged
/// into; an array target gains the source's elements at its end (see
/// append_elements). What was merged before a failure stays.
bool merge_into(JsonValue& target, const JsonValue& source);

/// A text read as a number the way the platform's variant conversion reads
/// it: blanks around and a leading "+" allowed; 0 for anything else.
double text_to_number(const std::string& text);

}  // namespace brindlecast
