/*
 * Builds the in-memory catalogue that the demo library serves: preview documents, resource-library
 * videos and cases, each held under a string key. Cases point at documents through
 * preview_address(key) and at videos through video_key1 and video_key2. Most entries are set up so
 * that one step of a run fails in a given way: an error page, a missing field, a cut transfer, an
 * unsafe file name or a shared file name. The file also finds the demo certificate and key. It
 * prefers the share folder next to an installed program and otherwise uses the source directory
 * fixed at build time.
 */
#include "demo_catalogue.h"

#include <cstdint>
#include <utility>
#include <system_error>

#include "pdf_writer.h"

namespace brindlecast::demo {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Page 2 holds parentheses and a backslash, which have a special meaning inside PDF literal
// strings.
std::vector<std::string> pages_for(const std::string& heading) {
    return {
        heading + "\nBrindlecast demo library\nPage 1 of 3\n\nBackground and setting of the case.",
        heading + "\nPage 2 of 3\n\nThe course of events, with (parenthesised) notes\nand a backslash \\ kept as drawn.",
        heading + "\nPage 3 of 3\n\nLessons drawn and questions for discussion.",
    };
}

Payload video(std::uint64_t size, std::uint32_t seed) { return Payload::generated(size, seed, "video/mp4"); }

// Every VideoEntry field other than the file name and the payload keeps its default value.
VideoEntry video_entry(std::string filename, Payload payload) {
    VideoEntry entry;
    entry.filename = std::move(filename);
    entry.video = std::move(payload);
    return entry;
}

// A case with title, author and the shared document, and no videos.
CaseEntry plain_case(std::string title) {
    CaseEntry entry;
    entry.title = std::move(title);
    entry.author = "张三";
    // Every plain case shares the one "shared-doc" preview document unless the caller replaces it.
    entry.preview = preview_address("shared-doc");
    entry.video_key1 = "";
    entry.video_key2 = "";
    return entry;
}

// The failing video comes first and the working city-renewal-2 comes second, so the run still has
// a good video after the failure.
CaseEntry failing_video_case(std::string title, std::string key) {
    CaseEntry entry = plain_case(std::move(title));
    entry.video_key1 = std::move(key);
    entry.video_key2 = "city-renewal-2";
    return entry;
}

}  // namespace

// These bytes are stored as the city-renewal document, so a caller can compare a saved file with
// this string.
std::string demo_full_pdf() { return make_pdf(pages_for("Case study: urban renewal")); }

Catalogue demo_catalogue() {
    Catalogue c;

    // Documents of the preview server.
    c.add_document("city-renewal", Payload::of_bytes(demo_full_pdf(), "application/pdf"));
    c.add_document("rural-revival", make_pdf_payload(pages_for("Case study: rural revival")));
    c.add_document("shared-doc", make_pdf_payload(pages_for("Demo document")));
    // These entries are created through operator[] rather than add_document, and only the named
    // answer is changed from its default.
    c.previews["config-not-json"].raw_config = RawAnswer::html_error_page(404);
    c.previews["no-src-url"].src_url.reset();
    c.add_document("missing-pdf", Payload::not_found());
    c.add_document("same-names-a", make_pdf_payload(pages_for("Same names, first of two")));
    c.add_document("same-names-b", make_pdf_payload(pages_for("Same names, second of two")));
    {
        // The document carries 60000 extra bytes, and its transfer is cut after 30000 bytes.
        Payload cut = make_pdf_payload(pages_for("Cut document"), 60000, 7);
        cut.cut_after = 30000;
        c.add_document("cut-pdf", std::move(cut));
    }
    {
        // Sized so that the whole file comes to exactly 20 MiB.
        const auto pages = pages_for("Large document");
        // The filler object's own header and xref entry take some bytes, so
        // measure once with a first guess and take the overshoot back off.
        const std::uint64_t target = 20 * kMiB;
        // For example, if the pages alone come to 2,000 bytes, the first guess is 20,971,520 -
        // 2,000 = 20,969,520 bytes of filler.
        std::uint64_t filler = target - make_pdf_payload(pages).size();
        // If that guess measures 20,971,560 bytes, it is 40 bytes over, so the filler drops to
        // 20,969,480. This relies on the overhead being the same at both filler sizes.
        filler -= make_pdf_payload(pages, filler, 20).size() - target;
        c.add_document("large-doc", make_pdf_payload(pages, filler, 20));
    }

    // Videos of the resource library.
    c.videos["city-renewal-1"] = video_entry("city-renewal-1.mp4", video(96 * 1024, 1));
    // The extra 123 bytes make a size that is not a whole number of KiB.
    c.videos["city-renewal-2"] = video_entry("city-renewal-2.mp4", video(200 * 1024 + 123, 2));
    // Each of these keys breaks the video lookup at a different step: the file query, the record's
    // shape, the record's data, the download address and the metadata.
    c.videos["bad-file-query"].raw_file_query = RawAnswer::html_error_page(500);
    c.videos["record-object"].shape = FileRecordShape::object;
    c.videos["no-file-data"].shape = FileRecordShape::no_data;
    c.videos["empty-http-url"].http_url = "";
    c.videos["meta-not-json"].raw_meta = RawAnswer::html_error_page(404);
    {
        VideoEntry cut = video_entry("cut-video.mp4", video(100000, 3));
        // The transfer stops after 40000 of the 100000 bytes.
        cut.video.cut_after = 40000;
        c.videos["cut-video"] = std::move(cut);
    }
    // These server file names contain path separators, for the safe-file-name handling to flatten
    // inside the run folder.
    c.videos["escape-name"] = video_entry("../escape.mp4", video(20000, 4));
    c.videos["slash-name"] = video_entry("sub/dir.mp4", video(20000, 5));
    // These sizes (100 MiB each, and 200 MiB for "huge") test long downloads.
    c.videos["large-1"] = video_entry("large-1.mp4", video(100 * kMiB, 11));
    c.videos["large-2"] = video_entry("large-2.mp4", video(100 * kMiB, 12));
    c.videos["huge"] = video_entry("huge.mp4", video(200 * kMiB, 13));
    // The two videos share one file name but differ in size and seed, so saving both needs the
    // numbered names from the name claims.
    c.videos["same-name-a"] = video_entry("same-name.mp4", video(150 * 1024, 15));
    c.videos["same-name-b"] = video_entry("same-name.mp4", video(170 * 1024 + 7, 16));

    // Cases.
    {
        CaseEntry full;
        full.title = "案例研究：城市更新";
        full.author = "张三";
        full.preview = preview_address("city-renewal");
        full.video_key1 = "city-renewal-1";
        full.video_key2 = "city-renewal-2";
        c.cases[kCaseFull] = full;
    }
    {
        CaseEntry entry;
        entry.title = "案例研究：乡村振兴";
        entry.author = "李四";
        entry.preview = preview_address("rural-revival");
        // attr_count is set to 10 here and to 3 for the case whose title says its attributes are
        // incomplete.
        entry.attr_count = 10;
        c.cases[kCaseNoVideos] = entry;
    }
    // Both cases answer the detail request with something that cannot be parsed as JSON. The go
    // command tests expect a JSON-parse failure line for each.
    c.cases[kCaseDetailNotJson].raw_detail = RawAnswer::html_error_page(502);
    c.cases[kCaseDetailEmpty].raw_detail = RawAnswer::empty();
    // The empty title reaches the file-naming step unchanged.
    c.cases[kCaseNoTitle] = plain_case("");
    {
        CaseEntry entry = plain_case("没有作者的案例");
        entry.author.reset();
        c.cases[kCaseNoAuthor] = entry;
    }
    {
        CaseEntry entry = plain_case("没有预览的案例");
        entry.preview.reset();
        entry.video_key1 = "city-renewal-1";
        // With no preview, this case's only download is the city-renewal-1 video.
        c.cases[kCaseNoPreview] = entry;
    }
    {
        CaseEntry entry = plain_case("配置文件损坏的案例");
        entry.preview = preview_address("config-not-json");
        c.cases[kCaseConfigNotJson] = entry;
    }
    {
        CaseEntry entry = plain_case("缺少下载地址的案例");
        entry.preview = preview_address("no-src-url");
        c.cases[kCaseNoSrcUrl] = entry;
    }
    {
        CaseEntry entry = plain_case("文件不存在的案例");
        entry.preview = preview_address("missing-pdf");
        c.cases[kCasePdfNotFound] = entry;
    }
    {
        CaseEntry entry = plain_case("下载中断的案例");
        entry.preview = preview_address("cut-pdf");
        c.cases[kCasePdfCut] = entry;
    }
    c.cases[kCaseFileQueryNotJson] = failing_video_case("视频查询出错的案例", "bad-file-query");
    c.cases[kCaseRecordObject] = failing_video_case("视频记录为对象的案例", "record-object");
    c.cases[kCaseNoFileData] = failing_video_case("视频记录缺失的案例", "no-file-data");
    c.cases[kCaseHttpUrlEmpty] = failing_video_case("视频地址为空的案例", "empty-http-url");
    c.cases[kCaseMetaNotJson] = failing_video_case("视频描述损坏的案例", "meta-not-json");
    c.cases[kCaseVideoCut] = failing_video_case("视频下载中断的案例", "cut-video");
    {
        // The title holds ".." segments and slashes, and both video file names are unsafe as well.
        CaseEntry entry = plain_case("../../案例/研究");
        entry.video_key1 = "escape-name";
        entry.video_key2 = "slash-name";
        c.cases[kCaseUnsafeNames] = entry;
    }
    {
        CaseEntry entry = plain_case("同一视频两次的案例");
        entry.video_key1 = "city-renewal-1";
        entry.video_key2 = "city-renewal-1";
        c.cases[kCaseSameVideoTwice] = entry;
    }
    {
        CaseEntry entry = plain_case("大写预览地址的案例");
        // This address is spelled by hand in upper case, unlike the ones built by preview_address,
        // to test scheme and path case.
        entry.preview = std::string("HTTPS://") + kPreviewHostPlaceholder + "/VIEW/shared-doc";
        c.cases[kCaseUpperCasePreview] = entry;
    }
    {
        CaseEntry entry = plain_case("属性不全的案例");
        entry.attr_count = 3;
        c.cases[kCaseShortAttrs] = entry;
    }
    // The two cases share a title, and each gets its own document and its own same-name video,
    // tagged "a" or "b".
    for (const auto& [id, tag] : {std::pair{kCaseSameNamesA, "a"}, std::pair{kCaseSameNamesB, "b"}}) {
        CaseEntry entry = plain_case("同名文件的案例");
        entry.preview = preview_address(std::string("same-names-") + tag);
        entry.video_key1 = std::string("same-name-") + tag;
        c.cases[id] = entry;
    }
    {
        CaseEntry entry;
        entry.title = "大文件案例";
        entry.author = "赵六";
        entry.preview = preview_address("large-doc");
        entry.video_key1 = "large-1";
        entry.video_key2 = "large-2";
        c.cases[kCaseLarge] = entry;
    }
    {
        // This case sets no preview, only the 200 MiB video.
        CaseEntry entry;
        entry.title = "大视频案例";
        entry.author = "赵六";
        entry.video_key1 = "huge";
        entry.video_key2 = "";
        c.cases[kCaseHugeVideo] = entry;
    }
    return c;
}

// The directory macro is joined to the file name by string-literal concatenation at compile time.
std::string demo_certificate_path() { return BRINDLECAST_DEMO_LIBRARY_DIR "/demo_cert.pem"; }
std::string demo_key_path() { return BRINDLECAST_DEMO_LIBRARY_DIR "/demo_key.pem"; }

DemoCredentials demo_credentials_for(const std::filesystem::path& program_dir) {
    // An installed program must not depend on the source tree it was built from,
    // which is gone on another machine; a build-tree program has no share folder.
    if (!program_dir.empty()) {
        const std::filesystem::path share = program_dir / ".." / "share" / "brindlecast";
        // The error_code overloads make a failed check return false rather than throw, so the code
        // falls back below.
        std::error_code error;
        const std::filesystem::path certificate = share / "demo_cert.pem";
        const std::filesystem::path key = share / "demo_key.pem";
        // The certificate and the key must both be regular files. If either is missing, both come
        // from the build-time paths.
        if (std::filesystem::is_regular_file(certificate, error) && std::filesystem::is_regular_file(key, error)) {
            // lexically_normal removes the "..". For example,
            // /opt/bc/bin/../share/brindlecast/demo_cert.pem becomes
            // /opt/bc/share/brindlecast/demo_cert.pem.
            return {certificate.lexically_normal().string(), key.lexically_normal().string()};
        }
    }
    return {demo_certificate_path(), demo_key_path()};
}

}  // namespace brindlecast::demo
