/*
 * Turns judge_answer's verdict on an answer's head into a plan. A whole answer restarts the
 * partial file with fresh validators. A tail continues only when its validators match those
 * already known. Any other verdict ends the try with a reason for the notice.
 */
#include "net/try_answer.h"

#include <utility>

namespace brindlecast {
namespace {

AnswerPlan ends(TryEnd end, std::string reason) {
    AnswerPlan plan;
    plan.end = end;
    plan.reason = std::move(reason);
    return plan;
}

std::string status_reason(const AnswerHead& head) {
    return "HTTP status " + std::to_string(head.status());
}

std::string broken_reason(const AnswerHead& head, std::int64_t offset) {
    if (head.content_length_broken()) return "the answer's Content-Length headers disagree";
    return "the answer's Content-Range is not the rest of the file from byte " +
           std::to_string(offset);
}

PartialValidators validators_of(const AnswerHead& head, const std::string& address,
                                std::int64_t total) {
    return {address, total, head.etag(), head.last_modified()};
}

// The rest of a resource: taken only when it is the same resource as the
// bytes before it.
AnswerPlan plan_tail(const AnswerHead& head, std::int64_t offset, const std::string& address,
                     const PartialValidators& known) {
    // A tail verdict implies the head carries a Content-Range, which is dereferenced here.
    const ContentRange range = *head.content_range();
    AnswerPlan plan;
    plan.total = range.total;
    // With nothing earlier to compare against, the tail's own validators are recorded.
    if (offset == 0 || known.address.empty()) {
        plan.record = validators_of(head, address, range.total);
        return plan;
    }
    // A known field that is unknown (total below 0, empty string) matches anything; a known total
    // of 1000 against a range total of 1200 ends as changed.
    const bool same = (known.total < 0 || known.total == range.total) &&
                      (known.etag.empty() || known.etag == head.etag()) &&
                      (known.last_modified.empty() || known.last_modified == head.last_modified());
    if (!same) return ends(TryEnd::changed, "the file changed on the server");
    // No record: the sidecar goes on naming the resource it names now.
    return plan;
}

}  // namespace

AnswerPlan plan_answer(const AnswerHead& head, std::int64_t offset, const std::string& address,
                       const PartialValidators& known, std::optional<std::int64_t> last) {
    AnswerPlan plan;
    switch (judge_answer(head, offset, last)) {
        case AnswerVerdict::whole:
            plan.starts_over = true;
            // Progress takes 0 for an unknown length, but the record takes -1 so that a later
            // tail's size check matches any total.
            plan.total = head.content_length().value_or(0);
            plan.record = validators_of(head, address, head.content_length().value_or(-1));
            break;
        case AnswerVerdict::tail:
            plan = plan_tail(head, offset, address, known);
            break;
        case AnswerVerdict::server_error:
            return ends(TryEnd::server_error, status_reason(head));
        case AnswerVerdict::status:
            // What the partial file holds may be all there is: the server
            // cannot give a range beyond the end. Start over rather than
            // fail on every later run.
            if (head.status() == 416 && offset > 0) {
                return ends(TryEnd::changed, "the range asked for is past the end");
            }
            return ends(TryEnd::status, status_reason(head));
        case AnswerVerdict::broken:
            return ends(TryEnd::broken, broken_reason(head, offset));
    }
    // Reached by whole and tail verdicts, including a tail that ended as changed.
    plan.announced = announced_length(head);
    return plan;
}

}  // namespace brindlecast
