#pragma once
// One request of a download over several connections: its answer judged by
// the download once its head is in, its body written in blocks at the place
// the answer says it belongs, and never past the end of the piece its
// connection works. Internal to the net layer.

#include <cstdint>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "net/answer_head.h"
#include "net/block_writer.h"
#include "net/download_handle.h"
#include "net/download_tally.h"
#include "net/download_try.h"
#include "net/partial_file.h"
#include "net/segment_plan.h"
#include "net/transfer_loop.h"

namespace brindlecast {

/// The download's verdict on a transfer's answer.
struct SegmentAnswer {
    TryEnd end = TryEnd::complete;  ///< complete: the body is stored; else why the request ends
    std::string reason;
    std::int64_t position = 0;      ///< where the body's first byte belongs
    std::optional<std::int64_t> announced;
};

class SegmentTransfer {
public:
    /// The download the transfer belongs to.
    class Owner {
    public:
        /// The transfer's answer head is in: whether and where its body is stored.
        virtual SegmentAnswer accept(const SegmentTransfer& transfer) = 0;
        /// How many more bytes the connection may write from written_end on; nullopt: no bound.
        virtual std::optional<std::int64_t> room(int connection, std::int64_t written_end) = 0;
        /// The connection wrote the next `bytes` of its piece.
        virtual SegmentPlan::Step written(int connection, std::int64_t bytes) = 0;

    protected:
        ~Owner() = default;
    };

    struct End {
        TryOutcome outcome;
        bool trusted = false;    ///< its answer was accepted
        bool cut_short = false;  ///< ended on purpose at the end of its piece
        std::int64_t body_bytes = 0;
    };

    SegmentTransfer(Owner& owner, int connection, TryRequest request, PartialFile& part,
                    DownloadTally& tally);
    SegmentTransfer(const SegmentTransfer&) = delete;
    SegmentTransfer& operator=(const SegmentTransfer&) = delete;

    /// Resets easy and sets it up for the request; false when libcurl refused an option.
    bool set_up(CURL* easy, const NetSettings& net);
    /// How the request ended, once the transfer did.
    End finish(const TransferResult& result);

    int connection() const { return connection_; }
    const TryRequest& request() const { return request_; }
    const AnswerHead& head() const { return head_; }

private:
    static size_t on_data(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
    std::size_t take_header(std::string_view line);
    bool take(const char* data, std::size_t size);
    bool take_within_piece(const char* data, std::size_t size);
    bool judge();
    void complete_body(bool transfer_ok);
    bool fail(TryEnd end, std::string reason);

    Owner& owner_;
    const int connection_;
    const TryRequest request_;
    DownloadTally& tally_;
    BlockWriter writer_;
    CurlList headers_;
    TrustHold trust_;
    AnswerHead head_;
    std::optional<DownloadTally::SteadyClock::time_point> head_end_;
    bool judged_ = false;
    bool cut_short_ = false;
    std::int64_t body_bytes_ = 0;
    std::optional<std::int64_t> announced_;
    bool threw_ = false;
    TryOutcome outcome_;
};

}  // namespace brindlecast
