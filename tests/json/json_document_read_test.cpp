// Reading documents: parse, paths and the two text forms of get_value.
#include <gtest/gtest.h>

#include <string>

#include "json/json_document.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

constexpr const char* kDetailAnswer =
    R"({"code":0,"data":{"id":"7f3a","title":"Case","attrs":[)"
    R"({"name":"title","value":"T"},{"name":"a1","value":"v1"},{"name":"a2","value":"v2"},)"
    R"({"name":"a3","value":"v3"},{"name":"author","value":"Wang"},{"name":"a5","value":5},)"
    R"({"name":"a6","value":null},{"name":"a7","value":true},{"name":"a8","value":[]},)"
    R"({"name":"preview","value":"https://p/view/x"},{"name":"video1","value":"k1"},)"
    R"({"name":"video2","value":""}]}})";

// The indexes follow the order of the attrs array in kDetailAnswer. Index 11 holds an empty
// string, while index 12 is past the array's end; both read as "", so the text form cannot tell
// them apart.
TEST(JsonDocumentParse, ReadsTheDetailAnswerAtTheWorkflowsPaths) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(kDetailAnswer));
    EXPECT_EQ(doc.get_value("data.attrs[0].value"), "T");
    EXPECT_EQ(doc.get_value("data.attrs[4].value"), "Wang");
    EXPECT_EQ(doc.get_value("data.attrs[9].value"), "https://p/view/x");
    EXPECT_EQ(doc.get_value("data.attrs[10].value"), "k1");
    EXPECT_EQ(doc.get_value("data.attrs[11].value"), "");
    EXPECT_EQ(doc.get_value("data.attrs[12].value"), "");
}

TEST(JsonDocumentParse, ReturnsFalseForTextsWithoutAValue) {
    // The list mixes truncated text, strict-JSON breaches (single quotes, bare names, leading
    // zeros, trailing commas, raw tabs in strings, comments, a byte order mark, NaN) and a
    // top-level null, which also counts as a failure.
    const char* texts[] = {"null", "", "   ", "\r\n\t", "{\"a\":1", "{\"a\":", "[1,2", "\"abc",
                           "{'a':1}", "{a:1}", "1+2", "[1,]", "{\"a\":1,}", "01", "1.", ".5",
                           "-", "+1", "tru", "nul", "[1] x", "{\"a\":1}}", "NaN", "Infinity",
                           "\"a\tb\"", "\"\\x41\"", "\"\\u12\"", "//c\n1", "\xEF\xBB\xBF{}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        JsonDocument doc;
        // Loading a known document first lets the checks below show that a failed parse discards
        // the earlier content instead of keeping it.
        ASSERT_TRUE(doc.parse(R"({"keep":"old"})"));
        EXPECT_FALSE(doc.parse(text));
        EXPECT_EQ(doc.get_value("keep"), "");
        EXPECT_EQ(doc.get_value(""), "");
        // After a failure even the root path reports no value, so callers cannot mistake the null
        // root for data.
        EXPECT_FALSE(doc.exists(""));
        // Only the eval form of a blank text leaves no root at all; every
        // other failure, in either form, leaves a null root.
        const bool blank = std::string(text).find_first_not_of(" \t\r\n") == std::string::npos;
        EXPECT_EQ(doc.to_json(), blank ? "" : "null");
        // The second pass repeats the failure with the second argument set, which must likewise
        // discard the earlier content.
        ASSERT_TRUE(doc.parse(R"({"keep":"old"})", true));
        EXPECT_FALSE(doc.parse(text, true));
        EXPECT_EQ(doc.to_json(), "null");
        EXPECT_EQ(doc.get_value("keep"), "");
    }
}

TEST(JsonDocumentParse, AcceptsEveryKindOfTopLevelValueWithBlanksAround) {
    struct Case {
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {" {} ", "{}"},         {"\n[ ]\r\n", "[]"},     {"\t0", "0"},
        {"false", "false"},     {"\"s\"", "\"s\""},      {"-0", "0"},
        {"[1 , {\"a\" : [ ] } ]", "[1,{\"a\":[]}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonDocument doc;
        EXPECT_TRUE(doc.parse(c.text));
        EXPECT_EQ(doc.to_json(), c.json);
    }
}

TEST(JsonDocumentParse, EachParseReplacesTheWholeContent) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"first":"1","shared":"a"})"));
    ASSERT_TRUE(doc.parse(R"({"shared":"b"})"));
    EXPECT_EQ(doc.get_value("first"), "");
    EXPECT_EQ(doc.get_value("shared"), "b");
    EXPECT_EQ(doc.to_json(), R"({"shared":"b"})");
}

TEST(JsonDocumentParse, LastDuplicateMemberWinsAtTheFirstPlace) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":{"y":2}},"a":4})"));
    // The first duplicate keeps its place while the last value replaces the earlier ones; the
    // nested duplicate x shows the rule also holds inside member objects.
    EXPECT_EQ(doc.to_json(), R"({"a":4,"b":2,"c":{"x":{"y":2}}})");
    std::vector<std::string> names;
    EXPECT_EQ(doc.member_names(names, ""), 3);

    // Large objects take another route through the duplicate check.
    std::string big = "{";
    // i runs 0..39 and i % 20 repeats k0..k19 twice, so k19 ends at 39 and k0 is then overwritten
    // by the final "last" member.
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    big += "\"k0\":\"last\"}";
    ASSERT_TRUE(doc.parse(big));
    EXPECT_EQ(doc.member_names(names, ""), 20);
    EXPECT_EQ(doc.get_value("k0"), "last");
    EXPECT_EQ(doc.get_value("k19"), "39");
    // Order follows each name's first appearance even on this path, so k0 stays first.
    EXPECT_EQ(names.front(), "k0");
}

TEST(JsonDocumentParse, DecodesEscapesAndKeepsChineseText) {
    JsonDocument doc;
    // cp936 is applied to the whole literal so that the input bytes and the expected values use
    // the same encoding.
    const std::string text = cp936(R"({"a":"\u4e2d","b":"x\\y","c":"\/\"\b\f\n\r\t","d":"中文\\名","e":"\ud83d\ude00","f":"\ud800x"})");
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.get_value("a"), cp936("中"));
    EXPECT_EQ(doc.get_value("b"), "x\\y");
    // The text form gives the raw content, while the JSON form re-escapes the backslash and adds
    // quotes.
    EXPECT_EQ(doc.get_value("b", true), "\"x\\\\y\"");
    EXPECT_EQ(doc.get_value("c"), "/\"\b\f\n\r\t");
    EXPECT_EQ(doc.get_value("c", true), R"("/\"\b\f\n\r\t")");
    EXPECT_EQ(doc.get_value("d"), cp936("中文\\名"));
    // Characters CP936 lacks, and lone surrogates, become "?" at the edge only.
    EXPECT_EQ(doc.get_value("e"), "?");
    // The length counts two units for the surrogate pair, so the string is stored whole and only
    // its output is replaced.
    EXPECT_EQ(doc.get_value("e.length"), "2");
    EXPECT_EQ(doc.get_value("f"), "?x");
}

TEST(JsonDocumentParse, TakesTrailBytesOfChineseCharactersAsPartOfTheCharacter) {
    // 娴 is C2 5C in CP936 and 乗 is 81 5D: their trail bytes are "\" and "]".
    const std::string text = cp936(R"({"娴":"娴","k":["乗"]})");
    // The check guards the test's premise: without a backslash byte in the encoded text, nothing
    // here would exercise the trail-byte handling.
    ASSERT_NE(text.find('\\'), std::string::npos);
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.get_value(cp936("娴")), cp936("娴"));
    EXPECT_EQ(doc.get_value(cp936("['娴']")), cp936("娴"));
    EXPECT_EQ(doc.get_value("k[0]"), cp936("乗"));
    // The output matches the input byte for byte, so trail bytes are neither escaped nor split on
    // the way out.
    EXPECT_EQ(doc.to_json(), text);
}

TEST(JsonDocumentGetValue, GivesEachKindsTextAndJsonForm) {
    struct Case {
        const char* path;
        const char* text;
        const char* json;
    };
    // The text forms follow JavaScript string conversion: objects give "[object Object]", arrays
    // are joined with commas, null inside them gives an empty entry, and 1e999 overflows to
    // Infinity, which the JSON form writes as null. Only the JSON form tells a missing value ("")
    // from a null ("null").
    const Case cases[] = {
        {"s", "str", "\"str\""},
        {"n12", "12", "12"},
        {"half", "1.5", "1.5"},
        {"big", "1e+21", "1e+21"},
        {"small", "1e-7", "1e-7"},
        {"t", "true", "true"},
        {"f", "false", "false"},
        {"nul", "", "null"},
        {"missing", "", ""},
        {"missing.deeper", "", ""},
        {"nul.deeper", "", ""},
        {"o", "[object Object]", R"({"k":"v","e":{}})"},
        {"eo", "[object Object]", "{}"},
        {"ea", "", "[]"},
        {"arr", "1,a,,2,3", R"([1,"a",null,[2,3]])"},
        {"mixed", "[object Object],,x,true,,", R"([{},null,["x",true,[]],null])"},
        {"empty", "", "\"\""},
        {"quote", "say \"hi\"", R"("say \"hi\"")"},
        {"inf", "Infinity", "null"},
    };
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"s":"str","n12":12,"half":1.5,"big":1e21,"small":0.0000001,)"
                          R"("t":true,"f":false,"nul":null,"o":{"k":"v","e":{}},"eo":{},"ea":[],)"
                          R"("arr":[1,"a",null,[2,3]],"mixed":[{},null,["x",true,[]],null],)"
                          R"("empty":"","quote":"say \"hi\"","inf":1e999})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.get_value(c.path), c.text);
        EXPECT_EQ(doc.get_value(c.path, true), c.json);
    }
}

TEST(JsonDocumentGetValue, StringHoldingJsonComesBackForTheNextParse) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"data":["{\"httpURL\":\"http://h/v/meta.json\"}",{"x":1}]})"));
    // The text form unescapes the string, so its content can be passed straight to parse, as the
    // next steps do.
    const std::string inner = doc.get_value("data[0]");
    EXPECT_EQ(inner, R"({"httpURL":"http://h/v/meta.json"})");
    EXPECT_EQ(doc.get_value("data[1]"), "[object Object]");
    ASSERT_TRUE(doc.parse(inner));
    EXPECT_EQ(doc.get_value("httpURL"), "http://h/v/meta.json");
}

TEST(JsonDocumentGetValue, JsonOutputEscapesExactlyTheCodecsSet) {
    JsonDocument doc;
    doc.parse(R"(["\u0001\u001f\u007f\u0080\u009f\u00a0\u00ad\u0600\u0604\u0605\u070f\u17b4\u17b5",)"
              R"("\u200b\u200c\u200f\u2027\u2028\u202f\u2030\u2060\u206f\ufeff\ufff0\uffff\u4e2d\u00e9"])");
    EXPECT_EQ(doc.to_json(),
              cp936(R"(["\u0001\u001f\u007f\u0080\u009f?\u00ad\u0600\u0604?\u070f\u17b4\u17b5",)"
                    R"("?\u200c\u200f‧\u2028\u202f‰\u2060\u206f\ufeff\ufff0\uffff中é"])"));
}

TEST(JsonDocumentResolvePath, RootsPathsAtTheRootName) {
    struct Case {
        const char* given;
        const char* resolved;
        bool present;
    };
    // Paths are prefixed with the root name "da" unless they already start with it followed by
    // ".", "[" or the end ("dax" is prefixed). A rooted path whose member is missing or null, like
    // "da.y", is re-rooted as "da.da.y". The bool is whether the value is present, and exists
    // matches it. A bracketed index on an object reads the member with that digit name, as
    // "data[0]" shows.
    const Case cases[] = {
        {"data.attrs[0].value", "da.data.attrs[0].value", true},
        {"data[0]", "da.data[0]", true},
        {"srcUrl", "da.srcUrl", true},
        {"httpURL", "da.httpURL", false},
        {"levels.ori.list[0].filename", "da.levels.ori.list[0].filename", true},
        {"", "da", true},
        {"[2]", "da[2]", false},
        {"da", "da", true},
        {"da.x", "da.x", true},
        {"da.y", "da.da.y", false},
        {"da[\"x\"]", "da[\"x\"]", true},
        {"dax", "da.dax", false},
        {"data.missing.deeper", "da.data.missing.deeper", false},
    };
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"data":{"attrs":[{"value":"v"}],"0":"zero"},"srcUrl":"/s",)"
                          R"("levels":{"ori":{"list":[{"filename":"f.mp4"}]}},"x":1,"y":null})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string path = c.given;
        EXPECT_EQ(doc.resolve_path(path), c.present);
        EXPECT_EQ(path, c.resolved);
        EXPECT_EQ(doc.exists(c.given), c.present);
    }
    // The rooted "da" falls back to a member of that name.
    ASSERT_TRUE(doc.parse(R"({"da":{"y":"inner"}})"));
    EXPECT_EQ(doc.get_value("da.y"), "inner");
}

TEST(JsonDocumentResolvePath, ReadsBracketedNamesIndexesAndTheRootArray) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"([{"a b":"spaced","it's":"apos","0":"zero","\ud83d\ude00":"pair",)"
                          R"("\ud83d\u0041":"half"},["x","y"],"str"])"));
    struct Case {
        const char* path;
        const char* value;
    };
    const Case cases[] = {
        {"[0]['a b']", "spaced"},
        {"[0][\"a b\"]", "spaced"},
        {"da[0][\"it's\"]", "apos"},
        {"[0]['it\\'s']", "apos"},
        {"[0][0]", "zero"},
        {"[0]['0']", "zero"},
        {"[0]['\\ud83d\\ude00']", "pair"},
        {"[0][\"\\ud83d\\ude00\"]", "pair"},
        {"[0]['\\ud83d\\u0041']", "half"},
        {"[0]['\\ud83d']", ""},
        {"[1][1]", "y"},
        {"[1]['1']", "y"},
        {"[1][-0]", "x"},
        {"[1][2]", ""},
        {"[1][-1]", ""},
        {"[1][01]", ""},
        {"[1].length", "2"},
        {"[2].length", "3"},
        {"[2][1]", "t"},
        {"da [ 1 ] [ 0 ]", "x"},
        {"[1][0", ""},
        {"[1]..x", ""},
        {"[1].", ""},
        {"[1].0", ""},
        {"[1][x]", ""},
        {"[0]['a b]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.get_value(c.path), c.value);
    }
    EXPECT_EQ(doc.get_value("[1]", true), R"(["x","y"])");
}

TEST(JsonDocumentClone, SharesContentUntilOneParsesAgain) {
    JsonDocument source;
    ASSERT_TRUE(source.parse(R"({"a":"1"})"));
    // The clone shares one content with its source, so set_value through either document shows in
    // the other.
    JsonDocument copy = source.clone();
    ASSERT_TRUE(source.set_value("b", "2"));
    EXPECT_EQ(copy.get_value("b"), "2");
    ASSERT_TRUE(copy.set_value("c", "3"));
    EXPECT_EQ(source.get_value("c"), "3");

    ASSERT_TRUE(source.parse(R"({"a":"new"})"));
    // Parsing gives source new content and leaves the copy holding the old one, including the "b"
    // set earlier.
    EXPECT_EQ(copy.get_value("a"), "1");
    EXPECT_EQ(copy.get_value("b"), "2");
    EXPECT_EQ(source.get_value("b"), "");
    copy.clear();
    // clear on the copy leaves the source untouched, so clear also detaches rather than emptying
    // the shared content.
    EXPECT_EQ(source.get_value("a"), "new");
}

TEST(JsonDocumentState, NewDocumentHoldsAnEmptyObject) {
    JsonDocument doc;
    // A fresh document is an empty object rather than having no root, so it differs from the state
    // after a failed parse.
    EXPECT_EQ(doc.to_json(), "{}");
    EXPECT_TRUE(doc.exists(""));
    EXPECT_EQ(doc.get_value(""), "[object Object]");
    EXPECT_EQ(doc.get_value("x"), "");
}

TEST(JsonDocumentState, FailedParseLeavesANullRootAndEmptyTextLeavesNone) {
    JsonDocument doc;
    EXPECT_FALSE(doc.parse("{"));
    EXPECT_EQ(doc.to_json(), "null");
    // The root after a failure is a real null value, not an absent one.
    EXPECT_EQ(doc.type_of(""), JsonDocument::kTypeNull);
    EXPECT_FALSE(doc.parse(""));
    EXPECT_EQ(doc.to_json(), "");
    // Parsing "null" also returns false, though it leaves the same null root as a syntax error.
    EXPECT_FALSE(doc.parse("null"));
    EXPECT_EQ(doc.to_json(), "null");
}

}  // namespace
}  // namespace brindlecast
