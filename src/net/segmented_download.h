#pragma once
// One try of a download over several connections to its host at once: the
// first request goes out as a single try's would; once its answer shows the
// server takes ranges, the bytes still missing are cut into pieces, each
// fetched with a request of its own ("Range:bytes=a-b") on a connection of
// its own, all on this thread in one libcurl multi handle. The partial file
// is then sized to the whole resource, each piece written in place, and the
// sidecar names the ranges held. Internal to the net layer.

#include <cstdint>

#include "net/curl_handles.h"
#include "net/download.h"
#include "net/download_handle.h"
#include "net/download_tally.h"
#include "net/download_try.h"
#include "net/held_ranges.h"
#include "net/partial_file.h"
#include "net/sidecar_keeper.h"

namespace brindlecast {

/// A download splits only when at least this much is missing.
inline constexpr std::int64_t kLeastSplitBytes = std::int64_t{8} << 20;
/// The sidecar names the ranges held anew at least this often per piece,
/// so that a killed run loses no more than this of each.
inline constexpr std::int64_t kSidecarEveryBytes = std::int64_t{1} << 20;

struct SegmentedTry {
    const TryRequest& first;  ///< the request a single try would send
    PartialFile& part;
    SidecarKeeper& sidecar;
    DownloadTally& tally;
    const CurlHandles& handles;  ///< one easy handle for each connection
    const DownloadSettings& settings;
    HeldRanges held;  ///< what the partial file holds of the resource now
    int connections;  ///< the most at once; 1 fetches the holes one after another
    /// Every request asks for the rest of the file from its piece's first
    /// byte ("Range:bytes=a-"), as a single try's does, for a server that
    /// answered a closed range with something else.
    bool open_requests = false;
};

struct SegmentedOutcome {
    TryOutcome outcome;
    /// A piece ran out of its retries: the download fails without another try.
    bool final = false;
    /// The server answered a range with something else while no other
    /// connection worked: the next tries ask as a single try would.
    bool ranges_unreliable = false;
    /// What the partial file holds after the try.
    std::int64_t held_bytes = 0;
};

/// Runs the try; the tally's progress counts the bytes held of the whole.
SegmentedOutcome run_segmented_try(const SegmentedTry& input);

}  // namespace brindlecast
