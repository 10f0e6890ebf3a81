/*
 * Runs fetch_resources end to end against the demo library that LibraryFixture serves, then checks
 * the log messages, the files left in the run directory, the notices shown, the requests the
 * servers received and the path returned. Expect rebuilds each step's log lines from the fixture's
 * hosts, run directory and request stamp, and join chains those groups in the order a run writes
 * them. Each kFailureCases entry pairs a catalogue case with its expected messages, files, notices
 * and last saved file, and one parameterized test runs them all. Separate tests cover host
 * pinning, name sanitizing, percent-encoding, connection reuse, long titles and name claims shared
 * across runs.
 */
#include "workflow/fetch_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "demo_catalogue.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "net/connection_cache.h"
#include "raw_http_server.h"
#include "text/cp936.h"
#include "text/request_stamp.h"
#include "workflow/name_claims.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::LibraryFixture;
using Lines = std::vector<std::string>;

// Rounds up to whole 10240-byte blocks, one progress line per block: 10240 bytes give 1, 10241
// give 2 and 0 gives 0.
std::size_t blocks_of(std::uint64_t size) { return static_cast<std::size_t>((size + 10239) / 10240); }

// Builds the log messages a run should write, with the fixture's hosts.
class Expect {
public:
    // The stamp comes from the fixture's clock, and the detail and file-query lines logged by the
    // run must carry the same one.
    explicit Expect(LibraryFixture& fixture)
        : resource_(fixture.resource_host()),
          preview_(fixture.preview_host()),
          run_(fixture.run_directory().string()),
          stamp_(make_request_stamp(false, fixture.clock)) {}

    // The id and stamp appear exactly as given, not percent-encoded, as the encoding test below
    // relies on.
    Lines detail(const std::string& case_id) const {
        return {"链接获取成功,http://" + resource_ + "/api/open/reslib/content/detail?id=" + case_id +
                "&_=" + stamp_};
    }
    // An empty title or author selects that field's failure line instead of its success line, so
    // cases with a missing field pass "".
    Lines head(const std::string& case_id, const std::string& title, const std::string& author) const {
        Lines lines = detail(case_id);
        lines.push_back("Json解析成功");
        lines.push_back(title.empty() ? "标题获取失败,请重试!" : "标题获取成功:" + title);
        lines.push_back(author.empty() ? "作者获取失败,请重试!" : "作者获取成功:" + author);
        return lines;
    }
    // Gives the three document lines up to the PDF download address, all on the preview host;
    // failure cases keep only the first one or two to model an earlier stop.
    Lines document_until_address(const std::string& name) const {
        return {"预览地址获取成功:https://" + preview_ + "/view/" + name,
                "PDF配置文件地址拼接成功: https://" + preview_ + "/content/" + name + ".json",
                "下载地址获取成功: https://" + preview_ + "/files/" + name + ".pdf"};
    }
    // saved_as is relative to the run directory, and the line joins the two with "/".
    Lines document(const std::string& name, const std::string& saved_as) const {
        Lines lines = document_until_address(name);
        lines.push_back("文件下载成功,文件名为: " + run_ + "/" + saved_as);
        return lines;
    }
    // The key itself is logged as the preview address, followed by the stamped file query on the
    // resource host and the meta.json address.
    Lines video_until_meta(const std::string& key) const {
        return {"预览地址获取成功:" + key,
                "视频配置地址获取成功:http://" + resource_ + "/api/open/file/get?keyList=" + key +
                    "&typeList=mp4&_=" + stamp_,
                "视频解码地址获取成功: http://" + resource_ + "/videos/" + key + "/meta.json"};
    }
    Lines video_until_address(const std::string& key, const std::string& file) const {
        Lines lines = video_until_meta(key);
        lines.push_back("视频下载地址获取成功: http://" + resource_ + "/videos/" + key + "/" + file);
        return lines;
    }
    Lines video(const std::string& key, const std::string& file, const std::string& saved_as) const {
        Lines lines = video_until_address(key, file);
        lines.push_back("视频下载成功,文件名为: " + run_ + "/" + saved_as);
        return lines;
    }
    static Lines no_preview() { return {"预览地址获取失败,请重试!"}; }
    /// The line of each retry of a download that keeps breaking.
    static Lines retries() {
        Lines lines;
        // Numbers the lines from 1/5 to 5/5.
        for (int k = 1; k <= 5; ++k) lines.push_back("下载中断,正在重试(" + std::to_string(k) + "/5)");
        return lines;
    }

    const std::string& run() const { return run_; }

private:
    std::string resource_;
    std::string preview_;
    std::string run_;
    std::string stamp_;
};

// Appends the groups in order and keeps repeated lines, since a run can log the same sequence
// twice.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(FetchResources, FullEntryLogsEveryStepAndSavesThePdfAndBothVideos) {
    LibraryFixture fixture(demo::demo_catalogue());
    const Expect expect(fixture);
    RunReport report;
    const std::string result = fetch_resources(demo::kCaseFull, fixture.environment(), &report);

    const std::string title = "案例研究：城市更新";
    EXPECT_EQ(fixture.messages_without_progress(),
              join({expect.head(demo::kCaseFull, title, "张三"),
                    expect.document("city-renewal", title + ".pdf"),
                    expect.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4"),
                    expect.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")}));

    // Whole lines, byte for byte in code page 936.
    ASSERT_GE(fixture.log.lines.size(), 2u);
    // Raw lines carry the fixture's time prefix and CR LF and are stored as code page 936 bytes,
    // so the expected line is converted the same way.
    EXPECT_EQ(fixture.log.lines[1], cp936("12/9 14:05:09: Json解析成功\r\n"));

    // The files hold exactly what the servers sent.
    const demo::Catalogue& catalogue = fixture.library().catalogue();
    // at() throws on a missing key, so a catalogue without these videos fails the test instead of
    // reading nothing.
    const auto& video1 = catalogue.videos.at("city-renewal-1").video;
    const auto& video2 = catalogue.videos.at("city-renewal-2").video;
    EXPECT_EQ(read_file(fixture.run_directory() / (title + ".pdf")), demo::demo_full_pdf());
    EXPECT_EQ(read_file(fixture.run_directory() / "city-renewal-1.mp4"), video1.all_bytes());
    EXPECT_EQ(read_file(fixture.run_directory() / "city-renewal-2.mp4"), video2.all_bytes());
    // Only the three finished files may remain, with no partial downloads left beside them.
    EXPECT_EQ(names_in(fixture.run_directory()),
              (std::set<std::string>{title + ".pdf", "city-renewal-1.mp4", "city-renewal-2.mp4"}));

    // One progress line per block of each download, the last one at 100%.
    EXPECT_EQ(fixture.progress_line_count(),
              blocks_of(demo::demo_full_pdf().size()) + blocks_of(video1.size()) + blocks_of(video2.size()));
    const Lines lines = fixture.log_lines();
    const auto saved_line = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("文件下载成功") != std::string::npos;
    });
    // Guards the step back to saved_line - 1 below: the saved line must not be the first line.
    ASSERT_NE(saved_line, lines.begin());
    // The PDF's last progress line, just before its saved message, must reach 100%.
    EXPECT_EQ(*(saved_line - 1), std::string(testing::kFixtureStamp) + "已下载:100%\r\n");

    // The result is the full path of the last file saved.
    EXPECT_EQ(result, utf8_to_cp936((fixture.run_directory() / "city-renewal-2.mp4").string()));
    EXPECT_TRUE(report.details_parsed);
    EXPECT_TRUE(report.document_saved);
    EXPECT_EQ(report.videos_wanted, 2);
    EXPECT_EQ(report.videos_saved, 2);
    EXPECT_TRUE(fixture.notifier.notices.empty());
}

// The detail id and the video keys are fixed by the full case; \d{13} stands for the stamp. Every
// other path, on either host, must carry no "&_=" stamp.
TEST(FetchResources, QueriesCarryAFreshThirteenDigitStampAndThePreviewServerNone) {
    LibraryFixture fixture(demo::demo_catalogue());
    fetch_resources(demo::kCaseFull, fixture.environment());
    const std::regex detail(R"(/api/open/reslib/content/detail\?id=ff808081769a6f150176a809d8d4049d&_=\d{13})");
    const std::regex file_query(R"(/api/open/file/get\?keyList=city-renewal-[12]&typeList=mp4&_=\d{13})");
    int details = 0;
    int file_queries = 0;
    for (const demo::ReceivedRequest& request : fixture.library().requests().all()) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.method, "GET");
        if (request.path == "/api/open/reslib/content/detail") {
            EXPECT_TRUE(std::regex_match(request.target, detail));
            ++details;
        } else if (request.path == "/api/open/file/get") {
            EXPECT_TRUE(std::regex_match(request.target, file_query));
            ++file_queries;
        } else {
            EXPECT_EQ(request.target.find("&_="), std::string::npos);
        }
    }
    // One detail request per entry, and one file query for each of its two video keys.
    EXPECT_EQ(details, 1);
    EXPECT_EQ(file_queries, 2);
}

struct FailureCase {
    const char* name;
    const char* case_id;
    // Builds the expected messages (progress left out) from the fixture's hosts.
    Lines (*expected)(const Expect&, const char* case_id);
    std::set<std::string> files;        // what the run directory holds afterwards
    std::vector<std::string> notices;   // message texts shown, in order
    const char* last_saved = nullptr;   // the result names it; none: the result is empty
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The no_preview lines stand for branches that find no preview address. A failure in one branch
// leaves the others running, as in FileQueryNotJson, which still saves the PDF and the second
// video. Only runs that save something name a last_saved file.
const FailureCase kFailureCases[] = {
    {"DetailIsAnErrorPage", demo::kCaseDetailNotJson,
     [](const Expect& e, const char* id) { return join({e.detail(id), {"Json解析失败,请重试!"}}); },
     {}, {}},
    {"DetailIsEmpty", demo::kCaseDetailEmpty,
     [](const Expect& e, const char* id) { return join({e.detail(id), {"Json解析失败,请重试!"}}); },
     {}, {}},
    {"TitleEmptyGivesDotPdf", demo::kCaseNoTitle,
     [](const Expect& e, const char* id) {
         // An empty title leaves the PDF named just ".pdf".
         return join({e.head(id, "", "张三"), e.document("shared-doc", ".pdf"), e.no_preview(), e.no_preview()});
     },
     {".pdf"}, {}, ".pdf"},
    {"AuthorNull", demo::kCaseNoAuthor,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "没有作者的案例", ""), e.document("shared-doc", "没有作者的案例.pdf"),
                      e.no_preview(), e.no_preview()});
     },
     {"没有作者的案例.pdf"}, {}, "没有作者的案例.pdf"},
    {"NoPreviewEndsOnlyTheDocumentBranch", demo::kCaseNoPreview,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "没有预览的案例", "张三"), e.no_preview(),
                      e.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4"), e.no_preview()});
     },
     {"city-renewal-1.mp4"}, {}, "city-renewal-1.mp4"},
    {"ConfigurationNotJson", demo::kCaseConfigNotJson,
     [](const Expect& e, const char* id) {
         Lines document = e.document_until_address("config-not-json");
         // Only the preview-address line of the document steps comes before the configuration
         // failure.
         return join({e.head(id, "配置文件损坏的案例", "张三"), {document[0], "配置文件地址拼接失败,请重试!"},
                      e.no_preview(), e.no_preview()});
     },
     {}, {}},
    {"ConfigurationWithoutSrcUrl", demo::kCaseNoSrcUrl,
     [](const Expect& e, const char* id) {
         Lines document = e.document_until_address("no-src-url");
         // The configuration address was logged, then the download address could not be found.
         return join({e.head(id, "缺少下载地址的案例", "张三"),
                      {document[0], document[1], "下载地址获取失败,请重试!"}, e.no_preview(), e.no_preview()});
     },
     {}, {}},
    {"PdfAnswers404", demo::kCasePdfNotFound,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "文件不存在的案例", "张三"), e.document_until_address("missing-pdf"),
                      e.no_preview(), e.no_preview()});
     },
     {}, {"下载失败,服务器返回状态: 404"}},
    {"PdfCutMidBody", demo::kCasePdfCut,
     [](const Expect& e, const char* id) {
         // A body cut short logs five retries, then a notice, and leaves the .part file and its
         // .meta behind.
         return join({e.head(id, "下载中断的案例", "张三"), e.document_until_address("cut-pdf"),
                      e.retries(), e.no_preview(), e.no_preview()});
     },
     // What arrived stays for the next run.
     {"下载中断的案例.pdf.part", "下载中断的案例.pdf.part.meta"}, {"读文件出错!"}},
    {"FileQueryNotJson", demo::kCaseFileQueryNotJson,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "视频查询出错的案例", "张三"), e.document("shared-doc", "视频查询出错的案例.pdf"),
                      {"预览地址获取成功:bad-file-query", "视频配置地址获取失败,请重试!"},
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频查询出错的案例.pdf", "city-renewal-2.mp4"}, {}, "city-renewal-2.mp4"},
    {"RecordSentAsObject", demo::kCaseRecordObject,
     [](const Expect& e, const char* id) {
         Lines video = e.video_until_meta("record-object");
         return join({e.head(id, "视频记录为对象的案例", "张三"), e.document("shared-doc", "视频记录为对象的案例.pdf"),
                      {video[0], video[1], "视频下载地址获取失败,请重试!"},
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频记录为对象的案例.pdf", "city-renewal-2.mp4"}, {}, "city-renewal-2.mp4"},
    {"FileQueryWithoutData", demo::kCaseNoFileData,
     [](const Expect& e, const char* id) {
         Lines video = e.video_until_meta("no-file-data");
         return join({e.head(id, "视频记录缺失的案例", "张三"), e.document("shared-doc", "视频记录缺失的案例.pdf"),
                      {video[0], video[1], "视频下载地址获取失败,请重试!"},
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频记录缺失的案例.pdf", "city-renewal-2.mp4"}, {}, "city-renewal-2.mp4"},
    {"HttpUrlEmptyStillLoggedThenFails", demo::kCaseHttpUrlEmpty,
     [](const Expect& e, const char* id) {
         Lines video = e.video_until_meta("empty-http-url");
         return join({e.head(id, "视频地址为空的案例", "张三"), e.document("shared-doc", "视频地址为空的案例.pdf"),
                      {video[0], video[1], "视频解码地址获取成功: ", "视频下载地址获取失败,请重试!"},
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频地址为空的案例.pdf", "city-renewal-2.mp4"}, {}, "city-renewal-2.mp4"},
    {"DescriptionNotJson", demo::kCaseMetaNotJson,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "视频描述损坏的案例", "张三"), e.document("shared-doc", "视频描述损坏的案例.pdf"),
                      e.video_until_meta("meta-not-json"), {"视频下载地址获取失败,请重试!"},
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频描述损坏的案例.pdf", "city-renewal-2.mp4"}, {}, "city-renewal-2.mp4"},
    {"VideoCutMidBody", demo::kCaseVideoCut,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "视频下载中断的案例", "张三"), e.document("shared-doc", "视频下载中断的案例.pdf"),
                      e.video_until_address("cut-video", "cut-video.mp4"), e.retries(),
                      e.video("city-renewal-2", "city-renewal-2.mp4", "city-renewal-2.mp4")});
     },
     {"视频下载中断的案例.pdf", "cut-video.mp4.part", "cut-video.mp4.part.meta", "city-renewal-2.mp4"},
     {"读文件出错!"}, "city-renewal-2.mp4"},
    {"FewerThanFiveAttrs", demo::kCaseShortAttrs,
     [](const Expect& e, const char* id) {
         // The expected lines show the author failure and three branches without a preview
         // address, with nothing saved.
         return join({e.head(id, "属性不全的案例", ""), e.no_preview(), e.no_preview(), e.no_preview()});
     },
     {}, {}},
    {"NoVideoKeysAfterTenAttrs", demo::kCaseNoVideos,
     [](const Expect& e, const char* id) {
         return join({e.head(id, "案例研究：乡村振兴", "李四"), e.document("rural-revival", "案例研究：乡村振兴.pdf"),
                      e.no_preview(), e.no_preview()});
     },
     {"案例研究：乡村振兴.pdf"}, {}, "案例研究：乡村振兴.pdf"},
    {"SameVideoKeyTwiceSavesTheFileOnce", demo::kCaseSameVideoTwice,
     [](const Expect& e, const char* id) {
         // The whole video sequence is logged twice, yet the expected files hold a single mp4.
         return join({e.head(id, "同一视频两次的案例", "张三"), e.document("shared-doc", "同一视频两次的案例.pdf"),
                      e.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4"),
                      e.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4")});
     },
     {"同一视频两次的案例.pdf", "city-renewal-1.mp4"}, {}, "city-renewal-1.mp4"},
};

class FetchResourcesCase : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FetchResourcesCase, LogsTheStepsAndKeepsOnlyWhatArrivedWhole) {
    const FailureCase& c = GetParam();
    LibraryFixture fixture(demo::demo_catalogue());
    const Expect expect(fixture);
    const std::string result = fetch_resources(c.case_id, fixture.environment());

    // Progress lines are left out, since their count depends on file sizes.
    EXPECT_EQ(fixture.messages_without_progress(), c.expected(expect, c.case_id));
    EXPECT_EQ(names_in(fixture.run_directory()), c.files);
    std::vector<std::string> notices;
    for (const auto& notice : fixture.notifier.notices) {
        // Notices hold cp936 bytes and are converted to UTF-8 to compare with the table's
        // literals; every caption must be the same fixed text.
        notices.push_back(cp936_to_utf8(notice.text));
        EXPECT_EQ(cp936_to_utf8(notice.caption), "信息：");
    }
    EXPECT_EQ(notices, c.notices);
    // A null last_saved means the run must return an empty string.
    if (c.last_saved == nullptr) {
        EXPECT_EQ(result, "");
    } else {
        EXPECT_EQ(result, utf8_to_cp936((fixture.run_directory() / c.last_saved).string()));
    }
}

// Tests are named after each case's name field, which must stay a valid identifier.
INSTANTIATE_TEST_SUITE_P(Entries, FetchResourcesCase, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FetchResources, CapitalisedViewPrefixIsStillRewritten) {
    LibraryFixture fixture(demo::demo_catalogue());
    const Expect expect(fixture);
    const std::string result = fetch_resources(demo::kCaseUpperCasePreview, fixture.environment());
    // The address is logged as the library gave it, and rewritten to the
    // configuration's address all the same.
    Lines document = expect.document("shared-doc", "大写预览地址的案例.pdf");
    // Only the first document line changes, to the uppercase form the catalogue gave; the lines
    // that follow still use the configured preview host.
    document[0] = "预览地址获取成功:HTTPS://" + fixture.preview_host() + "/VIEW/shared-doc";
    EXPECT_EQ(fixture.messages_without_progress(),
              join({expect.head(demo::kCaseUpperCasePreview, "大写预览地址的案例", "张三"), document,
                    Expect::no_preview(), Expect::no_preview()}));
    // expect.run() is the UTF-8 run directory, so the expected path is converted to cp936 like the
    // result.
    EXPECT_EQ(result, utf8_to_cp936(expect.run() + "/大写预览地址的案例.pdf"));
}

// The expected names keep each server-sent name as one name in the run directory, with the
// offending characters replaced by underscores.
TEST(FetchResources, ServerNamesNeverLeaveTheRunDirectory) {
    LibraryFixture fixture(demo::demo_catalogue());
    // Run one level down, so that the fixture's own folder is where "../" would lead.
    const fs::path run = fixture.run_directory() / "run";
    fs::create_directory(run);
    Environment environment = fixture.environment();
    // Environment paths are cp936 bytes, so the UTF-8 path is converted first.
    environment.run_directory = utf8_to_cp936(run.string());
    fetch_resources(demo::kCaseUnsafeNames, environment);

    EXPECT_EQ(names_in(run), (std::set<std::string>{"_._.._案例_研究.pdf", "_._escape.mp4", "sub_dir.mp4"}));
    // The fixture's own folder must still hold only "run", so nothing escaped one level up.
    EXPECT_EQ(names_in(fixture.run_directory()), (std::set<std::string>{"run"}));
    const Lines messages = fixture.messages_without_progress();
    for (const std::string& saved : {"文件下载成功,文件名为: " + run.string() + "/_._.._案例_研究.pdf",
                                     "视频下载成功,文件名为: " + run.string() + "/_._escape.mp4",
                                     "视频下载成功,文件名为: " + run.string() + "/sub_dir.mp4"}) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), saved), messages.end()) << saved;
    }
}

// Appended to the preview host's address, each source would point somewhere else: "@" turns the
// preview host into user information ahead of another host, ":1" changes the port, and "."
// stretches the host name.
TEST(FetchResources, ThePdfComesFromThePreviewHostOrNotAtAll) {
    // Another host, which must never be asked: it counts what reaches it.
    testing::RawHttpServer other(testing::RawHttpServer::answering(
        "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n%PDF-bad"));
    const std::string other_host = other.origin().substr(std::string("http://").size());
    for (const std::string& source :
         {"@" + other_host + "/x.pdf", std::string(":1/x.pdf"), "." + other_host + "/x.pdf"}) {
        SCOPED_TRACE(source);
        demo::Catalogue catalogue = demo::demo_catalogue();
        catalogue.previews["elsewhere"].src_url = source;
        catalogue.cases.at(demo::kCaseNoVideos).preview = demo::preview_address("elsewhere");
        LibraryFixture fixture(std::move(catalogue));
        const Expect expect(fixture);
        // With the PDF refused and no videos, nothing is saved and the result is empty.
        EXPECT_EQ(fetch_resources(demo::kCaseNoVideos, fixture.environment()), "");

        // The address line gives way to the source failure.
        const Lines document = expect.document_until_address("elsewhere");
        EXPECT_EQ(fixture.messages_without_progress(),
                  join({expect.head(demo::kCaseNoVideos, "案例研究：乡村振兴", "李四"),
                        {document[0], document[1], "下载地址获取失败,请重试!"}, expect.no_preview(),
                        expect.no_preview()}));
        EXPECT_TRUE(names_in(fixture.run_directory()).empty());
    }
    // Checked after all three sources, so none of them reached the other server.
    EXPECT_TRUE(other.requests().empty());
}

// The entry id contains blanks, and the renamed video mixes Chinese with a blank.
TEST(FetchResources, NamesAndIdentifiersWithChineseOrBlanksReachTheLibraryEncoded) {
    demo::Catalogue catalogue = demo::demo_catalogue();
    catalogue.videos.at("city-renewal-2").filename = "第二讲 讨论.mp4";
    catalogue.cases["case with blank"] = catalogue.cases.at(demo::kCaseFull);
    LibraryFixture fixture(std::move(catalogue));
    RunReport report;
    fetch_resources("case with blank", fixture.environment(), &report);

    EXPECT_TRUE(report.document_saved);
    EXPECT_EQ(report.videos_saved, 2);
    EXPECT_EQ(read_file(fixture.run_directory() / "第二讲 讨论.mp4"),
              fixture.library().catalogue().videos.at("city-renewal-2").video.all_bytes());
    // The log shows the addresses as the program built them.
    const Lines messages = fixture.messages_without_progress();
    // The logged address shows the id with its blanks, straight after the detail path and not
    // encoded.
    EXPECT_EQ(messages[0].find("/api/open/reslib/content/detail?id=case with blank&_="),
              messages[0].find("/api/open/reslib/content/detail"));
    std::set<std::string> targets;
    for (const auto& request : fixture.library().requests().all()) targets.insert(request.target);
    // On the wire, the file name is percent-encoded and its blank becomes %20.
    EXPECT_TRUE(targets.count("/videos/city-renewal-2/%E7%AC%AC%E4%BA%8C%E8%AE%B2%20%E8%AE%A8%E8%AE%BA.mp4"));
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](const std::string& target) {
        // rfind with position 0 tests only for a prefix, because the stamp after "_=" changes from
        // run to run.
        return target.rfind("/api/open/reslib/content/detail?id=case%20with%20blank&_=", 0) == 0;
    }));
}

// The client ports the demo library saw, per server: one port, one connection.
std::map<demo::ServerRole, std::set<int>> connections_seen(LibraryFixture& fixture) {
    std::map<demo::ServerRole, std::set<int>> ports;
    for (const auto& request : fixture.library().requests().all()) ports[request.server].insert(request.remote_port);
    return ports;
}

TEST(FetchResources, AnEntryReachesEachHostOverOneConnection) {
    LibraryFixture fixture(demo::demo_catalogue());
    RunReport report;
    fetch_resources(demo::kCaseFull, fixture.environment(), &report);
    ASSERT_EQ(report.saved_paths.size(), 3u);
    // Seven requests to the library, two to the preview server.
    EXPECT_EQ(fixture.library().requests().of(demo::ServerRole::resource).size(), 7u);
    EXPECT_EQ(fixture.library().requests().of(demo::ServerRole::preview).size(), 2u);
    const auto ports = connections_seen(fixture);
    // A single port per server means all requests of the entry shared one connection.
    EXPECT_EQ(ports.at(demo::ServerRole::resource).size(), 1u);
    EXPECT_EQ(ports.at(demo::ServerRole::preview).size(), 1u);

    // A caller's cache carries the connections on to the next entry.
    {
        ConnectionCache shared;
        Environment environment = fixture.environment();
        environment.net.connections = &shared;
        fixture.library().requests().clear();
        fetch_resources(demo::kCaseNoVideos, environment);
        fetch_resources(demo::kCaseNoPreview, environment);
        const auto batch_ports = connections_seen(fixture);
        EXPECT_EQ(batch_ports.at(demo::ServerRole::resource).size(), 1u);
        // The second entry reuses the first entry's connections, so each host still sees one port.
        EXPECT_EQ(batch_ports.at(demo::ServerRole::preview).size(), 1u);
    }
}

TEST(FetchResources, AServerNameNeverReplacesAHiddenFile) {
    demo::Catalogue catalogue = demo::demo_catalogue();
    // The server names the second video like a hidden start-up file.
    catalogue.videos.at("city-renewal-2").filename = ".bashrc";
    LibraryFixture fixture(std::move(catalogue));
    // Writes the user's own file before the run.
    std::ofstream(fixture.run_directory() / ".bashrc") << "the user's start-up file";
    RunReport report;
    fetch_resources(demo::kCaseFull, fixture.environment(), &report);

    EXPECT_EQ(report.videos_saved, 2);
    EXPECT_EQ(read_file(fixture.run_directory() / ".bashrc"), "the user's start-up file");
    // The download goes to "_bashrc" instead, and the hidden file keeps its contents.
    EXPECT_EQ(read_file(fixture.run_directory() / "_bashrc"),
              fixture.library().catalogue().videos.at("city-renewal-2").video.all_bytes());
    EXPECT_EQ(fixture.messages_without_progress().back(),
              "视频下载成功,文件名为: " + fixture.run_directory().string() + "/_bashrc");
}

TEST(FetchResources, AVeryLongTitleIsCutSoThePdfCanStillBeSaved) {
    demo::Catalogue catalogue = demo::demo_catalogue();
    std::string title;
    // 200 repetitions of one Chinese character make the title.
    for (int i = 0; i < 200; ++i) title += "长";
    demo::CaseEntry entry = catalogue.cases.at(demo::kCaseNoVideos);
    entry.title = title;
    catalogue.cases["long-title"] = entry;
    LibraryFixture fixture(std::move(catalogue));
    RunReport report;
    fetch_resources("long-title", fixture.environment(), &report);

    EXPECT_TRUE(report.document_saved);
    EXPECT_TRUE(fixture.notifier.notices.empty());
    ASSERT_EQ(report.saved_paths.size(), 1u);
    const fs::path saved(cp936_to_utf8(report.saved_paths[0]));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(saved.extension(), ".pdf");
    // Only the start of the name and the .pdf extension are checked, so the exact length at which
    // the name is cut is left open.
    EXPECT_EQ(saved.stem().string().rfind("长长长", 0), 0u);
}

// One NameClaims object spans three runs, so a name one run saved is given " (2)" in the next. A
// file from before the batch is not claimed and is replaced. on_download records every announced
// file name in order.
TEST(FetchResources, WithNameClaimsNoRunReplacesAFileAnotherRunSaved) {
    LibraryFixture fixture(demo::demo_catalogue());
    const Expect expect(fixture);
    NameClaims claims;
    Environment environment = fixture.environment();
    environment.name_claims = &claims;
    std::vector<std::string> announced;
    environment.on_download = [&announced](std::string_view path) {
        // The announced path is cp936; only its final name is kept.
        announced.push_back(fs::path(cp936_to_utf8(path)).filename().string());
    };
    // A file an earlier run left is replaced, as ever: only this batch's files count.
    std::ofstream(fixture.run_directory() / "同名文件的案例.pdf") << "from an earlier run";

    RunReport first;
    RunReport second;
    RunReport third;
    fetch_resources(demo::kCaseSameNamesA, environment, &first);
    fetch_resources(demo::kCaseSameNamesB, environment, &second);
    fetch_resources(demo::kCaseSameVideoTwice, environment, &third);

    const std::string title = "同名文件的案例";
    const std::string twice = "同一视频两次的案例";
    EXPECT_EQ(fixture.messages_without_progress(),
              join({expect.head(demo::kCaseSameNamesA, title, "张三"),
                    expect.document("same-names-a", title + ".pdf"),
                    expect.video("same-name-a", "same-name.mp4", "same-name.mp4"), Expect::no_preview(),
                    expect.head(demo::kCaseSameNamesB, title, "张三"),
                    expect.document("same-names-b", title + " (2).pdf"),
                    expect.video("same-name-b", "same-name.mp4", "same-name (2).mp4"), Expect::no_preview(),
                    // The same video twice in one entry is saved once, under one name.
                    expect.head(demo::kCaseSameVideoTwice, twice, "张三"),
                    expect.document("shared-doc", twice + ".pdf"),
                    expect.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4"),
                    expect.video("city-renewal-1", "city-renewal-1.mp4", "city-renewal-1.mp4")}));
    // The repeated video is announced twice, although one file holds it.
    EXPECT_EQ(announced, (std::vector<std::string>{title + ".pdf", "same-name.mp4", title + " (2).pdf",
                                                   "same-name (2).mp4", twice + ".pdf", "city-renewal-1.mp4",
                                                   "city-renewal-1.mp4"}));
    const fs::path run = fixture.run_directory();
    EXPECT_EQ(names_in(run), (std::set<std::string>{title + ".pdf", title + " (2).pdf", "same-name.mp4",
                                                    "same-name (2).mp4", twice + ".pdf", "city-renewal-1.mp4"}));
    // Each file holds what its own entry fetched, under the name its log gives.
    const demo::Catalogue& catalogue = fixture.library().catalogue();
    EXPECT_EQ(read_file(run / (title + ".pdf")), catalogue.preview_files.at("/files/same-names-a.pdf").all_bytes());
    EXPECT_EQ(read_file(run / (title + " (2).pdf")),
              catalogue.preview_files.at("/files/same-names-b.pdf").all_bytes());
    EXPECT_EQ(read_file(run / "same-name.mp4"), catalogue.videos.at("same-name-a").video.all_bytes());
    EXPECT_EQ(read_file(run / "same-name (2).mp4"), catalogue.videos.at("same-name-b").video.all_bytes());
    ASSERT_EQ(second.saved_paths.size(), 2u);
    // The second run's second saved path is its video, under the " (2)" name.
    EXPECT_EQ(cp936_to_utf8(second.saved_paths[1]), (run / "same-name (2).mp4").string());
    // The repeated video still counts as saved twice, so the third run lists three paths.
    EXPECT_EQ(third.saved_paths.size(), 3u);
    EXPECT_TRUE(fixture.notifier.notices.empty());
}

TEST(FetchResources, AnUnreachableLibraryGivesAnEmptyResult) {
    LibraryFixture fixture(demo::demo_catalogue());
    Environment environment = fixture.environment();
    // The detail request fails to connect, and the run goes no further.
    environment.resource_host = "127.0.0.1:1";  // nothing listens on port 1
    RunReport report;
    EXPECT_EQ(fetch_resources(demo::kCaseFull, environment, &report), "");
    EXPECT_FALSE(report.details_parsed);
    // A connection failure is logged as the same JSON failure line an unreadable detail page
    // gives.
    EXPECT_EQ(fixture.messages_without_progress().back(), "Json解析失败,请重试!");
}

}  // namespace
}  // namespace brindlecast
