/*
 * Checks how text is made fit to show on a terminal: shown_text and shown_lines on UTF-8 cases,
 * and ShownLogLines on code page 936 log lines, where only a named message may keep its inner line
 * break.
 */
#include "text/shown_text.h"

#include <gtest/gtest.h>

namespace brindlecast {
namespace {

TEST(ShownText, ReplacesEveryControlCharacterAndKeepsOnlyTheEndingLineBreak) {
    struct Case {
        const char* why;
        std::string utf8;
        std::string text;   // shown_text
        std::string lines;  // shown_lines
    };
    // Both turn every control into '?' but keep a final CR LF as LF; in these cases they differ
    // only at an inner CR LF, which shown_lines keeps as LF and shown_text marks as two '?'.
    const Case cases[] = {
        {"plain text stays", "标题 title", "标题 title", "标题 title"},
        {"the ending CR LF becomes LF", "a\r\n", "a\n", "a\n"},
        {"an inner CR LF", "a\r\nb\r\n", "a??b\n", "a\nb\n"},
        {"a bare CR or LF", "a\rb\nc", "a?b?c", "a?b?c"},
        {"a LF CR pair is no line end", "a\n\rb", "a??b", "a??b"},
        {"ESC, BEL, TAB, DEL", "\x1b[2J\x07\t\x7f", "?[2J???", "?[2J???"},
        {"C1 controls", "a\xc2\x9b" "b\xc2\x80\xc2\x9f", "a?b??", "a?b??"},
        {"U+00A0 and beyond are no controls", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        {"a lone C2 at the end", "a\xc2", "a\xc2", "a\xc2"},
        {"a CR alone at the end", "a\r", "a?", "a?"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shown_text(c.utf8), c.text);
        EXPECT_EQ(shown_lines(c.utf8), c.lines);
    }
}

TEST(ShownLogLines, BreaksLinesOnlyAtTheLogsOwnLineEnds) {
    ShownLogLines shown;
    const std::string own = cp936("链接非法,请检查链接正确性.\r\n示例: http://h/cases?id=x");
    shown.keep_line_breaks_in(own);
    struct Case {
        const char* why;
        std::string line;  // code page 936, as the log writes it
        std::string expected;
    };
    // Each input line ends in the log's CR LF, which comes out as a single LF.
    const Case cases[] = {
        {"an ordinary line", cp936("12/9 14:05:09: Json解析成功\r\n"), "12/9 14:05:09: Json解析成功\n"},
        {"the program's own message of two lines", "12/9 14:05:09: " + own + "\r\n",
         "12/9 14:05:09: 链接非法,请检查链接正确性.\n示例: http://h/cases?id=x\n"},
        {"a title that forges a line", cp936("12/9 14:05:09: 标题获取成功:A\r\n12/9 14:05:09: 视频下载成功\r\n"),
         "12/9 14:05:09: 标题获取成功:A??12/9 14:05:09: 视频下载成功\n"},
        {"a title that only looks like the own message",
         cp936("12/9 14:05:09: 链接非法,请检查链接正确性.\r\n示例: http://evil/x\r\n"),
         "12/9 14:05:09: 链接非法,请检查链接正确性.??示例: http://evil/x\n"},
        {"the own message further on in a line", cp936("12/9 14:05:09: 标题获取成功:") + own + "\r\n",
         "12/9 14:05:09: 标题获取成功:链接非法,请检查链接正确性.??示例: http://h/cases?id=x\n"},
        {"a title holding ESC and BEL", cp936("12/9 14:05:09: 标题获取成功:\x1b]0;t\x07\r\n"),
         "12/9 14:05:09: 标题获取成功:?]0;t?\n"},
        {"a line without a stamp", cp936("no stamp\r\nat all\r\n"), "no stamp??at all\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // One ShownLogLines serves every case, so naming own once holds for them all.
        EXPECT_EQ(shown.shown(c.line), c.expected);
    }
    // Without the message named, its line break is a server's like any other.
    EXPECT_EQ(ShownLogLines().shown("12/9 14:05:09: " + own + "\r\n"),
              "12/9 14:05:09: 链接非法,请检查链接正确性.??示例: http://h/cases?id=x\n");
}

}  // namespace
}  // namespace brindlecast
