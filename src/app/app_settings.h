#pragma once
// What the desktop program takes from its surroundings; tests pass their own.

#include <string>

#include "net/net_settings.h"
#include "text/clock.h"

namespace brindlecast {

struct AppSettings {
    std::string resource_host;  ///< host[:port] of the resource library, over http://
    std::string preview_host;   ///< host[:port] of the document-preview server, over https://
    std::string run_directory;  ///< CP936; where files are saved, without a trailing "/"
    bool make_run_directory = false;  ///< Go! creates run_directory when it is missing
    std::string ca_file;        ///< certificates (PEM file) trusted for HTTPS instead of the system's store
    std::string loopback_ca_pem;  ///< certificates (PEM) trusted in addition, for loopback hosts only
    TransferLimits limits;      ///< bounds for every query and download; tests shrink them
    const Clock* clock = &system_clock();
};

}  // namespace brindlecast
