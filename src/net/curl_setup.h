#pragma once
// Options every transfer of the program sets on its libcurl handle, so that
// queries and downloads agree on whom they trust and where they may go.
// Internal to the net layer.

#include <string_view>

#include <curl/curl.h>

#include "net/net_settings.h"

namespace brindlecast {

/// Trust anchors for HTTPS: the CA file, else the built-in PEM, else the
/// system's store. False when libcurl refused one.
bool apply_trust(CURL* easy, const NetSettings& net);

/// Joins the transfer to net's connection cache, when it names one.
bool apply_connections(CURL* easy, const NetSettings& net);

/// Web addresses only, and no way down: a transfer that starts over https
/// follows redirects to https only. False when libcurl refused one.
bool apply_protocols(CURL* easy, std::string_view url);

}  // namespace brindlecast
