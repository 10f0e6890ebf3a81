/*
 * Builds the key a transfer is counted under and takes a slot there. When no limit applies, it
 * returns an empty slot that limits nothing.
 */
#include "net/transfer_slot.h"

#include "net/web_address.h"
#include "text/text_ops.h"

namespace brindlecast {

std::string host_key(std::string_view address) {
    const std::optional<AddressParts> parts = address_parts(address);
    if (!parts || parts->host.empty() || parts->port.empty()) return {};
    // Host names compare without case; "Example.org" and "example.org" are one server.
    return fold_case(parts->host) + ":" + parts->port;
}

std::optional<HostSlot> slot_for_transfer(const NetSettings& net, std::string_view address) {
    if (net.stop.stop_requested()) return std::nullopt;
    if (net.host_slots == nullptr) return HostSlot();
    const std::string key = host_key(address);
    // An unreadable address is not counted; the transfer goes ahead and fails on its own.
    if (key.empty()) return HostSlot();
    HostSlot slot = net.host_slots->acquire(key, net.stop);
    // A falsy slot means stop ended the wait.
    if (!slot) return std::nullopt;
    return slot;
}

}  // namespace brindlecast
