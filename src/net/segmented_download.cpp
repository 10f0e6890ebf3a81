#include "net/segmented_download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "log/activity_log.h"
#include "net/segment_plan.h"
#include "net/segment_transfer.h"
#include "net/transfer_loop.h"
#include "net/transfer_slot.h"
#include "net/try_answer.h"
#include "text/format_number.h"

namespace brindlecast {
namespace {

using Clock = std::chrono::steady_clock;

// However few bytes came, the sidecar names them within this time: a run
// killed while its server holds still loses none of them.
constexpr auto kSidecarEveryTime = std::chrono::seconds(1);

// Waits until the moment, unless stop is asked for first; false then.
bool wait_until(Clock::time_point moment, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return !woken.wait_until(lock, stop, moment, [] { return false; });
}

BodyPlace refusal(TryEnd end, std::string reason) {
    BodyPlace answer;
    answer.end = end;
    answer.reason = std::move(reason);
    return answer;
}

TryOutcome outcome_of(TryEnd end, std::string reason) {
    TryOutcome outcome;
    outcome.end = end;
    outcome.reason = std::move(reason);
    return outcome;
}

class SegmentedDownload final : public SegmentTransfer::Owner {
public:
    explicit SegmentedDownload(const SegmentedTry& input)
        : in_(input),
          net_(input.settings.net),
          host_(host_key(input.first.address)),
          held_(input.held),
          cap_(std::max(1, input.connections)),
          connections_(static_cast<std::size_t>(cap_)),
          driver_(input.handles.multi(), net_) {
        for (std::size_t i = 0; i < connections_.size(); ++i) connections_[i].easy = input.handles.easy(i);
    }

    SegmentedOutcome run();

    BodyPlace accept(const SegmentTransfer& transfer) override {
        return first_answered_ ? accept_piece(transfer) : accept_first(transfer);
    }

    std::optional<std::int64_t> room(int connection, std::int64_t written_end) override {
        if (!plan_) return std::nullopt;
        const std::optional<ByteRange> piece = plan_->piece_of(connection);
        return piece ? piece->end - written_end : 0;
    }

    SegmentPlan::Step written(int connection, std::int64_t bytes) override {
        if (!plan_) return SegmentPlan::Step::go_on;
        connections_[static_cast<std::size_t>(connection)].unrecorded += bytes;
        return plan_->received(connection, bytes);
    }

private:
    struct Connection {
        CURL* easy = nullptr;
        std::unique_ptr<SegmentTransfer> transfer;
        std::optional<RetryBudget> budget;  // of the piece it works
        std::optional<Clock::time_point> retry_at;
        std::int64_t asked_from = 0;  // the range its request asked for
        std::int64_t asked_to = 0;
        std::int64_t unrecorded = 0;  // written since the sidecar last named the ranges held
        HostSlot slot;
        bool dropped = false;
        bool proven = false;  // an answer of its was trusted
        bool busy() const { return transfer != nullptr || retry_at.has_value(); }
        // Works now, or worked and will take more.
        bool working() const { return !dropped && (busy() || proven); }
    };

    void start_first();
    BodyPlace accept_first(const SegmentTransfer& transfer);
    BodyPlace accept_piece(const SegmentTransfer& transfer);
    bool start(int id, const TryRequest& request, std::int64_t asked_to);
    void launch();
    bool take_slot(Connection& connection);
    void end_of(int id, const TransferResult& result);
    void retry_later(int id, const TryOutcome& outcome);
    void finish(TryOutcome outcome, bool final = false);
    bool sidecar_due() const;
    void store_sidecar();

    int working_count() const {
        return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                              [](const Connection& c) { return c.working(); }));
    }
    int busy_count() const {
        return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                              [](const Connection& c) { return c.busy(); }));
    }
    std::optional<Clock::time_point> next_retry() const {
        std::optional<Clock::time_point> next;
        for (const Connection& c : connections_) {
            if (c.retry_at && (!next || *c.retry_at < *next)) next = c.retry_at;
        }
        return next;
    }
    int id_of(CURL* easy) const {
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            if (connections_[i].easy == easy) return static_cast<int>(i);
        }
        return -1;
    }

    const SegmentedTry& in_;
    const NetSettings& net_;
    const std::string host_;
    HeldRanges held_;
    std::optional<SegmentPlan> plan_;
    int cap_;
    bool first_answered_ = false;
    bool split_pending_ = false;
    bool done_ = false;
    SegmentedOutcome result_;
    Clock::time_point stored_at_ = Clock::now();
    std::vector<Connection> connections_;
    // Declared last, so it lets go of the handles before the transfers go.
    TransferDriver driver_;
};

SegmentedOutcome SegmentedDownload::run() {
    in_.tally.try_begins(held_.held_bytes());
    // The first connection waits for a slot of its host; the others only
    // take one that is free.
    std::optional<HostSlot> slot = slot_for_transfer(net_, in_.first.address);
    if (!slot) {
        finish(outcome_of(TryEnd::stopped, "stopped"));
    } else {
        connections_[0].slot = std::move(*slot);
        start_first();
    }
    while (!done_) {
        launch();
        if (done_) break;
        if (driver_.empty()) {
            const std::optional<Clock::time_point> wake = next_retry();
            if (plan_ && plan_->complete()) {
                finish(outcome_of(TryEnd::complete, ""));
            } else if (!wake) {
                finish(outcome_of(TryEnd::failed, "no connection could go on"));
            } else if (!wait_until(*wake, net_.stop)) {
                finish(outcome_of(TryEnd::stopped, "stopped"));
            }
            continue;
        }
        const TransferDriver::Ended ended = driver_.run_until(
            next_retry().value_or(Clock::time_point::max()), [this] { return split_pending_ || sidecar_due(); });
        if (ended.easy != nullptr) end_of(id_of(ended.easy), ended.result);
        if (!done_ && sidecar_due()) store_sidecar();
        if (!done_ && plan_ && plan_->complete() && driver_.empty()) finish(outcome_of(TryEnd::complete, ""));
    }
    // What came stays named for the next try or run; a finished file needs no sidecar.
    if (plan_ && result_.outcome.end != TryEnd::complete) store_sidecar();
    result_.held_bytes = plan_ ? plan_->held().held_bytes() : in_.part.size();
    return result_;
}

// The first request is a single try's, for the rest of the file from its
// first byte missing; when more is held behind the first hole, for that
// hole alone.
void SegmentedDownload::start_first() {
    TryRequest first = in_.first;
    std::int64_t asked_to = -1;
    const std::int64_t total = in_.sidecar.known().total;
    if (held_.held_bytes() != held_.first_missing() && total > 0 && !in_.open_requests) {
        const std::vector<ByteRange> holes = held_.gaps(total);
        if (!holes.empty() && holes.front().end < total) {
            asked_to = holes.front().end;
            first.header_block += format_number(asked_to - 1);
        }
    }
    start(0, first, asked_to);
}

// The first answer is judged as a single try's; when it shows the server
// takes ranges and enough is missing, the missing bytes are cut into pieces.
BodyPlace SegmentedDownload::accept_first(const SegmentTransfer& transfer) {
    const AnswerHead& head = transfer.head();
    const Connection& first = connections_[static_cast<std::size_t>(transfer.connection())];
    const std::optional<std::int64_t> last =
        first.asked_to < 0 ? std::nullopt : std::optional(first.asked_to - 1);
    const AnswerPlan answer =
        plan_answer(head, in_.first.offset, in_.first.address, in_.sidecar.known(), last);
    if (answer.end != TryEnd::complete) return refusal(answer.end, answer.reason);
    first_answered_ = true;
    if (answer.starts_over) {
        if (in_.part.size() > 0 && !in_.part.restart()) return refusal(TryEnd::local, std::strerror(errno));
        in_.tally.restart();
        held_ = HeldRanges();
    }
    in_.tally.answer_total(answer.total);
    PartialValidators known = answer.record ? *answer.record : in_.sidecar.known();
    const std::int64_t position = answer.starts_over ? 0 : in_.first.offset;
    const bool takes_ranges = head.status() == 206 || (head.status() == 200 && head.content_length() &&
                                                       head.accepts_byte_ranges());
    const bool split = in_.connections > 1 && takes_ranges && known.total > 0 &&
                       known.total - held_.held_bytes() >= kLeastSplitBytes;
    // Ranges held beyond the first hole: their holes are fetched one by one.
    const bool scattered = held_.held_bytes() != held_.first_missing();
    if (known.total > 0 && (split || scattered)) {
        plan_.emplace(known.total, held_);
        plan_->split(transfer.connection(), position, split ? in_.connections : 1,
                     first.asked_to < 0 ? known.total : first.asked_to);
        cap_ = split ? in_.connections : 1;
        split_pending_ = split;
        known.held = plan_->held();
        // The sidecar names the ranges before the file takes its whole size.
        if (!in_.sidecar.record(known) || !in_.part.set_size(known.total)) {
            return refusal(TryEnd::local, std::strerror(errno));
        }
    } else if (answer.record) {
        known.held.reset();
        if (!in_.sidecar.record(known)) return refusal(TryEnd::local, std::strerror(errno));
    }
    BodyPlace accepted;
    accepted.position = position;
    accepted.announced = answer.announced;
    return accepted;
}

// A piece's answer must be exactly its range of the same resource.
BodyPlace SegmentedDownload::accept_piece(const SegmentTransfer& transfer) {
    const AnswerHead& head = transfer.head();
    const Connection& connection = connections_[static_cast<std::size_t>(transfer.connection())];
    const std::string status = "HTTP status " + std::to_string(head.status());
    const std::optional<std::int64_t> last =
        connection.asked_to < 0 ? std::nullopt : std::optional(connection.asked_to - 1);
    switch (judge_answer(head, connection.asked_from, last)) {
        case AnswerVerdict::tail:
            break;
        case AnswerVerdict::whole:
            return refusal(TryEnd::broken, "the server answered a range with the whole file");
        case AnswerVerdict::server_error:
            return refusal(TryEnd::server_error, status);
        case AnswerVerdict::status:
            return refusal(TryEnd::status, status);
        case AnswerVerdict::broken:
            return refusal(TryEnd::broken, "the answer's Content-Range is not the range asked for");
    }
    const PartialValidators& known = in_.sidecar.known();
    const bool same = head.content_range()->total == known.total &&
                      (known.etag.empty() || known.etag == head.etag()) &&
                      (known.last_modified.empty() || known.last_modified == head.last_modified());
    if (!same) return refusal(TryEnd::changed, "the file changed on the server");
    BodyPlace accepted;
    accepted.position = connection.asked_from;
    accepted.announced = announced_length(head);
    return accepted;
}

// asked_to: one past the last byte asked for; -1 for a request to the end.
bool SegmentedDownload::start(int id, const TryRequest& request, std::int64_t asked_to) {
    Connection& connection = connections_[static_cast<std::size_t>(id)];
    connection.asked_from = request.offset;
    connection.asked_to = asked_to;
    connection.transfer = std::make_unique<SegmentTransfer>(*this, id, request, in_.part, in_.tally);
    if (connection.transfer->set_up(connection.easy, net_) && driver_.attach(connection.easy)) return true;
    connection.transfer.reset();
    finish(outcome_of(TryEnd::failed, "libcurl refused the transfer's options"));
    return false;
}

// Pieces whose wait is over go on; idle connections take a waiting piece or
// half of the largest one, up to the connections the server allows.
void SegmentedDownload::launch() {
    if (!plan_) return;
    split_pending_ = false;
    const Clock::time_point now = Clock::now();
    auto request_for = [&](ByteRange range) {
        TryRequest request = in_.first;
        request.offset = range.first;
        request.header_block = download_header_block(true, range.first);
        if (!in_.open_requests) request.header_block += format_number(range.end - 1);
        return request;
    };
    const auto asked_to = [&](ByteRange range) { return in_.open_requests ? -1 : range.end; };
    for (std::size_t id = 0; id < connections_.size() && !done_; ++id) {
        Connection& connection = connections_[id];
        if (!connection.retry_at || *connection.retry_at > now || connection.transfer) continue;
        connection.retry_at.reset();
        if (const auto rest = plan_->continue_for(static_cast<int>(id))) {
            start(static_cast<int>(id), request_for(*rest), asked_to(*rest));
        }
    }
    for (std::size_t id = 0; id < connections_.size() && !done_ && busy_count() < cap_; ++id) {
        Connection& connection = connections_[id];
        if (connection.dropped || connection.busy()) continue;
        if (!take_slot(connection)) break;
        const std::optional<ByteRange> range = plan_->next_for(static_cast<int>(id));
        if (!range) break;
        connection.budget.reset();
        start(static_cast<int>(id), request_for(*range), asked_to(*range));
    }
    // An idle connection holds no slot of its host.
    for (Connection& connection : connections_) {
        if (!connection.busy()) connection.slot.release();
    }
}

// With a batch's count of transfers per host, a connection needs a slot:
// the only one of the download waits for it, the others take a free one or
// try again later.
bool SegmentedDownload::take_slot(Connection& connection) {
    if (net_.host_slots == nullptr || host_.empty() || connection.slot) return true;
    if (busy_count() > 0) {
        connection.slot = net_.host_slots->try_acquire(host_);
        return connection.slot.held();
    }
    std::optional<HostSlot> slot = slot_for_transfer(net_, in_.first.address);
    if (!slot) {
        finish(outcome_of(TryEnd::stopped, "stopped"));
        return false;
    }
    connection.slot = std::move(*slot);
    return true;
}

void SegmentedDownload::end_of(int id, const TransferResult& result) {
    if (id < 0) return;
    Connection& connection = connections_[static_cast<std::size_t>(id)];
    const SegmentTransfer::End end = connection.transfer->finish(result);
    connection.transfer.reset();
    const TryEnd how = end.outcome.end;
    connection.proven = connection.proven || end.trusted;
    // Between two requests of its own, a connection that worked still counts.
    const bool others = working_count() > (connection.proven ? 1 : 0);
    if (!end.trusted && how == TryEnd::broken && connection.asked_to >= 0 && !others) {
        // The last connection standing cannot have its range: the next try
        // asks as a single one would, for the rest from the first byte missing.
        result_.ranges_unreliable = true;
        return finish(outcome_of(TryEnd::cut, end.outcome.reason));
    }
    // Before a split, or without one, the try is the first request's.
    if (!plan_ || how == TryEnd::stopped || how == TryEnd::local || how == TryEnd::changed) {
        return finish(end.outcome);
    }
    if (how == TryEnd::complete || end.cut_short) {
        connection.budget.reset();
        if (!plan_->piece_of(id)) return;  // done: launch() finds it more
        return retry_later(id, outcome_of(TryEnd::cut, "the answer ended before its piece"));
    }
    if (!end.trusted && others) {
        // Refused, limited, or answered with something else: the others go
        // on without this connection, and no more open than now work.
        plan_->give_back(id);
        connection.dropped = true;
        connection.budget.reset();
        connection.slot.release();
        cap_ = std::max(1, working_count());
        return;
    }
    if (!worth_retrying(how)) return finish(end.outcome);
    retry_later(id, end.outcome);
}

// A piece that broke off goes on from its own bytes, under the retry rule:
// a request that brought less than kLeastProgressBytes (and not the rest of
// the piece) uses up one of the piece's retries and waits first.
void SegmentedDownload::retry_later(int id, const TryOutcome& outcome) {
    Connection& connection = connections_[static_cast<std::size_t>(id)];
    const std::optional<ByteRange> piece = plan_->piece_of(id);
    const bool further = !piece || took_further(connection.asked_from, piece->first, piece->end);
    if (!connection.budget) connection.budget.emplace(net_.limits.retries);
    if (!connection.budget->next_try(true, further, false)) return finish(outcome, true);
    if (in_.settings.log != nullptr) {
        append_log(*in_.settings.log,
                   retry_log_message(connection.budget->used(), connection.budget->retries()),
                   *in_.settings.clock);
    }
    connection.retry_at =
        Clock::now() + retry_wait(net_.limits, further, connection.budget->idle_tries(), outcome.retry_after);
}

void SegmentedDownload::finish(TryOutcome outcome, bool final) {
    if (done_) return;
    done_ = true;
    result_.outcome = std::move(outcome);
    result_.final = final;
}

bool SegmentedDownload::sidecar_due() const {
    if (!plan_) return false;
    bool any = false;
    for (const Connection& connection : connections_) {
        if (connection.unrecorded >= kSidecarEveryBytes) return true;
        any = any || connection.unrecorded > 0;
    }
    return any && Clock::now() - stored_at_ >= kSidecarEveryTime;
}

// Only ranges whose bytes were written are named.
void SegmentedDownload::store_sidecar() {
    PartialValidators known = in_.sidecar.known();
    known.held = plan_->held();
    if (!in_.sidecar.record(known)) finish(outcome_of(TryEnd::local, std::strerror(errno)));
    for (Connection& connection : connections_) connection.unrecorded = 0;
    stored_at_ = Clock::now();
}

}  // namespace

SegmentedOutcome run_segmented_try(const SegmentedTry& input) {
    SegmentedDownload download(input);
    return download.run();
}

}  // namespace brindlecast
