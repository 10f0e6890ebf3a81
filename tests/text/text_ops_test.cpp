/*
 * Tests the byte-string text helpers on text in which a byte of 0x80 or above leads a two-byte
 * character, so searches, splits, trims and case folding must never treat a second byte as the
 * start of a character. Table-driven cases pin each function's edge rules: 1-based positions, -1
 * for no match, and clamping of starts and counts. A randomized test checks locate and locate_last
 * against walk_locate and walk_locate_last, a slow character-by-character walk defined here.
 * Long-input tests make sure the fast paths neither lose character boundaries nor slow down on
 * large texts.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/cp936.h"

namespace brindlecast {
namespace {

// 丄 is the two-byte character 81 41: its second byte is the letter A.
constexpr std::string_view kShang = "\x81\x41";
// The full-width space, A1 A1.
constexpr std::string_view kWideSpace = "\xA1\xA1";

// Each case gives a 1-based start and the expected 1-based position, with -1 for no match; for
// example, "abcabc" searched for "bc" from 3 passes over the match at 2 and finds the one at 5. An
// empty needle gives 1 whenever the start lies within the text, even from 3, but -1 past the end
// or in empty text.
TEST(Locate, FollowsItsEdgeRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string needle;
        TextPos start;
        bool ignore_case;
        TextPos expected;
    };
    // In the kShang cases the A is the character's second byte, so a search for "A" must pass over
    // it and find only a standalone A.
    const Case cases[] = {
        {"first occurrence", "abcabc", "bc", 1, false, 2},
        {"start skips an earlier occurrence", "abcabc", "bc", 3, false, 5},
        {"start on the occurrence itself", "abcabc", "bc", 5, false, 5},
        {"start zero searches from the beginning", "abcabc", "bc", 0, false, 2},
        {"negative start searches from the beginning", "abcabc", "bc", -7, false, 2},
        {"start equal to the length", "abc", "c", 3, false, 3},
        {"start past the length", "abc", "c", 4, false, -1},
        {"needle longer than the rest", "abc", "bcd", 1, false, -1},
        {"not found", "abc", "x", 1, false, -1},
        {"empty needle, whole text", "abc", "", 1, false, 1},
        {"empty needle gives 1 from a later start", "abc", "", 3, false, 1},
        {"empty needle past the end", "abc", "", 5, false, -1},
        {"empty needle in empty text", "", "", 1, false, -1},
        {"case differs", "abcABC", "ABC", 1, false, 4},
        {"case ignored", "abcABC", "ABC", 1, true, 1},
        {"only letters fold", "[x", "{", 1, true, -1},
        {"second byte of a character is not a start", std::string(kShang), "A", 1, false, -1},
        {"second byte skipped, later A found", std::string(kShang) + "A", "A", 1, false, 3},
        {"second byte skipped when ignoring case", std::string("\x81\x61") + "A", "a", 1, true, 3},
        {"two-byte needle found", "ab" + std::string(kShang), std::string(kShang), 1, false, 3},
    };
    // SCOPED_TRACE labels each failure with its case name, since every case goes through the same
    // EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locate(c.text, c.needle, c.start, c.ignore_case), c.expected);
    }
}

// With the start and the case flag left out, the search runs from position 1 and respects case, so
// the lowercase "xy" is passed over and "XY" is found at 3.
TEST(Locate, DefaultsSearchTheWholeTextExactly) {
    EXPECT_EQ(locate("xyXY", "XY"), 3);
}

TEST(Locate, StaysOnCharacterBoundariesAcrossALongText) {
    // Many two-byte characters whose second byte equals the needle, so the
    // fast search keeps hitting the wrong byte before the real one.
    std::string text;
    // 100000 copies make 200000 bytes, so the real A sits at 1-based position 200001, which equals
    // text.size().
    for (int i = 0; i < 100000; ++i) text += kShang;
    text += "A";
    // locate answers with 1-based positions, so the last byte, at index size() - 1, is reported as
    // size().
    EXPECT_EQ(locate(text, "A"), static_cast<TextPos>(text.size()));
    EXPECT_EQ(locate(text, "A", 1, true), static_cast<TextPos>(text.size()));
}

// For locate_last, start limits the search to the first start - 1 bytes, and a match must end
// within them: "abc" searched for "c" with start 3 looks only at "ab" and gives -1, while start 4
// looks at "abc" and gives 3. A start of 0 or 1 leaves nothing to search, and a start above length
// + 1 counts as length + 1.
TEST(LocateLast, FollowsItsEdgeRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string needle;
        std::optional<TextPos> start;
        bool ignore_case;
        TextPos expected;
    };
    // In "occurrence must lie wholly within", start 6 leaves "abcab", where the second "abc" would
    // end at byte 6, so only the match at 1 counts.
    const Case cases[] = {
        {"last occurrence by default", "abcabc", "bc", std::nullopt, false, 5},
        {"occurrences overlap", "aaa", "aa", std::nullopt, false, 2},
        {"last byte outside the first two bytes", "abc", "c", 3, false, -1},
        {"last byte within the first three bytes", "abc", "c", 4, false, 3},
        {"start above length + 1 counts as length + 1", "abc", "c", 100, false, 3},
        {"occurrence must lie wholly within", "abcabc", "abc", 6, false, 1},
        {"start of 1 gives -1", "abc", "a", 1, false, -1},
        {"start of 0 gives -1", "abc", "a", 0, false, -1},
        {"empty needle", "abc", "", 2, false, 1},
        {"empty needle with an empty stretch", "abc", "", 1, false, -1},
        {"empty text", "", "a", std::nullopt, false, -1},
        {"case ignored", "xAbxab", "AB", std::nullopt, true, 5},
        {"case ignored, last one earlier", "xAbxa", "AB", std::nullopt, true, 2},
        {"case respected", "xAbxab", "AB", std::nullopt, false, -1},
        {"second byte of a character is not a start", "A" + std::string(kShang), "A", std::nullopt,
         false, 1},
        {"character then the letter", std::string(kShang) + "A", "A", std::nullopt, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locate_last(c.text, c.needle, c.start, c.ignore_case), c.expected);
    }
}

// A plain character-by-character walk, the slow way the searches must agree with.
TextPos walk_locate(const std::string& text, const std::string& needle, TextPos start,
                    bool ignore_case) {
    // Only A to Z are lowered, by adding 32, which keeps '[' and '{' distinct as the table
    // expects.
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    const std::size_t n = text.size();
    // Starts below 1 mean the first byte; i counts from 0 while the answer counts from 1.
    std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (i >= n) return -1;
    while (i < n) {
        // The walk tries matches only where a character starts, and a byte at 0x80 or above begins
        // a two-byte character.
        const bool lead = static_cast<unsigned char>(text[i]) >= 0x80;
        // A lead byte in the last position has no second byte, so the walk stops there instead of
        // matching on it.
        if (lead && i + 1 == n) return -1;
        // Once the needle would run past the end, no later start can fit either, so the walk ends.
        if (i + needle.size() > n) return -1;
        bool same = true;
        for (std::size_t k = 0; k < needle.size() && same; ++k) {
            same = ignore_case ? fold(text[i + k]) == fold(needle[k]) : text[i + k] == needle[k];
        }
        if (same) return static_cast<TextPos>(i) + 1;
        // Stepping over the whole character keeps a second byte from ever being tried as a start.
        i += lead ? 2 : 1;
    }
    return -1;
}

// Collects the forward matches from the beginning and keeps the last one that ends within the
// first start - 1 bytes; the caller passes start already clamped to length + 1.
TextPos walk_locate_last(const std::string& text, const std::string& needle, TextPos start,
                         bool ignore_case) {
    TextPos last = -1;
    const TextPos limit = start - 1;
    // Matches come in rising order and all have the needle's length, so the first match ending
    // past the limit ends the loop.
    for (TextPos p = walk_locate(text, needle, 1, ignore_case);
         p != -1 && p - 1 + static_cast<TextPos>(needle.size()) <= limit;) {
        last = p;
        // The next search starts one character after the start of this match, not after its end,
        // so overlapping matches are all visited: "aaa" searched for "aa" yields 1 and then 2.
        const bool lead = static_cast<unsigned char>(text[p - 1]) >= 0x80;
        p = walk_locate(text, needle, p + (lead ? 2 : 1), ignore_case);
    }
    return last;
}

TEST(Searches, AgreeWithACharacterWalkOnRandomTexts) {
    // Few distinct bytes, many of them high, so needles keep turning up on
    // second bytes of two-byte characters.
    const char alphabet[] = {'A', 'a', 'b', ' ', '\x81', '\xA1', '\xB0'};
    // A fixed seed makes every round, and so any failure, repeat exactly.
    std::mt19937 random(20261209);
    // sizeof gives the array's 7 bytes, so pick covers indices 0 to 6.
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    const auto random_text = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text.push_back(alphabet[pick(random)]);
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        // Lengths from 0 take in the empty text; needles are kept at 1 to 3 bytes, so the walk
        // never meets an empty needle.
        const std::string text = random_text(std::uniform_int_distribution<int>(0, 24)(random));
        const std::string needle = random_text(std::uniform_int_distribution<int>(1, 3)(random));
        // Rounds alternate, so half of them fold case.
        const bool ignore_case = round % 2 == 1;
        const auto length = static_cast<TextPos>(text.size());
        // Starts run from 0 to length + 2, which covers both clamping edges: below 1, and past
        // length + 1.
        for (TextPos start = 0; start <= length + 2; ++start) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " start " << start);
            ASSERT_EQ(locate(text, needle, start, ignore_case),
                      walk_locate(text, needle, start, ignore_case));
            ASSERT_EQ(locate_last(text, needle, start, ignore_case),
                      walk_locate_last(text, needle, std::min(start, length + 1), ignore_case));
        }
    }
}

// The cutting functions count bytes, not characters, so taking 1 byte from the left of kShang +
// "b" yields the lone lead byte. A count of zero or less gives "", and a count past the end gives
// the whole text. middle_part takes a 1-based start: 0 or past the length gives "", and its count
// stops at the end, so "abcdef" from 5 for 10 gives "ef".
TEST(CuttingOperations, CountRawBytes) {
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    };
    // The calls run while the array is built, so the loop below only compares their stored
    // results.
    const Case cases[] = {
        {"left_part", left_part("abcdef", 2), "ab"},
        {"left_part count zero", left_part("abc", 0), ""},
        {"left_part negative count", left_part("abc", -1), ""},
        {"left_part whole text", left_part("abc", 3), "abc"},
        {"left_part beyond the end", left_part("abc", 9), "abc"},
        {"left_part cuts a character", left_part(std::string(kShang) + "b", 1), "\x81"},
        {"right_part", right_part("abcdef", 2), "ef"},
        {"right_part negative count", right_part("abc", -3), ""},
        {"right_part beyond the end", right_part("abc", 9), "abc"},
        {"middle_part", middle_part("abcdef", 2, 3), "bcd"},
        {"middle_part start zero", middle_part("abc", 0, 2), ""},
        {"middle_part start past the end", middle_part("abc", 4, 1), ""},
        {"middle_part start at the last byte", middle_part("abc", 3, 1), "c"},
        {"middle_part count zero", middle_part("abc", 1, 0), ""},
        {"middle_part count past the end", middle_part("abcdef", 5, 10), "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// substitute takes a 1-based start and an optional count, where nullopt means every occurrence.
// Matches never overlap, and scanning resumes after each replaced occurrence in the original text,
// so "aaa" with "aa" replaced by "b" gives "ba", and the inserted text is never searched again
// ("abab" becomes "abababab"). An empty find, or a start past the last byte, leaves the text as it
// was.
TEST(Substitute, ReplacesAsTheArgumentsSay) {
    struct Case {
        const char* name;
        std::string text;
        std::string find;
        std::string replacement;
        TextPos start;
        std::optional<TextPos> count;
        bool case_sensitive;
        std::string expected;
    };
    const Case cases[] = {
        {"every occurrence", "a.b.c", ".", "-", 1, std::nullopt, true, "a-b-c"},
        {"from a start", "a.b.c", ".", "-", 3, std::nullopt, true, "a.b-c"},
        {"start zero is the beginning", "a.b.c", ".", "-", 0, std::nullopt, true, "a-b-c"},
        {"at most count", "a.b.c", ".", "-", 1, 1, true, "a-b.c"},
        {"count zero replaces none", "a.b.c", ".", "-", 1, 0, true, "a.b.c"},
        {"count above the occurrences", "a.b.c", ".", "-", 1, 5, true, "a-b-c"},
        {"start on the last byte", "abc", "c", "X", 3, std::nullopt, true, "abX"},
        {"start past the last byte", "abc", "c", "X", 4, std::nullopt, true, "abc"},
        {"empty find", "abc", "", "X", 1, std::nullopt, true, "abc"},
        {"empty text", "", "a", "X", 1, std::nullopt, true, ""},
        {"empty replacement deletes", "a-b-c", "-", "", 1, std::nullopt, true, "abc"},
        {"case folded", "View/view/VIEW", "view", "x", 1, std::nullopt, false, "x/x/x"},
        {"case kept", "View/view/VIEW", "view", "x", 1, std::nullopt, true, "View/x/VIEW"},
        {"no overlapping replacements", "aaaa", "aa", "a", 1, std::nullopt, true, "aa"},
        {"odd run leaves the tail", "aaa", "aa", "b", 1, std::nullopt, true, "ba"},
        {"replacement not scanned again", "abab", "ab", "abab", 1, std::nullopt, true,
         "abababab"},
        {"find longer than the text", "ab", "abc", "x", 1, std::nullopt, true, "ab"},
        {"second byte of a character untouched", std::string(kShang) + "A", "A", "B", 1,
         std::nullopt, true, std::string(kShang) + "B"},
        {"lone lead byte at the end kept", "ab\x81", "b", "x", 1, std::nullopt, true, "ax\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(substitute(c.text, c.find, c.replacement, c.start, c.count, c.case_sensitive),
                  c.expected);
    }
}

TEST(Substitute, IgnoresCaseAndReplacesAllWhenOptionsAreLeftOut) {
    // Left to its defaults, the comparison ignores case, so "L" matches both lowercase l's.
    EXPECT_EQ(substitute("Hello", "L", "x"), "Hexxo");
    // Leaving out the replacement deletes each match.
    EXPECT_EQ(substitute("Hello", "l"), "Heo");
}

TEST(Substitute, HandlesALargeTextWithManyOccurrences) {
    // A quadratic rebuild of the text would make this crawl.
    std::string text;
    // 200000 copies of "ab," make 600000 bytes with 200000 commas.
    for (int i = 0; i < 200000; ++i) text += "ab,";
    const std::string result = substitute(text, ",", ";;", 1, std::nullopt, true);
    // Each one-byte comma becomes two bytes, so the result is exactly 200000 bytes longer.
    ASSERT_EQ(result.size(), text.size() + 200000);
    EXPECT_EQ(result.substr(0, 10), "ab;;ab;;ab");
    EXPECT_EQ(result.find(','), std::string::npos);
}

// A separator at the start or twice in a row yields an empty piece, but a trailing separator adds
// none, so "," alone gives one empty piece. Empty text gives no pieces, while an empty separator
// gives the whole text as a single piece. In the last case the A inside kShang is a second byte,
// so only the standalone A splits.
TEST(SplitBy, ProducesThePiecesBetweenSeparators) {
    using Pieces = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        Pieces expected;
    };
    const Case cases[] = {
        {"plain", "a,b,c", ",", {"a", "b", "c"}},
        {"two separators in a row", "a,,b", ",", {"a", "", "b"}},
        {"separator first", ",a", ",", {"", "a"}},
        {"separator last adds no empty piece", "a,", ",", {"a"}},
        {"separator alone", ",", ",", {""}},
        {"empty text", "", ",", {}},
        {"empty separator", "abc", "", {"abc"}},
        {"no separator", "abc", ",", {"abc"}},
        {"longer separator", "a\r\nb\r\n", "\r\n", {"a", "b"}},
        {"second byte of a character is no separator",
         "x" + std::string(kShang) + "yAz",
         "A",
         {"x" + std::string(kShang) + "y", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_by(c.text, c.separator), c.expected);
    }
}

// Only the ASCII space and the full-width pair A1 A1 are trimmed, from both ends; tabs, CR and LF
// stop the trim, so "abc \r\n" comes back unchanged. The pair counts only as a whole character: in
// " \xB0\xA1\xA1\xB0" the A1 A1 spans two characters, so only the leading space goes. Likewise 81
// 20 is one character, and its 0x20 is no trailing space.
TEST(TrimBlanks, RemovesSpacesAndFullWidthSpacesOnly) {
    const std::string wide(kWideSpace);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ascii spaces", "  abc  ", "abc"},
        {"full-width spaces at both ends", wide + " abc" + wide + wide, "abc"},
        {"inner blanks stay", " a b" + wide + "c ", "a b" + wide + "c"},
        {"trailing CR LF and the space before it stay", "abc \r\n", "abc \r\n"},
        {"full-width space before CR LF stays", wide + "abc" + wide + "\r\n", "abc" + wide + "\r\n"},
        {"tabs stay", "\tabc\t", "\tabc\t"},
        {"only blanks", " " + wide + " ", ""},
        {"empty", "", ""},
        {"A1 A1 across two characters is no blank", " \xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},
        {"a character ending in 0x20 is kept whole", "a\x81\x20", "a\x81\x20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_blanks(c.text), c.expected);
    }
}

TEST(TrimBlanks, TrimsTheProgramsOwnFullWidthSpace) {
    // Both sides go through cp936, so the full-width spaces are checked in the byte form that
    // conversion produces rather than as hand-written bytes.
    EXPECT_EQ(trim_blanks(cp936("　标题　")), cp936("标题"));
}

TEST(UpperAscii, RaisesOnlyOneByteLetters) {
    // Only a to z are raised; digits, '_', '-' and braces stay as they are.
    EXPECT_EQ(upper_ascii("abc-XYZ_09{}"), "ABC-XYZ_09{}");
    // 81 61: a two-byte character whose second byte is the letter a.
    EXPECT_EQ(upper_ascii("\x81\x61" "a"), "\x81\x61" "A");
    EXPECT_EQ(upper_ascii(""), "");
}

// An empty prefix matches any text, even empty text; a prefix longer than the text never matches,
// and case is not folded.
TEST(BeginsWith, ComparesBytesExactly) {
    struct Case {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "", true},   {"", "", true},     {"abc", "ab", true}, {"abc", "abc", true},
        {"ab", "abc", false}, {"abc", "Ab", false}, {"abc", "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.prefix);
        EXPECT_EQ(begins_with(c.text, c.prefix), c.expected);
    }
}

// fold_case gives the form in which equals_ignoring_case compares.
TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
    using Pair = std::pair<std::string, std::string>;
    // The last pair differs only in an ASCII letter after a two-byte character, so folding must
    // carry on past that character.
    const Pair equal[] = {
        {"Content-Length", "content-length"},
        {"LOCALHOST", "localhost"},
        {"", ""},
        {"\xC1\xA1x", "\xC1\xA1X"},
    };
    // "ETag" against "ETa" makes sure a difference in length is never ignored.
    const Pair unequal[] = {
        {"ETag", "ETa"},
        {"a", "b"},
        // '[' and '{' lie 32 apart like 'A' and 'a', but are no letters.
        {"[", "{"},
        {"@", "`"},
        // Two-byte characters compare as they are: 0xC1 is no 'A'.
        {"\xC1\xA1", "\xE1\xA1"},
    };
    // Each pair is tried both ways, which catches a comparison that depends on argument order, and
    // fold_case must agree with it.
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(equals_ignoring_case(a, b)) << a << " / " << b;
        EXPECT_TRUE(equals_ignoring_case(b, a)) << b << " / " << a;
        EXPECT_EQ(fold_case(a), fold_case(b));
    }
    for (const auto& [a, b] : unequal) {
        EXPECT_FALSE(equals_ignoring_case(a, b)) << a << " / " << b;
        EXPECT_FALSE(equals_ignoring_case(b, a)) << b << " / " << a;
        EXPECT_NE(fold_case(a), fold_case(b));
    }
    // Digits, dots and colons pass through fold_case untouched.
    EXPECT_EQ(fold_case("Example.ORG:443"), "example.org:443");
}

// A count of zero or less, or empty text, gives an empty result.
TEST(RepeatN, JoinsCountCopies) {
    EXPECT_EQ(repeat_n("0", 3), "000");
    EXPECT_EQ(repeat_n("ab", 2), "abab");
    EXPECT_EQ(repeat_n("x", 0), "");
    EXPECT_EQ(repeat_n("x", -2), "");
    EXPECT_EQ(repeat_n("", 5), "");
}

}  // namespace
}  // namespace brindlecast
