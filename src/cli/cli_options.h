#pragma once
// The command line of brindlecast-cli.

#include <string>
#include <string_view>
#include <vector>

#include "net/net_settings.h"

namespace brindlecast {

/// The most entries of a batch -j lets run at once: beyond it, more jobs
/// only queue up for the servers' connections.
inline constexpr int kMaxJobs = 16;
/// How many run at once without -j.
inline constexpr int kDefaultJobs = 3;
/// Connections one download may open to its host at once, without --connections.
inline constexpr int kDefaultConnections = TransferLimits().connections;

struct CliOptions {
    std::string resource_host;  ///< UTF-8 as typed
    std::string preview_host;
    std::string ca_file;
    std::string output_dir;
    std::vector<std::string> addresses;  ///< those on the command line, in order
    std::string batch_file;     ///< more addresses, read from it; "-": standard input; empty: none
    int retries = 5;            ///< further tries of a failed download
    int jobs = kDefaultJobs;    ///< entries of a batch fetched at once
    int connections = kDefaultConnections;  ///< connections of one download to its host
    bool no_continue = false;   ///< start over instead of continuing a partial file
    bool quiet = false;         ///< no progress lines, no status line
    bool help = false;
    bool version = false;
};

struct CliParse {
    bool ok = false;
    std::string error;  ///< why the arguments were refused
    CliOptions options;
};

/// Reads the arguments (without the program name) over the given defaults.
/// Needs an address or a batch file unless --help or --version is asked for.
CliParse parse_cli_arguments(const std::vector<std::string>& arguments, CliOptions defaults);

/// The --help text.
std::string cli_usage();

/// The --version text: program name, version and, when known, the source
/// revision; then the licence on a line of its own.
std::string cli_version_text(std::string_view version, std::string_view revision);

}  // namespace brindlecast
