#pragma once
// What a retrieval takes from its surroundings.

#include <functional>
#include <string>
#include <string_view>

#include "log/log_sink.h"
#include "log/notifier.h"
#include "net/download.h"
#include "net/net_settings.h"
#include "text/clock.h"

namespace brindlecast {

class NameClaims;

struct Environment {
    std::string resource_host;  ///< host[:port] of the resource library, over http://
    std::string preview_host;   ///< host[:port] of the document-preview server, over https://
    std::string run_directory;  ///< where files are saved, without a trailing "/"
    LogSink* log = nullptr;
    Notifier* notifier = nullptr;
    const Clock* clock = &system_clock();
    /// Trust, the stop request and the bounds for every query and download.
    NetSettings net;
    /// Continue what an earlier run left in a partial file; false starts over.
    bool continue_partial = true;
    /// Told the numbers of every download block just before its "已下载:"
    /// line is logged, for a front that shows more than the line; may be empty.
    ProgressRoutine on_progress;
    /// Told the full local path (code page 936) of each download just before
    /// it starts, for a front that shows which file is on its way; may be empty.
    std::function<void(std::string_view local_path)> on_download;
    /// The names the files of a batch are saved under (not owned): a download
    /// never replaces a file another entry of the batch saved. None: every
    /// file goes under its own name (a single retrieval, the desktop program).
    NameClaims* name_claims = nullptr;
};

}  // namespace brindlecast
