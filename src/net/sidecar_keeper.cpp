#include "net/sidecar_keeper.h"

namespace brindlecast {

bool SidecarKeeper::record(const PartialValidators& validators) {
    known_ = validators;
    return part_.store_validators(known_);
}

}  // namespace brindlecast
