/*
 * Trims the held ranges to the file's size and records validators in memory first, then writes
 * them to the sidecar.
 */
#include "net/sidecar_keeper.h"

#include <algorithm>

namespace brindlecast {

void SidecarKeeper::hold_at_most(std::int64_t size) {
    if (!known_.held) return;
    HeldRanges within;
    for (const ByteRange& range : known_.held->ranges()) {
        within.add({range.first, std::min(range.end, size)});
    }
    known_.held = within;
}

bool SidecarKeeper::record(const PartialValidators& validators) {
    // Memory keeps the new validators even when the sidecar write fails.
    known_ = validators;
    return part_.store_validators(known_);
}

}  // namespace brindlecast
