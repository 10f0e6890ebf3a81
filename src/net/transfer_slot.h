#pragma once
// Where a transfer takes its slot of the batch's count of transfers per host
// (HostSlots), before it starts, for as long as it runs.

#include <optional>
#include <string>
#include <string_view>

#include "net/host_slots.h"
#include "net/net_settings.h"

namespace brindlecast {

/// The key a transfer to address (as it goes on the wire) is counted under:
/// "host:port" as libcurl's URL parser reads them, the host in lower case and
/// the scheme's port when none is given ("http://Example.ORG/x" gives
/// "example.org:80"). Empty when the address cannot be read.
std::string host_key(std::string_view address);

/// A slot of address's host from net.host_slots, waiting while the host has
/// none free. nullopt when stop was requested, before or while waiting. An
/// empty slot, which limits nothing, when net names no HostSlots or the
/// address cannot be read (the transfer then fails on its own).
std::optional<HostSlot> slot_for_transfer(const NetSettings& net, std::string_view address);

}  // namespace brindlecast
