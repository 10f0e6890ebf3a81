/*
 * Puts a link relay in front of each of the demo server's two servers. The server starts first so
 * its ports are known, then each relay forwards from loopback to one of them, and last the library
 * is told to name the relays in its answers. url_of, case_url and cli_command read the relays'
 * hosts, so they work only after start() has created the relays.
 */
#include "relayed_library.h"

#include <cstdlib>
#include <utility>

namespace brindlecast::bench {

RelayedLibrary::RelayedLibrary(demo::Catalogue catalogue, const relay::LinkSettings& link)
    : server_(std::move(catalogue)), link_(link) {}

std::string RelayedLibrary::start() {
    if (!server_.start()) return "demo library: " + server_.error();
    const auto port_of = [](const std::string& host) { return std::atoi(host.c_str() + host.rfind(':') + 1); };
    resource_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.resource_host()), link_);
    preview_ = std::make_unique<relay::LinkRelay>("127.0.0.1", port_of(server_.preview_host()), link_);
    // Short-circuits, so a resource relay that fails leaves the preview relay unstarted; both
    // error texts are joined.
    if (!resource_->start() || !preview_->start()) return "relay: " + resource_->error() + preview_->error();
    // Every address in the answers names a relay, so no request goes around one.
    server_.library().set_hosts(resource_->host(), preview_->host());
    return {};
}

std::string RelayedLibrary::url_of(const demo::ReceivedRequest& request) const {
    return request.server == demo::ServerRole::resource ? "http://" + resource_->host() + request.target
                                                        : "https://" + preview_->host() + request.target;
}

std::string RelayedLibrary::case_url(const std::string& id) const {
    return "http://" + resource_->host() + "/cases?id=" + id;
}

std::vector<std::string> RelayedLibrary::cli_command(const std::string& cli,
                                                     const std::filesystem::path& output_dir) const {
    return {cli,        "--resource-host", resource_->host(),           "--preview-host", preview_->host(),
            "--ca-file", demo::demo_certificate_path(), "--output-dir", output_dir.string()};
}

}  // namespace brindlecast::bench
