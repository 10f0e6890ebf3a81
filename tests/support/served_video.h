#pragma once
// A video on a RangeFileServer with its description (meta.json) beside it,
// and a demo library entry whose video points there: what a retrieval
// fetches over several connections.

#include <cstdint>
#include <string>

#include "catalogue.h"
#include "range_file_server.h"

namespace brindlecast::testing {

/// The video's name in its description, and so on disk.
inline constexpr const char* kServedVideoName = "pieces.mp4";

/// A video of size bytes at /v/pieces.mp4, capped for each connection at a
/// speed a client keeps up with under the sanitizers, and its description
/// at /v/meta.json.
RangeFileServer::Script served_video_script(std::int64_t size);

/// A catalogue whose entry case_id ("分段的案例" by 王五) has the video that
/// server holds as its first; no document.
demo::Catalogue served_video_catalogue(const RangeFileServer& server, const std::string& case_id);

}  // namespace brindlecast::testing
