/*
 * Checks the batch helpers: how a list file becomes addresses, how a read failure or a stop is
 * reported, how each entry's one-line summary and completeness are worked out, and which exit
 * status a batch or a single address gets. The cases are tables walked in loops, with SCOPED_TRACE
 * naming the failing case. The helpers ran() and report() build finished entries without any
 * fetching, so summary and status code can be checked on outcomes of every kind.
 */
#include "cli/batch.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "demo_catalogue.h"
#include "library_fixture.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;

// Only lines whose first non-blank character is '#' are comments, so "b#not a comment" is kept
// whole; surrounding spaces, tabs and a CR before LF are trimmed.
TEST(BatchAddresses, SkipsBlankAndCommentLinesAndTrimsTheRest) {
    struct Case {
        const char* text;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"# list\n\n   \n\ta \n  # indented comment\nb#not a comment\n", {"a", "b#not a comment"}},
        {"\xEF\xBB\xBFhttp://h/cases?id=1\n", {"http://h/cases?id=1"}},
        {"\n\n#only comments\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(batch_addresses(c.text), c.addresses);
    }
}

TEST(ReadBatchFile, ReadsAFileAndRefusesWhatCannotBeRead) {
    // The process id in the folder name keeps parallel runs of the suite from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("brindlecast-batch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "list.txt") << "# two\nhttp://h/cases?id=1\n\nhttp://h/cases?id=2\n";

    // A default stop token has no stop requested, so the file is read in full.
    const BatchFile file = read_batch_file((folder / "list.txt").string(), {});
    EXPECT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.addresses, (std::vector<std::string>{"http://h/cases?id=1", "http://h/cases?id=2"}));

    struct Case {
        fs::path path;
        const char* error;
    };
    // The error is "cannot read batch file ", then the path, then the system's reason; a directory
    // is refused, not read as empty.
    const Case cases[] = {
        {folder / "missing.txt", ": No such file or directory"},
        {folder, ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const BatchFile refused = read_batch_file(c.path.string(), {});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, "cannot read batch file " + c.path.string() + c.error);
    }

    // A stop ends the reading without an error of its own.
    std::stop_source stop;
    // The stop is requested before the call, so reading ends at once: not ok, yet with an empty
    // error, which is how a caller tells a stop from a failure.
    stop.request_stop();
    const BatchFile stopped = read_batch_file((folder / "list.txt").string(), stop.get_token());
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.error, "");
    fs::remove_all(folder);
}

// An entry that ran with the given outcome.
BatchEntry ran(const std::string& address, GoOutcome::Kind kind, RunReport report) {
    // Marks the entry as run; a default BatchEntry counts as not started.
    BatchEntry entry;
    entry.address = address;
    entry.ran = true;
    entry.outcome.kind = kind;
    entry.outcome.report = std::move(report);
    return entry;
}

// Builds a report whose saved names sit under "/out/", so the summary is expected to show only the
// part after the last slash.
RunReport report(bool parsed, bool document, int wanted, std::vector<std::string> saved,
                 std::vector<std::string> failed_videos = {}) {
    RunReport r;
    r.details_parsed = parsed;
    r.document_saved = document;
    r.videos_wanted = wanted;
    // Videos saved are derived, not given: wanted 2 with one failed key gives 1.
    r.videos_saved = wanted - static_cast<int>(failed_videos.size());
    for (const std::string& name : saved) r.saved_paths.push_back(cp936("/out/") + cp936(name));
    for (const std::string& key : failed_videos) r.videos_failed.push_back(cp936(key));
    return r;
}

// The summary names an entry by its id= value, e.g. "e1" from "...?id=e1"; with no such value (the
// "ID=x" case) the whole address stands in. A parsed entry without its document lists "PDF" as
// failed, an unparsed one lists "details".
TEST(SummaryLine, NamesTheEntryWhatWasSavedAndWhatFailed) {
    using Kind = GoOutcome::Kind;
    BatchEntry not_started;
    not_started.address = "http://h/cases?id=e6";
    BatchEntry duplicate;
    duplicate.address = "http://other/cases?id=e1";
    // duplicate_of is a zero-based index, printed one-based: 0 becomes "entry 1".
    duplicate.duplicate_of = 0;
    struct Case {
        BatchEntry entry;
        const char* line;
        bool complete;
    };
    const Case cases[] = {
        {ran("http://h/cases?id=e1", Kind::succeeded,
             report(true, true, 2, {"案例研究：城市更新.pdf", "a.mp4", "b.mp4"})),
         "e1: complete: 案例研究：城市更新.pdf, a.mp4, b.mp4\n", true},
        {ran("http://h/cases?id=e2", Kind::succeeded, report(true, true, 0, {"只有文件.pdf"})),
         "e2: complete: 只有文件.pdf\n", true},
        {ran("http://h/cases?id=e3", Kind::succeeded,
             report(true, true, 2, {"案例.pdf", "b.mp4"}, {"视频一"})),
         "e3: incomplete: saved 案例.pdf, b.mp4; failed: video 视频一\n", false},
        {ran("http://h/cases?id=e4", Kind::failed, report(true, false, 1, {}, {"k1"})),
         "e4: incomplete: saved nothing; failed: PDF, video k1\n", false},
        {ran("http://h/cases?id=e5", Kind::failed, report(false, false, 0, {})),
         "e5: incomplete: saved nothing; failed: details\n", false},
        {ran("http://h/cases?id=e7", Kind::stopped, report(true, true, 2, {"案例.pdf"})),
         "e7: stopped: saved 案例.pdf\n", false},
        {not_started, "e6: not started\n", false},
        {duplicate, "e1: duplicate of entry 1, fetched once\n", false},
        {ran("http://h/cases?ID=x", Kind::invalid_address, {}),
         "http://h/cases?ID=x: no identifier in the address\n", false},
        // Whatever came from outside reaches the terminal without its controls.
        {ran("http://h/cases?id=\x1b[2J", Kind::succeeded, report(true, true, 0, {"\x1b]0;x\x07.pdf"})),
         "?[2J: complete: ?]0;x?.pdf\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(summary_line(c.entry), c.line);
        // Only a succeeded outcome with nothing failed counts as complete; e3 succeeded yet is
        // incomplete because a video failed.
        EXPECT_EQ(entry_complete(c.entry.outcome), c.complete);
    }
}

// A batch exits 0 only when every entry is complete, a duplicate counting as the entry it repeats,
// and an empty batch exits 0; a single address exits 0, 1 or 2 for complete, incomplete or
// invalid.
TEST(ExitStatus, ABatchFailsOnAnyEntryASingleAddressKeepsItsOwnCodes) {
    using Kind = GoOutcome::Kind;
    const BatchEntry complete = ran("a", Kind::succeeded, report(true, true, 1, {"a.pdf", "v.mp4"}));
    const BatchEntry incomplete = ran("b", Kind::succeeded, report(true, true, 1, {"a.pdf"}, {"v"}));
    const BatchEntry invalid = ran("c", Kind::invalid_address, {});
    BatchEntry not_started;
    not_started.address = "d";
    BatchEntry repeat;
    repeat.address = "e";
    repeat.duplicate_of = 0;
    struct Case {
        std::vector<BatchEntry> entries;
        int status;
    };
    const Case cases[] = {
        {{complete, complete}, 0},
        {{complete, repeat}, 0},     // a duplicate answers as the entry it repeats
        {{incomplete, repeat}, 1},
        {{complete, incomplete}, 1},
        {{invalid, complete}, 1},
        {{complete, not_started}, 1},
        {{}, 0},
    };
    // The trace gives the index, since a vector of entries has no printable form for the trace.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch_exit_status(cases[i].entries), cases[i].status);
    }
    EXPECT_EQ(single_exit_status(complete.outcome), 0);
    EXPECT_EQ(single_exit_status(incomplete.outcome), 1);
    EXPECT_EQ(single_exit_status(invalid.outcome), 2);
}

}  // namespace
}  // namespace brindlecast
