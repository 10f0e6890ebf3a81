#pragma once
// What a retrieval takes from its surroundings.

#include <string>

#include "log/log_sink.h"
#include "log/notifier.h"
#include "net/net_settings.h"
#include "text/clock.h"

namespace brindlecast {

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
};

}  // namespace brindlecast
