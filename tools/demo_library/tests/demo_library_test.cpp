/*
 * Drives the servers the way the client does and checks where each catalogue entry's chain stops.
 * text_at and parse_document mirror how the client reads JSON. walk and walk_video follow the
 * detail, the preview configuration, the PDF and both video branches through real fetches. The
 * table test compares each Walk with the expected stops and demands a row for every non-benchmark
 * entry. The other tests check answer shapes, ranges, cut and chunked bodies, the request log,
 * delays and hooks, hand-written catalogues and start failures, each on servers of its own.
 */
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo_servers.h"
#include "pdf_check.h"

namespace brindlecast::demo {
namespace {

using nlohmann::json;
using testing::DemoServers;
using testing::fetch;

// A value's text the way the client reads it: a string gives its own text, an
// object "[object Object]", null or missing the empty text.
std::string text_at(const json& root, const std::string& path) {
    // Walks a path such as "data.attrs[0].value": a name steps into an object and [n] into an
    // array, and any missing step or wrong type gives "".
    const json* node = &root;
    std::size_t at = 0;
    while (at < path.size()) {
        // A dot only separates steps; the next step is read from the character after it.
        if (path[at] == '.') ++at;
        if (path[at] == '[') {
            const std::size_t close = path.find(']', at);
            const std::size_t index = std::stoul(path.substr(at + 1, close - at - 1));
            if (!node->is_array() || index >= node->size()) return "";
            node = &(*node)[index];
            at = close + 1;
        } else {
            // A name runs to the next '.' or '[', or to the end of the path.
            const std::size_t end = std::min(path.find_first_of(".[", at), path.size());
            const std::string name = path.substr(at, end - at);
            if (!node->is_object() || !node->contains(name)) return "";
            node = &(*node)[name];
            at = end;
        }
    }
    if (node->is_string()) return node->get<std::string>();
    if (node->is_object()) return "[object Object]";
    if (node->is_null()) return "";
    // Numbers and booleans come back as their JSON text, so 5 reads as "5".
    return node->dump();
}

// The client takes a text as a document only when it parses to a value other than null.
std::optional<json> parse_document(const std::string& text) {
    // Parses without exceptions: bad or empty text comes back discarded instead of throwing, and
    // JSON null is rejected as well.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || value.is_null()) return std::nullopt;
    return value;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string lower(std::string text) {
    // The unsigned char cast keeps tolower defined for bytes of non-ASCII text; only ASCII letters
    // change, so the length stays the same.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where the chain of one retrieval ends, walked the way the client walks it.
struct Walk {
    // When false, nothing else was walked and every other field stays empty.
    bool detail_parses = false;
    std::string title, author;
    std::string document;  ///< "ok", or where the document branch stopped
    std::string pdf;
    std::string videos[2];  ///< "ok <file name>", or where the branch stopped
    // Bodies of the two videos, filled only when the branch ends in "ok".
    std::string video_bytes[2];
};

std::string walk_video(const DemoServers& servers, const std::string& key, std::string& bytes) {
    // A key that is missing from the detail or empty ends the branch before any request is made.
    if (key.empty()) return "no key";
    auto query = parse_document(fetch(servers.resource_origin() + "/api/open/file/get?keyList=" + key +
                                      "&typeList=mp4&_=1607000000000").body);
    if (!query) return "file query not json";
    // The record is JSON text inside data[0]. An object there reads as "[object Object]" and
    // missing data reads as "", and neither parses, so both stop at "record not json".
    auto record = parse_document(text_at(*query, "data[0]"));
    if (!record) return "record not json";
    const std::string meta_url = text_at(*record, "httpURL");
    // An empty httpURL is still fetched, and its answer reads as "meta not json".
    auto meta = parse_document(fetch(meta_url).body);
    if (!meta) return "meta not json";
    const std::string filename = text_at(*meta, "levels.ori.list[0].filename");
    // The video is fetched beside meta.json; for "../escape.mp4" the URL keeps the dot segments
    // and the server resolves them.
    const testing::Fetched video = fetch(replace_all(meta_url, "meta.json", filename));
    // Completeness is checked before status, so a cut body that began with 200 reads as "video
    // cut".
    if (!video.complete) return "video cut";
    if (video.status != 200) return "video status " + std::to_string(video.status);
    bytes = video.body;
    return "ok " + filename;
}

Walk walk(const DemoServers& servers, const std::string& id) {
    Walk w;
    auto detail = parse_document(
        fetch(servers.resource_origin() + "/api/open/reslib/content/detail?id=" + id + "&_=1607000000000").body);
    // A detail that does not parse leaves every field empty, which is what the failing rows
    // expect.
    if (!detail) return w;
    w.detail_parses = true;
    // Attrs are read by position: 0 is the title, 4 the author, 9 the preview address, and 10 and
    // 11 the video keys.
    w.title = text_at(*detail, "data.attrs[0].value");
    w.author = text_at(*detail, "data.attrs[4].value");
    const std::string preview = text_at(*detail, "data.attrs[9].value");
    const std::string keys[2] = {text_at(*detail, "data.attrs[10].value"), text_at(*detail, "data.attrs[11].value")};

    w.document = [&]() -> std::string {
        if (preview.empty()) return "no preview";
        const std::string prefix = servers.preview_origin() + "/view/";
        std::string config_url = preview;
        if (lower(preview).rfind(lower(prefix), 0) == 0) {
            config_url = servers.preview_origin() + "/content/" + preview.substr(prefix.size());
        }
        auto config = parse_document(fetch(config_url + ".json").body);
        if (!config) return "config not json";
        const std::string source = text_at(*config, "srcUrl");
        if (source.empty()) return "no srcUrl";
        // srcUrl is a path on the preview server, not a full address.
        const testing::Fetched pdf = fetch(servers.preview_origin() + source);
        if (!pdf.complete) return "pdf cut";
        if (pdf.status != 200) return "pdf status " + std::to_string(pdf.status);
        w.pdf = pdf.body;
        return "ok";
    }();
    // Both video branches run whatever the document branch reached, and the second runs after a
    // failed first.
    for (int i = 0; i < 2; ++i) w.videos[i] = walk_video(servers, keys[i], w.video_bytes[i]);
    return w;
}

class DemoCatalogueServed : public ::testing::Test {
protected:
    // Each test gets fresh servers on the demo catalogue, so the request log starts empty and no
    // hook or delay is set.
    DemoServers servers_{demo_catalogue()};
    const Catalogue& catalogue() { return servers_.library().catalogue(); }
};

TEST_F(DemoCatalogueServed, EachEntryStopsWhereItsHeaderSays) {
    struct Case {
        const char* id;
        bool detail_parses;
        const char* title;
        const char* author;
        const char* document;
        const char* video1;
        const char* video2;
    } cases[] = {
        {kCaseFull, true, "案例研究：城市更新", "张三", "ok", "ok city-renewal-1.mp4", "ok city-renewal-2.mp4"},
        {kCaseNoVideos, true, "案例研究：乡村振兴", "李四", "ok", "no key", "no key"},
        {kCaseDetailNotJson, false, "", "", "", "", ""},
        {kCaseDetailEmpty, false, "", "", "", "", ""},
        {kCaseNoTitle, true, "", "张三", "ok", "no key", "no key"},
        {kCaseNoAuthor, true, "没有作者的案例", "", "ok", "no key", "no key"},
        {kCaseNoPreview, true, "没有预览的案例", "张三", "no preview", "ok city-renewal-1.mp4", "no key"},
        {kCaseConfigNotJson, true, "配置文件损坏的案例", "张三", "config not json", "no key", "no key"},
        {kCaseNoSrcUrl, true, "缺少下载地址的案例", "张三", "no srcUrl", "no key", "no key"},
        {kCasePdfNotFound, true, "文件不存在的案例", "张三", "pdf status 404", "no key", "no key"},
        {kCasePdfCut, true, "下载中断的案例", "张三", "pdf cut", "no key", "no key"},
        {kCaseFileQueryNotJson, true, "视频查询出错的案例", "张三", "ok", "file query not json", "ok city-renewal-2.mp4"},
        {kCaseRecordObject, true, "视频记录为对象的案例", "张三", "ok", "record not json", "ok city-renewal-2.mp4"},
        {kCaseNoFileData, true, "视频记录缺失的案例", "张三", "ok", "record not json", "ok city-renewal-2.mp4"},
        {kCaseHttpUrlEmpty, true, "视频地址为空的案例", "张三", "ok", "meta not json", "ok city-renewal-2.mp4"},
        {kCaseMetaNotJson, true, "视频描述损坏的案例", "张三", "ok", "meta not json", "ok city-renewal-2.mp4"},
        {kCaseVideoCut, true, "视频下载中断的案例", "张三", "ok", "video cut", "ok city-renewal-2.mp4"},
        {kCaseUnsafeNames, true, "../../案例/研究", "张三", "ok", "ok ../escape.mp4", "ok sub/dir.mp4"},
        {kCaseSameVideoTwice, true, "同一视频两次的案例", "张三", "ok", "ok city-renewal-1.mp4", "ok city-renewal-1.mp4"},
        {kCaseUpperCasePreview, true, "大写预览地址的案例", "张三", "ok", "no key", "no key"},
        {kCaseShortAttrs, true, "属性不全的案例", "", "no preview", "no key", "no key"},
        {kCaseSameNamesA, true, "同名文件的案例", "张三", "ok", "ok same-name.mp4", "no key"},
        {kCaseSameNamesB, true, "同名文件的案例", "张三", "ok", "ok same-name.mp4", "no key"},
    };
    // Collects every id that has a row, for the coverage check after the loop.
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        covered.insert(c.id);
        const Walk w = walk(servers_, c.id);
        EXPECT_EQ(w.detail_parses, c.detail_parses);
        EXPECT_EQ(w.title, c.title);
        EXPECT_EQ(w.author, c.author);
        EXPECT_EQ(w.document, c.document);
        EXPECT_EQ(w.videos[0], c.video1);
        EXPECT_EQ(w.videos[1], c.video2);
        // Only a document that arrived is read as a PDF; read_pdf reports no problem as "".
        if (w.document == "ok") {
            EXPECT_EQ(testing::read_pdf(w.pdf).fault, "");
        }
    }
    // Every entry but the two benchmark ones has a row, so a new entry cannot go untested.
    for (const auto& [id, entry] : catalogue().cases) {
        // The two benchmark entries are left out; every other catalogue entry must have a row.
        if (id != kCaseLarge && id != kCaseHugeVideo) {
            EXPECT_TRUE(covered.count(id)) << id << " has no row";
        }
    }
}

TEST_F(DemoCatalogueServed, FullEntryServesItsDocumentAndVideosByteForByte) {
    const Walk w = walk(servers_, kCaseFull);
    EXPECT_EQ(w.pdf, demo_full_pdf());
    // Expected bytes come from the catalogue's own payloads, and the two videos must differ, so a
    // swapped or repeated video is caught.
    EXPECT_EQ(w.video_bytes[0], catalogue().videos.at("city-renewal-1").video.all_bytes());
    EXPECT_EQ(w.video_bytes[1], catalogue().videos.at("city-renewal-2").video.all_bytes());
    EXPECT_NE(w.video_bytes[0], w.video_bytes[1]);
}

TEST_F(DemoCatalogueServed, TheSameNamesEntriesServeOtherFilesUnderTheSameNames) {
    const Walk a = walk(servers_, kCaseSameNamesA);
    const Walk b = walk(servers_, kCaseSameNamesB);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.videos[0], b.videos[0]);
    // Same title and same file name, but the PDF and the video bytes must differ between the two
    // entries.
    EXPECT_NE(a.pdf, b.pdf);
    EXPECT_NE(a.video_bytes[0], b.video_bytes[0]);
}

TEST_F(DemoCatalogueServed, AnswersHaveTheShapesTheClientReads) {
    const testing::Fetched detail = fetch(servers_.resource_origin() +
                                          "/api/open/reslib/content/detail?id=" + kCaseFull + "&_=1607000000000");
    ASSERT_EQ(detail.status, 200);
    EXPECT_EQ(httplib::detail::get_header_value(detail.headers, "Content-Type", 0, ""),
              std::string("application/json;charset=UTF-8"));
    const json d = json::parse(detail.body);
    // Exactly 12 attrs, so indexes 0 to 11 exist and the last two are the video keys that walk
    // reads.
    ASSERT_EQ(d["data"]["attrs"].size(), 12u);
    EXPECT_EQ(d["data"]["attrs"][9]["value"], "https://" + servers_.preview_host() + "/view/city-renewal");
    EXPECT_EQ(d["data"]["attrs"][10]["value"], "city-renewal-1");

    const json config = json::parse(fetch(servers_.preview_origin() + "/content/city-renewal.json").body);
    EXPECT_EQ(config["srcUrl"], "/files/city-renewal.pdf");

    const json query = json::parse(
        fetch(servers_.resource_origin() + "/api/open/file/get?keyList=city-renewal-1&typeList=mp4&_=1").body);
    // The client parses data[0] as text. kCaseRecordObject's key serves an object there instead,
    // checked below.
    ASSERT_TRUE(query["data"][0].is_string()) << "the record must come as a string holding JSON";
    const json record = json::parse(query["data"][0].get<std::string>());
    EXPECT_EQ(record["httpURL"], "http://" + servers_.resource_host() + "/videos/city-renewal-1/meta.json");

    const json meta = json::parse(fetch(record["httpURL"].get<std::string>()).body);
    EXPECT_EQ(meta["levels"]["ori"]["list"][0]["filename"], "city-renewal-1.mp4");

    const json object_query = json::parse(
        fetch(servers_.resource_origin() + "/api/open/file/get?keyList=record-object&typeList=mp4&_=1").body);
    EXPECT_TRUE(object_query["data"][0].is_object());

    const json upper = json::parse(fetch(servers_.resource_origin() + "/api/open/reslib/content/detail?id=" +
                                         kCaseUpperCasePreview + "&_=1").body);
    // The upper-case address is served as written, with only the host placeholder expanded.
    EXPECT_EQ(upper["data"]["attrs"][9]["value"], "HTTPS://" + servers_.preview_host() + "/VIEW/shared-doc");
}

TEST_F(DemoCatalogueServed, UnknownIdsAndKeysGetJsonWithoutData) {
    const json detail = json::parse(
        fetch(servers_.resource_origin() + "/api/open/reslib/content/detail?id=00000000000000000000000000000000&_=1").body);
    // An unknown id answers JSON with null data, an unknown key an empty data array, and an
    // unknown file path HTTP 404.
    EXPECT_TRUE(detail["data"].is_null());
    const json query = json::parse(
        fetch(servers_.resource_origin() + "/api/open/file/get?keyList=nothing&typeList=mp4&_=1").body);
    EXPECT_TRUE(query["data"].empty());
    EXPECT_EQ(fetch(servers_.resource_origin() + "/videos/nothing/clip.mp4").status, 404);
}

TEST_F(DemoCatalogueServed, FilesHonourRangesFromAnyOffset) {
    // The client always asks for a range, from offset 0 on a fresh download.
    const testing::Fetched whole = fetch(servers_.preview_origin() + "/files/city-renewal.pdf", {{"Range", "bytes=0-"}});
    // Even a range starting at 0 answers 206 rather than 200.
    EXPECT_EQ(whole.status, 206);
    EXPECT_EQ(whole.body, demo_full_pdf());

    // The end of the 200 MiB video, without the server producing the rest.
    const Payload& huge = catalogue().videos.at("huge").video;
    // A range over the last 200 bytes of an S-byte payload must answer exactly those bytes, with
    // Content-Range "bytes S-200-S-1/S".
    const std::uint64_t from = huge.size() - 200;
    const testing::Fetched end =
        fetch(servers_.resource_origin() + "/videos/huge/huge.mp4", {{"Range", "bytes=" + std::to_string(from) + "-"}});
    EXPECT_EQ(end.status, 206);
    EXPECT_EQ(end.body, huge.bytes(from, 200));
    EXPECT_EQ(httplib::detail::get_header_value(end.headers, "Content-Range", 0, ""),
              "bytes " + std::to_string(from) + "-" + std::to_string(huge.size() - 1) + "/" +
                  std::to_string(huge.size()));
}

TEST_F(DemoCatalogueServed, LargeDocumentStreamsAsAValidPdf) {
    // No Range header here: the whole large document must arrive, match the catalogue's size and
    // read as a PDF.
    const testing::Fetched pdf = fetch(servers_.preview_origin() + "/files/large-doc.pdf");
    ASSERT_TRUE(pdf.complete);
    EXPECT_EQ(pdf.body.size(), catalogue().preview_files.at("/files/large-doc.pdf").size());
    EXPECT_EQ(testing::read_pdf(pdf.body).fault, "");
}

TEST_F(DemoCatalogueServed, CutFilesAnnounceTheirFullSizeAndStopEarly) {
    httplib::Client client(servers_.resource_origin());
    std::string received;
    std::string announced;
    // The response handler captures Content-Length before any body arrives, and the receiver
    // collects what does arrive.
    auto result = client.Get(
        "/videos/cut-video/cut-video.mp4",
        [&](const httplib::Response& response) {
            announced = response.get_header_value("Content-Length");
            return true;
        },
        [&](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        });
    // The client reports failure because fewer bytes arrived than Content-Length announced: 40000
    // of 100000.
    EXPECT_FALSE(result) << "the body must end before its announced length";
    EXPECT_EQ(announced, "100000");
    EXPECT_EQ(received, catalogue().videos.at("cut-video").video.bytes(0, 40000));
}

TEST_F(DemoCatalogueServed, RecordsEveryRequestWithTargetAndHeaders) {
    const std::string target = std::string("/api/open/reslib/content/detail?id=") + kCaseFull + "&_=1607000000000";
    fetch(servers_.resource_origin() + target, {{"Referer", "http://example.invalid/cases"}});
    fetch(servers_.preview_origin() + "/content/city-renewal.json");
    // An unknown path is still recorded, because logging happens in the pre-routing handler before
    // any route is tried.
    fetch(servers_.resource_origin() + "/no/such/path");

    const std::vector<ReceivedRequest> all = servers_.library().requests().all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].server, ServerRole::resource);
    EXPECT_EQ(all[0].method, "GET");
    EXPECT_EQ(all[0].target, target);
    EXPECT_EQ(all[0].path, "/api/open/reslib/content/detail");
    // Header names compare without case; an absent header reads as "".
    EXPECT_EQ(all[0].header("referer"), "http://example.invalid/cases");
    EXPECT_EQ(all[0].header("X-Absent"), "");
    EXPECT_EQ(all[1].server, ServerRole::preview);
    EXPECT_EQ(all[1].target, "/content/city-renewal.json");
    EXPECT_EQ(all[2].path, "/no/such/path");
    EXPECT_EQ(servers_.library().requests().of(ServerRole::preview).size(), 1u);
    // clear() empties the same log the servers keep writing to.
    servers_.library().requests().clear();
    EXPECT_TRUE(servers_.library().requests().all().empty());
}

TEST_F(DemoCatalogueServed, EveryAnswerWaitsForTheDelayAndTheHook) {
    constexpr auto kDelay = std::chrono::milliseconds(150);
    std::vector<std::string> seen;
    std::mutex mutex;
    servers_.library().set_answer_delay(kDelay);
    // The hook runs on server threads, so seen is guarded by its own mutex.
    servers_.library().set_before_answer([&](const ReceivedRequest& request) {
        std::lock_guard lock(mutex);
        seen.push_back(request.path);
    });
    const auto start = std::chrono::steady_clock::now();
    const testing::Fetched config = fetch(servers_.preview_origin() + "/content/city-renewal.json");
    // The fetches run one after the other, so their delays add up to at least twice kDelay.
    const testing::Fetched video = fetch(servers_.resource_origin() + "/videos/city-renewal-1/city-renewal-1.mp4");
    // Only a lower bound: however slow the machine, each answer waited at least that long.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * kDelay);
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(video.body, catalogue().videos.at("city-renewal-1").video.all_bytes());
    // Both fetches have returned and each hook ran before its answer, so seen is complete here.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"/content/city-renewal.json", "/videos/city-renewal-1/city-renewal-1.mp4"}));
}

TEST(DemoLibraryCatalogue, PlaceholdersAndChosenPathsApplyToHandWrittenEntries) {
    Catalogue catalogue;
    CaseEntry entry;
    // Raw answers also pass through expand(), so placeholders in a hand-written body become the
    // live hosts.
    entry.raw_detail = RawAnswer{200, "application/json", R"({"at":"{resource_host}|{preview_host}"})"};
    catalogue.cases["raw"] = entry;
    VideoEntry video;
    // A chosen directory and meta name decide the record's httpURL and both served paths.
    video.directory = "/part/";
    video.meta_name = "META.JSON";
    video.filename = "clip.mp4";
    video.video = Payload::of_bytes("tiny video", "video/mp4");
    catalogue.videos["k"] = video;
    DemoServers servers(std::move(catalogue));

    const json raw = json::parse(fetch(servers.resource_origin() + "/api/open/reslib/content/detail?id=raw&_=1").body);
    EXPECT_EQ(raw["at"], servers.resource_host() + "|" + servers.preview_host());

    const json query = json::parse(fetch(servers.resource_origin() + "/api/open/file/get?keyList=k&typeList=mp4&_=1").body);
    const json record = json::parse(query["data"][0].get<std::string>());
    EXPECT_EQ(record["httpURL"], servers.resource_origin() + "/part/META.JSON");
    EXPECT_EQ(json::parse(fetch(servers.resource_origin() + "/part/META.JSON").body)["levels"]["ori"]["list"][0]["filename"],
              "clip.mp4");
    EXPECT_EQ(fetch(servers.resource_origin() + "/part/clip.mp4").body, "tiny video");
}

}  // namespace
}  // namespace brindlecast::demo

namespace brindlecast::demo {
namespace {

TEST(DemoServer, StartFailsWithAReasonWhenAPortIsTaken) {
    testing::DemoServers first{Catalogue{}};
    // The port is the text after ':' in the first server's resource host.
    const int taken = std::stoi(first.resource_host().substr(first.resource_host().find(':') + 1));
    // Binding sets SO_REUSEADDR only, so a second listener on a taken port fails instead of
    // sharing it.
    DemoServer second(Catalogue{}, taken, 0);
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.error(), "cannot listen on 127.0.0.1:" + std::to_string(taken));

    // start() refuses a server whose certificate or key did not load, before binding any port, and
    // gives a nonempty reason.
    DemoServer no_key(Catalogue{}, 0, 0, demo_certificate_path(), "/nonexistent/key.pem");
    EXPECT_FALSE(no_key.start());
    EXPECT_NE(no_key.error(), "");
}

}  // namespace
}  // namespace brindlecast::demo

namespace brindlecast::demo {
namespace {

TEST(DemoServer, ChunkedFilesComeWithoutLengthWholeOrCut) {
    Catalogue catalogue;
    VideoEntry whole;
    whole.filename = "whole.mp4";
    // 150000 bytes go out in chunks of 65536, 65536 and 18928.
    whole.video = Payload::generated(150000, 21, "video/mp4");
    whole.video.chunked = true;
    catalogue.videos["whole"] = whole;
    VideoEntry cut = whole;
    cut.filename = "cut.mp4";
    // The copy keeps chunked; cut after 70000 it sends 65536 and 4464 bytes, then stops without
    // the terminating chunk.
    cut.video.cut_after = 70000;
    catalogue.videos["cut"] = cut;
    testing::DemoServers servers(std::move(catalogue));

    // A chunked payload ignores Range: it answers 200 with no Content-Length, chunked encoding and
    // the whole body.
    const testing::Fetched served =
        fetch(servers.resource_origin() + "/videos/whole/whole.mp4", {{"Range", "bytes=0-"}});
    ASSERT_TRUE(served.complete);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(httplib::detail::get_header_value(served.headers, "Content-Length", 0, "none"), std::string("none"));
    EXPECT_EQ(httplib::detail::get_header_value(served.headers, "Transfer-Encoding", 0, ""), std::string("chunked"));
    EXPECT_EQ(served.body, whole.video.all_bytes());

    // Cut before the last chunk: the client never sees the chunked body end.
    EXPECT_FALSE(fetch(servers.resource_origin() + "/videos/cut/cut.mp4").complete);
}

}  // namespace
}  // namespace brindlecast::demo
