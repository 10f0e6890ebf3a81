#pragma once
// One request of a download over several connections: its answer judged by
// the download once its head is in, its body written in blocks at the place
// the answer says it belongs, and never past the end of the piece its
// connection works. Internal to the net layer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <curl/curl.h>

#include "net/answer_receiver.h"
#include "net/download_tally.h"
#include "net/partial_file.h"
#include "net/segment_plan.h"

namespace brindlecast {

class SegmentTransfer final : public AnswerReceiver {
public:
    /// The download the transfer belongs to.
    class Owner {
    public:
        /// The transfer's answer head is in: whether and where its body is stored.
        virtual BodyPlace accept(const SegmentTransfer& transfer) = 0;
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

    /// Resets easy and sets it up for the request; false when libcurl refused an option.
    bool set_up(CURL* easy, const NetSettings& net) { return AnswerReceiver::set_up(easy, request_, net); }
    /// How the request ended, once the transfer did.
    End finish(const TransferResult& result);

    int connection() const { return connection_; }
    const TryRequest& request() const { return request_; }

private:
    BodyPlace accept() override { return owner_.accept(*this); }
    // The bytes go in as far as the connection's piece reaches.
    bool store(const char* data, std::size_t size) override;
    bool ended_on_purpose() const override { return cut_short_; }

    Owner& owner_;
    const int connection_;
    const TryRequest request_;
    bool cut_short_ = false;
};

}  // namespace brindlecast
