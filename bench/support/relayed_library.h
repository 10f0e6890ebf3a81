#pragma once
// The demo library on loopback with a link relay in front of each of its two
// servers, every address in its answers naming a relay: what the connection
// benchmarks time clients through.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_server.h"
#include "link_relay.h"

namespace brindlecast::bench {

/// What the two relays counted.
struct LinkCounts {
    relay::RelayCounters resource;
    relay::RelayCounters preview;

    std::uint64_t connections() const { return resource.connections + preview.connections; }
    std::uint64_t handshakes() const { return resource.tls_handshakes + preview.tls_handshakes; }
    LinkCounts operator-(const LinkCounts& earlier) const {
        return {resource - earlier.resource, preview - earlier.preview};
    }
};

class RelayedLibrary {
public:
    RelayedLibrary(demo::Catalogue catalogue, const relay::LinkSettings& link);

    /// Starts the library and both relays; empty when they run, else what
    /// failed ("demo library: ..." or "relay: ...").
    std::string start();

    demo::DemoLibrary& library() { return server_.library(); }
    /// Totals since start(); take two and subtract to count one client's run.
    LinkCounts counts() const { return {resource_->counters(), preview_->counters()}; }

    /// Where a request the library received goes through its relay.
    std::string url_of(const demo::ReceivedRequest& request) const;
    /// The address of an entry's page, through the resource relay.
    std::string case_url(const std::string& id) const;
    /// brindlecast-cli at cli, pointed at both relays and trusting the demo
    /// certificate, saving into output_dir; the entries' addresses go after.
    std::vector<std::string> cli_command(const std::string& cli, const std::filesystem::path& output_dir) const;

private:
    demo::DemoServer server_;
    relay::LinkSettings link_;
    std::unique_ptr<relay::LinkRelay> resource_;
    std::unique_ptr<relay::LinkRelay> preview_;
};

}  // namespace brindlecast::bench
