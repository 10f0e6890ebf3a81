#include "cli/terminal_log_sink.h"

#include <gtest/gtest.h>

#include "text/cp936.h"
#include "written_file.h"

namespace brindlecast {
namespace {

using testing::FileHandle;
using testing::written;

// The lines of a short run: two progress lines, a title that holds the
// progress text, another progress line.
void write_sample(TerminalLogSink& sink) {
    sink.write_line(cp936("12/9 14:05:09: 已下载:50%\r\n"));
    sink.write_line(cp936("12/9 14:05:09: 已下载:100%\r\n"));
    sink.write_line(cp936("12/9 14:05:09: 标题获取成功:注意: 已下载:完\r\n"));
    sink.write_line(cp936("12/9 14:05:09: 已下载:1%\r\n"));
}

TEST(TerminalLogSink, EachDisplayShowsProgressLinesItsOwnWay) {
    struct Case {
        ProgressDisplay display;
        const char* expected;
    };
    const Case cases[] = {
        // On a terminal only progress lines are drawn over in place; the
        // clock stands still, so the second waits for the line's end.
        {ProgressDisplay::status_line,
         "\r\033[K\033[?7l12/9 14:05:09: 已下载:50%\033[?7h"
         "\r\033[K\033[?7l12/9 14:05:09: 已下载:100%\033[?7h\n"
         "12/9 14:05:09: 标题获取成功:注意: 已下载:完\n"
         "\r\033[K\033[?7l12/9 14:05:09: 已下载:1%\033[?7h\n"},
        {ProgressDisplay::every_line,
         "12/9 14:05:09: 已下载:50%\n"
         "12/9 14:05:09: 已下载:100%\n"
         "12/9 14:05:09: 标题获取成功:注意: 已下载:完\n"
         "12/9 14:05:09: 已下载:1%\n"},
        {ProgressDisplay::hidden, "12/9 14:05:09: 标题获取成功:注意: 已下载:完\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.display));
        const FileHandle file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        {
            TerminalLogSink sink(file.get(), c.display, [] { return std::int64_t{0}; });
            write_sample(sink);
        }
        EXPECT_EQ(written(file.get()), c.expected);
    }
}

TEST(TerminalLogSink, EveryProgressLineShowsAsTheLogShowsAnyLine) {
    // The plain ones take a short way; the others must come out the same.
    const std::string lines[] = {
        cp936("12/9 14:05:09: 已下载:53.74%\r\n"),
        cp936("12/9 14:05:09: 已下载:1.5 MB\r\n"),
        cp936("12/9 14:05:09: 已下载:\x1b[2J%\r\n"),
        cp936("12/9 14:05:09: 已下载:5\r\n0%\r\n"),
        cp936("12/9 14:05:09: 已下载:五%\r\n"),
        cp936("12/9 14:05:09: 已下载:7%"),
        cp936("12/9 14:05:09: 已下载:\r\n"),
        cp936("\x1b" "12/9: 已下载:9%\r\n"),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(cp936_to_utf8(line));
        const FileHandle file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        {
            TerminalLogSink sink(file.get(), ProgressDisplay::every_line, [] { return std::int64_t{0}; });
            sink.write_line(line);
        }
        EXPECT_EQ(written(file.get()), ShownLogLines().shown(line));
    }
}

TEST(TerminalLogSink, TheStatusLineShowsTheNumbersBehindTheProgressLine) {
    for (const ProgressDisplay display : {ProgressDisplay::status_line, ProgressDisplay::every_line}) {
        SCOPED_TRACE(static_cast<int>(display));
        const FileHandle file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        {
            TerminalLogSink sink(file.get(), display);
            sink.take_progress({40960, 20480, 500, 20480});
            sink.write_line(cp936("12/9 14:05:09: 已下载:50%\r\n"));
        }
        const std::string status = "已下载:50%  20.0 KiB / 40.0 KiB  40.0 KiB/s  0:01 left";
        // Only the terminal's line has room for them; a file keeps the log as it is.
        EXPECT_EQ(written(file.get()).find(status) != std::string::npos,
                  display == ProgressDisplay::status_line);
    }
}

TEST(TerminalLogSink, WritesEveryLineWithLineFeedsAndNoControlsFromServers) {
    const FileHandle file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    {
        TerminalLogSink sink(file.get(), ProgressDisplay::every_line);
        sink.keep_line_breaks_in(cp936("链接非法,请检查链接正确性.\r\n示例: http://h/cases?id=x"));
        sink.write_line(cp936("12/9 14:05:09: 链接非法,请检查链接正确性.\r\n示例: http://h/cases?id=x\r\n"));
        sink.write_line(cp936("12/9 14:05:09: 标题获取成功:\x1b]0;title\x07\r\n"));
        // A line break from a server forges no line of the log's.
        sink.write_line(cp936("12/9 14:05:09: 作者获取成功:王五\r\n12/9 14:05:09: 视频下载成功\r\n"));
        sink.write_line(cp936("12/9 14:05:09: 链接非法,请检查链接正确性.\r\n示例: http://evil/x\r\n"));
    }
    EXPECT_EQ(written(file.get()),
              "12/9 14:05:09: 链接非法,请检查链接正确性.\n示例: http://h/cases?id=x\n"
              "12/9 14:05:09: 标题获取成功:?]0;title?\n"
              "12/9 14:05:09: 作者获取成功:王五??12/9 14:05:09: 视频下载成功\n"
              "12/9 14:05:09: 链接非法,请检查链接正确性.??示例: http://evil/x\n");
}

}  // namespace
}  // namespace brindlecast
