#pragma once
// Proves a relay keeps the link it was set to before anything is measured
// through it.

#include <cstdio>

#include "link_relay.h"

namespace brindlecast::relay {

/// Runs relays with the given link in front of loopback servers of its own and
/// checks: a new connection's first answer (two round trips), a one-byte
/// ping-pong (one round trip), a bulk transfer each way (the set bandwidth),
/// half-closes from either side, many connections at once, and the ClientHello
/// count. Prints every figure next to the set one; false when a figure is off
/// by more than its margin or a check fails.
bool run_self_check(const LinkSettings& link, std::FILE* out);

}  // namespace brindlecast::relay
