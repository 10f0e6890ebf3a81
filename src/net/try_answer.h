#pragma once
// The verdict of one download try on the answer it got, once its head is in:
// whether its body is stored, what the partial file holds from then on, and
// why the try ends when it is not. Pure: no file, no transfer. Internal to
// the net layer.

#include <cstdint>
#include <optional>
#include <string>

#include "net/answer_head.h"
#include "net/partial_sidecar.h"
#include "net/retry_rule.h"

namespace brindlecast {

struct AnswerPlan {
    /// complete: the body is stored; anything else: why the try ends.
    TryEnd end = TryEnd::complete;
    std::string reason;  ///< for the notice, when the try ends
    /// The body is the whole resource: the partial file starts over with it.
    bool starts_over = false;
    /// The resource the partial file holds from now on, for its sidecar;
    /// none: the one it already names.
    std::optional<PartialValidators> record;
    /// The whole resource's size for progress; 0 when unknown.
    std::int64_t total = 0;
    /// The body bytes the answer announces.
    std::optional<std::int64_t> announced;
};

/// The plan for head, the answer to a request for address (as it went on
/// the wire) from offset on (to the end, or to the byte last), when the
/// partial file holds bytes of the resource known names (empty address:
/// nothing known).
AnswerPlan plan_answer(const AnswerHead& head, std::int64_t offset, const std::string& address,
                       const PartialValidators& known, std::optional<std::int64_t> last = std::nullopt);

}  // namespace brindlecast
