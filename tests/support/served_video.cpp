/*
 * Builds the script that serves a video with its meta.json beside it, and a catalogue whose case
 * points at that meta.json on the server's origin.
 */
#include "served_video.h"

namespace brindlecast::testing {

RangeFileServer::Script served_video_script(std::int64_t size) {
    RangeFileServer::Script script;
    script.size = size;
    // 8 << 20 is 8 MiB, or 8388608 body bytes a second, for each connection.
    script.bytes_per_second = std::int64_t{8} << 20;
    script.files["/v/meta.json"] =
        std::string(R"({"levels":{"ori":{"list":[{"filename":")") + kServedVideoName + R"("}]}}})";
    return script;
}

demo::Catalogue served_video_catalogue(const RangeFileServer& server, const std::string& case_id) {
    demo::Catalogue catalogue;
    demo::CaseEntry entry;
    entry.title = "分段的案例";
    entry.author = "王五";
    entry.video_key1 = "pieces";
    catalogue.cases[case_id] = entry;
    demo::VideoEntry video;
    video.http_url = server.origin() + "/v/meta.json";
    video.filename = kServedVideoName;
    catalogue.videos["pieces"] = video;
    return catalogue;
}

}  // namespace brindlecast::testing
