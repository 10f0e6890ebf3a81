// Editing and enumeration: writes, merges, arrays, removal, type codes,
// listings, copies and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/json_document.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

using Names = std::vector<std::string>;

// Parses text into a fresh document and records a test failure, with the text, when parse refuses
// it. The document is returned either way, so a case with bad input still runs its later checks
// against whatever the failed parse left.
JsonDocument parsed(const char* text) {
    JsonDocument doc;
    EXPECT_TRUE(doc.parse(text)) << text;
    return doc;
}

// Text-mode set_value stores the string as given, and get_value returns it unchanged. get_json and
// to_json escape the quote, CR and LF but write the backslash as a single backslash, so a stored
// backslash is not a doubled escape in the JSON text.
TEST(JsonDocumentSetValue, TextModeGivesTheTextBackAndJsonShowsBackslashesUndoubled) {
    JsonDocument doc;
    const std::string text = "a\\b'c\"d\r\ne";
    ASSERT_TRUE(doc.set_value("t", text));
    EXPECT_EQ(doc.get_value("t"), text);
    EXPECT_EQ(doc.get_json("t"), "\"a\\b'c\\\"d\\r\\ne\"");
    EXPECT_EQ(doc.to_json(), "{\"t\":\"a\\b'c\\\"d\\r\\ne\"}");
    // Reading an element of an array that does not exist gives the empty string instead of
    // failing. array_add then creates "list" as ["x"], so index 1 is the next slot that
    // set_element fills.
    EXPECT_EQ(doc.get_element_value(0, "list"), "");
    ASSERT_TRUE(doc.array_add("x", "list"));
    ASSERT_TRUE(doc.set_element(1, "list", "y"));
    EXPECT_EQ(doc.get_element_value(1, "list"), "y");

    // Written text can stand for JSON that is already escaped.
    ASSERT_TRUE(doc.set_value("u", "\\u4e2d"));
    EXPECT_EQ(doc.get_json("u"), "\"\\u4e2d\"");
    EXPECT_EQ(doc.get_value("u"), "\\u4e2d");
    ASSERT_TRUE(doc.set_value("zh", cp936("中文")));
    EXPECT_EQ(doc.get_value("zh"), cp936("中文"));
    // 娴 is C2 5C: its trail byte is no backslash.
    ASSERT_TRUE(doc.set_value("trail", cp936("娴")));
    EXPECT_EQ(doc.get_json("trail"), cp936("\"娴\""));
}

// A write to "o.new" adds a member to an existing object. A missing parent, a string or array
// parent for a named member, and an empty last name are all refused. Writing "a[2]" into an empty
// array pads indexes 0 and 1 with null, so count gives 3.
TEST(JsonDocumentSetValue, WritesNeedAnExistingParent) {
    JsonDocument doc = parsed(R"({"o":{},"s":"str","a":[]})");
    EXPECT_TRUE(doc.set_value("o.new", "1"));
    EXPECT_FALSE(doc.set_value("missing.x", "1"));
    EXPECT_FALSE(doc.set_value("s.x", "1"));
    EXPECT_FALSE(doc.set_value("a.name", "1"));
    EXPECT_FALSE(doc.set_value("o.", "1"));
    EXPECT_TRUE(doc.set_value("a[2]", "z"));
    EXPECT_EQ(doc.to_json(), R"({"o":{"new":"1"},"s":"str","a":[null,null,"z"]})");
    EXPECT_EQ(doc.count("a"), 3);
}

// Script mode reads the value as JSON. Into an existing object it merges member by member,
// recursing into nested objects and appending array items; anything else at the path is replaced.
// An empty value leaves an object as it is and removes a non-object. A value that is no JSON
// literal fails and leaves the document unchanged.
TEST(JsonDocumentSetValue, ScriptModeMergesIntoObjectsAndReplacesEverythingElse) {
    struct Case {
        const char* start;
        const char* path;
        const char* value;
        bool ok;
        const char* after;
    };
    // Traced length cases: a string "2" counts as 2, so a missing index 0 becomes null and member
    // "x" is ignored. A length of 1.5 over members 0, 1 and 2 yields [0,1]. A negative length adds
    // nothing. A scalar such as 5 does not replace a nested object, and an array merged into an
    // object gives members "0" and "1".
    const Case cases[] = {
        {R"({"m":{"a":"1","b":"2"}})", "m", R"({"b":"B","c":"C"})", true,
         R"({"m":{"a":"1","b":"B","c":"C"}})"},
        {R"({"m":"text"})", "m", R"({"b":"B","c":"C"})", true, R"({"m":{"b":"B","c":"C"}})"},
        {R"({"m":{"a":"1"}})", "m", "", true, R"({"m":{"a":"1"}})"},
        {R"({"m":{"a":"1"}})", "x", "", true, R"({"m":{"a":"1"}})"},
        {R"({"m":"text"})", "m", "", true, R"({})"},
        {R"({"m":{"l":[1,2],"o":{"p":1,"q":true},"n":5,"z":null,"f":false}})", "m",
         R"({"l":[3],"o":{"q":"Q","r":[]},"n":{"k":1},"z":7,"f":"F"})", true,
         R"({"m":{"l":[1,2,3],"o":{"p":1,"q":"Q","r":[]},"n":{"k":1},"z":7,"f":"F"}})"},
        {R"({"m":{"o":{"p":1}}})", "m", R"({"o":5})", true, R"({"m":{"o":{"p":1}}})"},
        {R"({"m":{"a":1}})", "m", R"(["x","y"])", true, R"({"m":{"a":1,"0":"x","1":"y"}})"},
        {R"({"m":[1]})", "m", R"({"b":2})", true, R"({"m":{"b":2}})"},
        {R"({"m":null})", "m", R"([1])", true, R"({"m":[1]})"},
        {"{}", "", R"({"r":1})", true, R"({"r":1})"},
        // Null has no length to append to an array: the merge stops there,
        // keeping what it merged before.
        {R"({"m":{"a":"1","l":[1],"b":"2"}})", "m", R"({"a":"A","l":null,"b":"B"})", false,
         R"({"m":{"a":"A","l":[1],"b":"2"}})"},
        {R"({"m":{"o":{"l":[]}}})", "m", R"({"o":{"l":null}})", false, R"({"m":{"o":{"l":[]}}})"},
        {R"({"m":{"l":[1]}})", "m", R"({"l":{"x":1}})", true, R"({"m":{"l":[1]}})"},
        // An object with a length is merged into an array element by element.
        {R"({"m":{"l":[1]}})", "m", R"({"l":{"length":1,"0":"q"}})", true, R"({"m":{"l":[1,"q"]}})"},
        {R"({"m":{"l":[]}})", "m", R"({"l":{"length":"2","1":{"k":true},"x":0}})", true,
         R"({"m":{"l":[null,{"k":true}]}})"},
        {R"({"m":{"l":[]}})", "m", R"({"l":{"length":1.5,"0":0,"1":1,"2":2}})", true, R"({"m":{"l":[0,1]}})"},
        {R"({"m":{"l":[]}})", "m", R"({"l":{"length":-1,"0":0}})", true, R"({"m":{"l":[]}})"},
        // A length no element write could reach is refused instead of filling memory.
        {R"({"m":{"l":[],"a":"1"}})", "m", R"({"a":"A","l":{"length":1e12}})", false,
         R"({"m":{"l":[],"a":"A"}})"},
        {R"({"m":{"a":"1"}})", "m", "alert(1)", false, R"({"m":{"a":"1"}})"},
        {R"({"m":"text"})", "m", "{b:1}", false, R"({"m":"text"})"},
        {R"({"m":"text"})", "m", "'str'", false, R"({"m":"text"})"},
        {R"({"m":"text"})", "missing.x", "1", false, R"({"m":"text"})"},
    };
    // Each case starts from its own parsed document, so a failed merge in one case cannot leak
    // into the next. SCOPED_TRACE puts the start text, path and value into any failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " <- " + c.path + " = " + c.value);
        JsonDocument doc = parsed(c.start);
        EXPECT_EQ(doc.set_value(c.path, c.value, true), c.ok);
        EXPECT_EQ(doc.to_json(), c.after);
    }
}

// set_value succeeds, yet exists is false, type_of gives the null code 0, and to_json leaves the
// member out. An empty script value therefore behaves as an absent member.
TEST(JsonDocumentSetValue, EmptyScriptValueLeavesAMemberThatReadsAsMissing) {
    JsonDocument doc = parsed(R"({"keep":1})");
    ASSERT_TRUE(doc.set_value("gone", "", true));
    EXPECT_FALSE(doc.exists("gone"));
    EXPECT_EQ(doc.type_of("gone"), JsonDocument::kTypeNull);
    EXPECT_EQ(doc.to_json(), R"({"keep":1})");
}

// set_expression accepts only a JSON value. Arithmetic, function calls and constructors are
// refused without touching the document, and an empty path replaces the whole root, here turning
// the object into [1].
TEST(JsonDocumentSetExpression, AssignsJsonValuesOnly) {
    JsonDocument doc;
    EXPECT_TRUE(doc.set_expression("n", "12.5"));
    EXPECT_TRUE(doc.set_expression("o", R"({"a":[true]})"));
    EXPECT_FALSE(doc.set_expression("bad", "1+2"));
    EXPECT_FALSE(doc.set_expression("bad", "(function(){return 1})()"));
    EXPECT_FALSE(doc.set_expression("n", "new ActiveXObject('x')"));
    EXPECT_EQ(doc.to_json(), R"({"n":12.5,"o":{"a":[true]}})");
    EXPECT_TRUE(doc.set_expression("", "[1]"));
    EXPECT_EQ(doc.to_json(), "[1]");
}

TEST(JsonDocumentArrayAdd, MakesAnArrayAndAddsAtEitherEnd) {
    JsonDocument doc = parsed(R"({"s":"text","a":[1]})");
    ASSERT_TRUE(doc.array_add("x", "fresh"));
    EXPECT_EQ(doc.get_json("fresh"), R"(["x"])");
    ASSERT_TRUE(doc.array_add("2", "a", true));
    ASSERT_TRUE(doc.array_add("0", "a", true, true));
    ASSERT_TRUE(doc.array_add(R"({"k":[]})", "a", true));
    EXPECT_EQ(doc.get_json("a"), R"([0,1,2,{"k":[]}])");
    ASSERT_TRUE(doc.array_add("front", "s", false, true));
    EXPECT_EQ(doc.get_json("s"), R"(["front"])");
    ASSERT_TRUE(doc.array_add("tab\\there \\u4e2d \\x41", "esc"));
    EXPECT_EQ(doc.get_element_value(0, "esc"), cp936("tab\there 中 A"));
    // A pair written as two escapes is one character (which CP936 shows as one "?").
    ASSERT_TRUE(doc.array_add("\\ud83d\\ude00", "pair"));
    // Each element holds one character decoded from the escaped pair, yet the path's .length reads
    // 2 for it.
    ASSERT_TRUE(doc.set_element(1, "pair", "\\ud83d\\ude00"));
    EXPECT_EQ(doc.get_json("pair"), R"(["?","?"])");
    EXPECT_EQ(doc.get_value("pair[0].length"), "2");
}

// Text values with an apostrophe, a line feed or a trailing backslash are refused by both
// array_add and set_element. So are a non-literal in JSON mode and a path under a missing member.
// The final to_json shows that none of them left a partial change.
TEST(JsonDocumentArrayAdd, RejectsWhatIsNoLiteralAndChangesNothing) {
    JsonDocument doc = parsed(R"({"a":[1]})");
    const char* quoted[] = {"it's", "line\nbreak", "ends\\"};
    for (const char* value : quoted) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(doc.array_add(value, "a"));
        EXPECT_FALSE(doc.set_element(0, "a", value));
    }
    EXPECT_FALSE(doc.array_add("1+1", "a", true));
    EXPECT_FALSE(doc.array_add("x", "missing.deeper"));
    EXPECT_EQ(doc.to_json(), R"({"a":[1]})");
}

// get_element_value reads arrays by index and objects by the index as a member name ("1" in "o").
// In text mode a number gives "", so the third argument is needed to see 2 or an object's JSON.
// Out-of-range and negative indexes give "".
TEST(JsonDocumentElements, ReadWriteAndRemoveByIndex) {
    JsonDocument doc = parsed(R"({"a":["x",2,{"k":"v"}],"o":{"1":"one"}})");
    EXPECT_EQ(doc.get_element_value(0, "a"), "x");
    EXPECT_EQ(doc.get_element_value(1, "a"), "");
    EXPECT_EQ(doc.get_element_value(1, "a", true), "2");
    EXPECT_EQ(doc.get_element_value(2, "a", true), R"({"k":"v"})");
    EXPECT_EQ(doc.get_element_value(9, "a", true), "");
    EXPECT_EQ(doc.get_element_value(-1, "a", true), "");
    EXPECT_EQ(doc.get_element_value(1, "o"), "one");
    EXPECT_EQ(doc.get_element_value(0, "missing"), "");

    EXPECT_TRUE(doc.set_element(1, "a", "[true]", true));
    EXPECT_TRUE(doc.set_element(2, "o", "two"));
    // A negative index cannot be written, and set_element does not create a missing container,
    // whereas array_add does.
    EXPECT_FALSE(doc.set_element(-1, "a", "neg"));
    EXPECT_FALSE(doc.set_element(0, "missing", "x"));
    EXPECT_EQ(doc.to_json(), R"({"a":["x",[true],{"k":"v"}],"o":{"1":"one","2":"two"}})");

    // remove_element on an array shifts later items down, and -1 removes the last item. An index
    // past the end still returns true while changing nothing, but an object or a missing container
    // is refused.
    EXPECT_TRUE(doc.remove_element(0, "a"));
    EXPECT_EQ(doc.get_json("a"), R"([[true],{"k":"v"}])");
    EXPECT_TRUE(doc.remove_element(-1, "a"));
    EXPECT_EQ(doc.get_json("a"), R"([[true]])");
    EXPECT_TRUE(doc.remove_element(5, "a"));
    EXPECT_FALSE(doc.remove_element(0, "o"));
    EXPECT_FALSE(doc.remove_element(0, "missing"));
    EXPECT_EQ(doc.count("a"), 1);
}

// remove deletes an object member outright and succeeds for a member already absent, but fails
// under a missing parent and for the root. Removing an array index leaves null in its place, which
// get_value shows as an empty field between commas and all_values skips, giving 2. A member set
// again afterwards goes to the end.
TEST(JsonDocumentRemove, DeletesMembersAndLeavesHolesInArrays) {
    JsonDocument doc = parsed(R"({"a":1,"b":{"c":2},"l":[1,2,3]})");
    EXPECT_TRUE(doc.remove("a"));
    EXPECT_FALSE(doc.exists("a"));
    EXPECT_EQ(doc.type_of("a"), JsonDocument::kTypeNull);
    EXPECT_TRUE(doc.remove("nothing"));
    EXPECT_FALSE(doc.remove("nothing.deeper"));
    EXPECT_FALSE(doc.remove(""));
    EXPECT_TRUE(doc.remove("l[1]"));
    EXPECT_EQ(doc.to_json(), R"({"b":{"c":2},"l":[1,null,3]})");
    EXPECT_EQ(doc.get_value("l"), "1,,3");
    std::vector<std::string> values;
    EXPECT_EQ(doc.all_values(values, "l"), 2);
    EXPECT_TRUE(doc.set_value("a", "back"));
    EXPECT_EQ(doc.to_json(), R"({"b":{"c":2},"l":[1,null,3],"a":"back"})");
}

// The codes traced are null 0, boolean 1, number 2, object 4, array 5 and string 6. A missing
// member reads 0 like null, while a path that cannot be resolved (under a missing member, under
// null, or malformed) gives -1. ".length" of an array is a number.
TEST(JsonDocumentTypeOf, GivesTheTypeCodes) {
    JsonDocument doc = parsed(R"({"s":"","a":[],"o":{},"n":0,"b":false,"z":null})");
    struct Case {
        const char* path;
        int code;
    };
    const Case cases[] = {{"s", 6},  {"a", 5},         {"o", 4},          {"n", 2},   {"b", 1},
                          {"z", 0},  {"missing", 0},   {"missing.x", -1}, {"z.x", -1}, {"", 4},
                          {"a.length", 2}, {"[bad", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.type_of(c.path), c.code);
    }
}

// count gives an array's length and 0 for every other kind, for a missing member and for an
// unresolvable path. A result of 0 therefore cannot tell an empty array from no array.
TEST(JsonDocumentCount, CountsOnlyArrays) {
    JsonDocument doc = parsed(R"({"a":[1,2,3],"o":{"x":1},"s":"abc"})");
    EXPECT_EQ(doc.count("a"), 3);
    EXPECT_EQ(doc.count("o"), 0);
    EXPECT_EQ(doc.count("s"), 0);
    EXPECT_EQ(doc.count("missing"), 0);
    EXPECT_EQ(doc.count("missing.x"), 0);
}

// member_names clears the list first, as "stale" shows, and returns names in document order. A
// name holding CR LF comes back as two entries, so the root's six members give 7. Arrays, empty
// objects and unresolvable paths give 0.
TEST(JsonDocumentMemberNames, ListsObjectMembersInOrder) {
    JsonDocument doc = parsed(cp936(R"({"x":1,"y":{"b":1,"a":2},"l":[1],"e":{},"中":true,"cr\r\nlf":0})").c_str());
    Names names{"stale"};
    EXPECT_EQ(doc.member_names(names, "y"), 2);
    EXPECT_EQ(names, (Names{"b", "a"}));
    EXPECT_EQ(doc.member_names(names, ""), 7);
    EXPECT_EQ(names, (Names{"x", "y", "l", "e", cp936("中"), "cr", "lf"}));
    EXPECT_EQ(doc.member_names(names, "l"), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(doc.member_names(names, "e"), 0);
    EXPECT_EQ(doc.member_names(names, "missing.x"), 0);
}

// Without recursion, all_values lists only the scalar members directly under the path, skipping
// nulls and containers. With recursion it descends in order, so "true" from "o", then "x" and
// "false" from "l", fall between "1.5" and "end". A scalar at the path gives 0.
TEST(JsonDocumentAllValues, ListsScalarsAndDescendsWhenRecursive) {
    JsonDocument doc = parsed(R"({"s":"text","n":1.5,"o":{"b":true,"z":null},"nul":null,"l":["x",[false]],"t":"end"})");
    Names values{"stale"};
    EXPECT_EQ(doc.all_values(values, "", false), 3);
    EXPECT_EQ(values, (Names{"text", "1.5", "end"}));
    EXPECT_EQ(doc.all_values(values, "", true), 6);
    EXPECT_EQ(values, (Names{"text", "1.5", "true", "x", "false", "end"}));
    EXPECT_EQ(doc.all_values(values, "l", false), 1);
    EXPECT_EQ(doc.all_values(values, "s", true), 0);
    EXPECT_EQ(doc.all_values(values, "missing.x", true), 0);
}

// A stored value holding the separator splits into two entries. An empty value counts as one empty
// entry except when it is last, so four members give four entries. A backslash comes back as "?".
TEST(JsonDocumentAllValues, SplitsAtTheSeparatorAndDropsAnEmptyLastValue) {
    JsonDocument doc;
    const std::string separator = JsonDocument::value_separator();
    ASSERT_TRUE(doc.set_value("a", "left" + separator + "right"));
    ASSERT_TRUE(doc.set_value("b", ""));
    ASSERT_TRUE(doc.set_value("c", "back\\slash"));
    ASSERT_TRUE(doc.set_value("d", ""));
    Names values;
    EXPECT_EQ(doc.all_values(values, ""), 4);
    EXPECT_EQ(values, (Names{"left", "right", "", "back?slash"}));
}

// get_document returns a copy: changing the copy leaves the source unchanged. get_element_document
// takes the array item at the index, and a scalar copy reads its value at the root path. A missing
// member gives a document with no root, whose to_json is "".
TEST(JsonDocumentCopies, AreIndependentDocumentsOfTheJsonText) {
    JsonDocument doc = parsed(R"({"m":{"k":[1,"2"]},"l":[{"e":1},"s"],"s":"text"})");
    JsonDocument member = doc.get_document("m");
    EXPECT_EQ(member.to_json(), doc.get_json("m"));
    ASSERT_TRUE(member.set_value("k", "changed"));
    EXPECT_EQ(doc.get_json("m"), R"({"k":[1,"2"]})");

    JsonDocument element = doc.get_element_document(0, "l");
    EXPECT_EQ(element.to_json(), R"({"e":1})");
    EXPECT_EQ(doc.get_element_document(1, "l").get_value(""), "s");
    EXPECT_FALSE(doc.get_document("missing").exists(""));
    EXPECT_EQ(doc.get_document("missing").to_json(), "");
}

// set_number keeps 13 significant digits: 1/3 becomes 0.3333333333333 and 12345678901234567
// becomes 12345678901230000. NaN and a missing parent are refused. get_number reads true as -1,
// false as 0, a padded numeric string as its number, and anything else, including "12a", as 0.
TEST(JsonDocumentNumbers, SetNumberRoundsToThirteenDigitsAndGetNumberConverts) {
    JsonDocument doc = parsed(R"({"n":2.5,"t":true,"f":false,"s":" 12.5 ","w":"12a","o":{},"z":null})");
    ASSERT_TRUE(doc.set_number("third", 1.0 / 3.0));
    EXPECT_EQ(doc.get_value("third"), "0.3333333333333");
    ASSERT_TRUE(doc.set_number("big", 12345678901234567.0));
    EXPECT_EQ(doc.get_value("big"), "12345678901230000");
    EXPECT_FALSE(doc.set_number("nan", std::nan("")));
    EXPECT_FALSE(doc.set_number("missing.x", 1));
    struct Case {
        const char* path;
        double number;
    };
    const Case cases[] = {{"n", 2.5},  {"t", -1}, {"f", 0}, {"s", 12.5}, {"w", 0},
                          {"o", 0},    {"z", 0},  {"missing", 0}, {"missing.x", 0},
                          {"third", 0.3333333333333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.get_number(c.path), c.number);
    }
}

// clear replaces any root, even an array, with an empty object.
TEST(JsonDocumentClear, EmptiesTheRoot) {
    JsonDocument doc = parsed("[1,2]");
    EXPECT_TRUE(doc.clear());
    EXPECT_EQ(doc.to_json(), "{}");
}

}  // namespace
}  // namespace brindlecast
