#pragma once
// What the partial file is known to hold the start of, kept in step with its
// sidecar: a new resource's validators reach the sidecar before its first
// byte reaches the partial file, so the pair on disk always agrees.
// Internal to the net layer.

#include "net/partial_file.h"
#include "net/partial_sidecar.h"

namespace brindlecast {

class SidecarKeeper {
public:
    explicit SidecarKeeper(PartialFile& part) : part_(part) {}

    /// Takes what the sidecar on disk names.
    void load() { known_ = part_.stored_validators(); }
    /// Ranges named beyond the partial file's size are not held after all.
    void hold_at_most(std::int64_t size);
    /// The partial file holds nothing known any more (restarting it drops the sidecar).
    void forget() { known_ = {}; }
    /// From now on the partial file holds the start of validators' resource;
    /// false (errno set) when the sidecar could not be written.
    bool record(const PartialValidators& validators);

    /// Empty address: nothing known.
    const PartialValidators& known() const { return known_; }

private:
    PartialFile& part_;
    PartialValidators known_;
};

}  // namespace brindlecast
