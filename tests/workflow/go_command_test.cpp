/*
 * Checks the go command from the address it is given to the outcome it returns. Cases are looked
 * up in the demo catalogue through a library fixture, which records every log line and request.
 * The tests check three things: how the case identifier is cut from an address, what an address
 * without one logs, and which outcome kind and result path a failed run and a succeeded run give.
 */
#include "workflow/go_command.h"

#include <gtest/gtest.h>

#include "demo_catalogue.h"
#include "library_fixture.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

// The match is case-sensitive and takes the last "id=" even inside another key. In "?id=abc&uid=7"
// the last marker is the one inside "uid=", so the result is "7". Nothing after the marker is
// trimmed, so "&from=x" and a trailing space stay in the identifier.
TEST(ExtractCaseId, KeepsWhatFollowsTheLastExactIdMarker) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"http://lib.example/cases?id=ff808081769a6f150176a809d8d4049d",
         "ff808081769a6f150176a809d8d4049d"},
        {"http://lib.example/cases?uid=7&id=abc", "abc"},
        {"http://lib.example/cases?id=abc&uid=7", "7"},
        {"http://lib.example/cases?id=abc&from=x", "abc&from=x"},
        {"http://lib.example/cases?id=abc ", "abc "},
        {"http://lib.example/cases?ID=abc", ""},
        {"http://lib.example/cases?id=", ""},
        {"http://lib.example/cases", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(extract_case_id(c.address), c.expected);
    }
}

// Each address fails: one has an upper-case "ID=", one has nothing after "id=", and one is empty.
// Each gives exactly the one log line, and the library receives no request at all.
TEST(RunGoCommand, AnAddressWithoutIdentifierLogsTheExpectedFormAndQueriesNothing) {
    testing::LibraryFixture fixture(demo::demo_catalogue());
    const std::string host = fixture.resource_host();
    // One log line whose message carries its own CR LF, so the box shows two.
    const std::string line = cp936("12/9 14:05:09: 链接非法,请检查链接正确性.\r\n示例: http://" + host +
                                   "/cases?id=ff808081769a6f150176a809d8d4049d\r\n");
    for (const std::string& address :
         {"http://" + host + "/cases?ID=" + demo::kCaseFull, "http://" + host + "/cases?id=",
          std::string()}) {
        SCOPED_TRACE(address);
        fixture.log.lines.clear();
        // The log is cleared before each run, so the comparison below sees only this run's lines.
        const GoOutcome outcome = run_go_command(address, fixture.environment());
        EXPECT_EQ(outcome.kind, GoOutcome::Kind::invalid_address);
        EXPECT_EQ(outcome.result, "");
        EXPECT_EQ(fixture.log.lines, std::vector<std::string>{line});
    }
    EXPECT_TRUE(fixture.library().requests().all().empty());
}

// Each case stops at a different step, but none saves a file, so the outcome is failed with an
// empty result.
TEST(RunGoCommand, ARunThatSavedNothingIsAnsweredWithTheFailureLineAfterTheWorkflowLines) {
    testing::LibraryFixture fixture(demo::demo_catalogue());
    const std::string origin = "http://" + fixture.resource_host();
    const struct Case {
        const char* case_id;
        const char* last_workflow_line;
    } cases[] = {
        {demo::kCaseDetailEmpty, "Json解析失败,请重试!"},
        // An answer that does not parse gives nothing to save either.
        {demo::kCaseDetailNotJson, "Json解析失败,请重试!"},
        // Downloads that failed: nothing saved, however far the run got.
        {demo::kCasePdfNotFound, "预览地址获取失败,请重试!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.case_id);
        fixture.log.lines.clear();
        const GoOutcome outcome = run_go_command(origin + "/cases?id=" + c.case_id, fixture.environment());
        EXPECT_EQ(outcome.kind, GoOutcome::Kind::failed);
        EXPECT_EQ(outcome.result, "");
        const auto messages = fixture.messages_without_progress();
        ASSERT_GE(messages.size(), 2u);
        // The failure line is the last message, so the workflow's own last line sits just before
        // it.
        EXPECT_EQ(messages[messages.size() - 2], c.last_workflow_line);
        EXPECT_EQ(fixture.log.lines.back(), cp936("12/9 14:05:09: 获取失败\r\n"));
    }
}

// The case kCaseNoPreview has no preview and a single video, so the only file saved is
// city-renewal-1.mp4.
TEST(RunGoCommand, TheResultIsThePathOfTheLastFileSaved) {
    testing::LibraryFixture fixture(demo::demo_catalogue());
    const GoOutcome outcome = run_go_command(
        "http://" + fixture.resource_host() + "/cases?id=" + demo::kCaseNoPreview, fixture.environment());
    EXPECT_EQ(outcome.kind, GoOutcome::Kind::succeeded);
    // The path is compared in code page 936, the encoding the outcome's result is given in.
    EXPECT_EQ(outcome.result, utf8_to_cp936((fixture.run_directory() / "city-renewal-1.mp4").string()));
    EXPECT_NE(fixture.messages_without_progress().back(), "获取失败");
}

}  // namespace
}  // namespace brindlecast
