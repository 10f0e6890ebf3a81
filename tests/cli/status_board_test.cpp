#include "cli/status_board.h"

#include <gtest/gtest.h>

#include "cli/columns.h"
#include "screen_emulator.h"
#include "text/cp936.h"
#include "written_file.h"

namespace brindlecast {
namespace {

using testing::FileHandle;
using testing::ScreenEmulator;
using testing::written;

std::string line(const std::string& message) { return cp936("12/9 14:05:09: " + message + "\r\n"); }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A board on a file, with a clock and a terminal size the test sets.
class Board {
public:
    explicit Board(StatusBoard::Size size = {200, 50})
        : out_(std::tmpfile()), err_(std::tmpfile()), size_(size),
          board_(out_.get(), err_.get(), [this] { return now_ms; }, [this] { return size_; }) {}

    StatusBoard& operator*() { return board_; }
    StatusBoard* operator->() { return &board_; }
    std::string out() { return written(out_.get()); }
    std::string err() { return written(err_.get()); }
    // What the terminal shows of standard output.
    std::vector<std::string> screen() {
        ScreenEmulator emulator;
        emulator.feed(out());
        EXPECT_TRUE(emulator.unknown().empty());
        return emulator.lines();
    }
    // How many times the rows were put on the screen.
    std::size_t draws() { return count_of(out(), "\033[?7l"); }

    std::int64_t now_ms = 0;

private:
    FileHandle out_;
    FileHandle err_;
    StatusBoard::Size size_;
    StatusBoard board_;
};

TEST(StatusBoard, ShowsARowPerRunningEntryBelowTheLogsAndLeavesOnlyTheLogs) {
    Board board;
    board->entry_started(0, "e0");
    board.now_ms = 100;
    board->entry_started(1, "e1");
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"e0", "e1"}));

    board.now_ms = 200;
    board->write_line(line("第一行"));
    board->entry_downloading(1, cp936("/out/视频.mp4"));
    board.now_ms = 300;
    board->take_progress(1, false, {4 << 20, 1 << 20, 1000, 1 << 20});
    // The download's own lines never show: the row tells how it goes.
    board->write_line(line("已下载:25%"));
    EXPECT_EQ(board.screen(), (std::vector<std::string>{
                                  "12/9 14:05:09: 第一行",
                                  "e0",
                                  "e1  视频.mp4  1.0 MiB / 4.0 MiB  1.0 MiB/s  0:03 left",
                              }));

    board.now_ms = 400;
    board->entry_finished(0);
    board->notify(cp936("读文件出错!"), cp936("信息："), cp936("/out/x.mp4"));
    board->write_line(line("第二行"));
    EXPECT_EQ(board.err(), "信息：读文件出错! (/out/x.mp4)\n");
    EXPECT_EQ(board.screen(), (std::vector<std::string>{
                                  "12/9 14:05:09: 第一行",
                                  "12/9 14:05:09: 第二行",
                                  "e1  视频.mp4  1.0 MiB / 4.0 MiB  1.0 MiB/s  0:03 left",
                              }));
    board->finish();
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"12/9 14:05:09: 第一行", "12/9 14:05:09: 第二行"}));
}

TEST(StatusBoard, DrawsANewStateAtMostTenTimesASecond) {
    // Received grows by a KiB a millisecond, so every state reads differently.
    const auto at = [](std::int64_t ms) { return TransferProgress{64 << 20, ms << 10, ms + 1, ms << 10}; };
    Board board;
    board->entry_started(0, "e0");
    board->entry_started(1, "e1");
    EXPECT_EQ(board.draws(), 1u);  // the second row waits for the next draw
    for (board.now_ms = 0; board.now_ms < 100; board.now_ms += 5) {
        board->take_progress(0, true, at(board.now_ms));
    }
    EXPECT_EQ(board.draws(), 1u);
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"e0"}));
    board.now_ms = 100;
    board->take_progress(0, true, at(100));
    EXPECT_EQ(board.draws(), 2u);
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"e0  " + format_status(at(100)), "e1"}));

    // A log line puts the rows back below it as they were drawn...
    board.now_ms = 150;
    board->take_progress(0, true, at(150));
    board->write_line(line("日志"));
    EXPECT_EQ(board.draws(), 3u);
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"12/9 14:05:09: 日志", "e0  " + format_status(at(100)), "e1"}));
    // ...or as they are now, once a new state is due.
    board.now_ms = 200;
    board->write_line(line("日志"));
    EXPECT_EQ(board.draws(), 4u);
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"12/9 14:05:09: 日志", "12/9 14:05:09: 日志",
                                                        "e0  " + format_status(at(150)), "e1"}));
    // A finished entry's row goes with the next draw.
    board->entry_finished(0);
    EXPECT_EQ(board.draws(), 4u);
    board.now_ms = 300;
    board->entry_finished(1);
    EXPECT_EQ(board.screen(), (std::vector<std::string>{"12/9 14:05:09: 日志", "12/9 14:05:09: 日志"}));
}

TEST(StatusBoard, RowsFitTheTerminal) {
    // Five running entries on a terminal of five rows: four rows at most,
    // the last of them counting those left out.
    Board short_board({200, 5});
    for (std::size_t entry = 0; entry < 5; ++entry) {
        short_board.now_ms += 100;
        short_board->entry_started(entry, "e" + std::to_string(entry));
    }
    EXPECT_EQ(short_board.screen(), (std::vector<std::string>{"e0", "e1", "e2", "... 2 more running"}));

    // On 60 columns a long file name, then a long identifier, give way to the numbers.
    Board narrow({60, 50});
    const std::string id = "ff808081769a6f150176a809d8d4049d";
    narrow->entry_started(0, id);
    narrow->entry_downloading(0, cp936("/out/案例研究：城市更新的一个很长很长的标题.pdf"));
    narrow.now_ms = 100;
    narrow->take_progress(0, true, {4 << 20, 1 << 20, 1000, 1 << 20});
    const std::vector<std::string> screen = narrow.screen();
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_LE(display_columns(screen[0]), 60) << screen[0];
    EXPECT_NE(screen[0].find("1.0 MiB / 4.0 MiB  1.0 MiB/s  0:03 left"), std::string::npos) << screen[0];
    EXPECT_NE(screen[0].find("…"), std::string::npos) << screen[0];
    EXPECT_NE(screen[0].find(".pdf"), std::string::npos) << screen[0];
}

TEST(DisplayColumns, WideCharactersTakeTwoAndShorteningKeepsBothEnds) {
    struct Case {
        std::string text;
        int columns;
        int room;
        std::string shortened;
    };
    const Case cases[] = {
        {"abcdefghij", 10, 10, "abcdefghij"},
        {"abcdefghij", 10, 5, "ab…ij"},
        {"abcdefghij", 10, 6, "ab…hij"},
        {"案例研究城市更新.pdf", 20, 10, "案例….pdf"},
        {"ＡＢ", 4, 3, "Ａ…"},  // full-width letters are wide too
        {"abc", 3, 0, ""},
        {"é", 1, 1, "é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_columns(c.text), c.columns);
        EXPECT_EQ(shortened_to(c.text, c.room), c.shortened);
        EXPECT_LE(display_columns(shortened_to(c.text, c.room)), c.room);
    }
}

}  // namespace
}  // namespace brindlecast
