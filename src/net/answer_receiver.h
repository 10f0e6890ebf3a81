#pragma once
// What every transfer of a download does with its answer: collect the head,
// judge it once before the first body byte is stored, hold the body to the
// length it announced and write it in blocks. A kind of transfer says how its
// answer is judged and where the bytes go. Internal to the net layer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "net/answer_head.h"
#include "net/block_writer.h"
#include "net/curl_handles.h"
#include "net/curl_setup.h"
#include "net/download_handle.h"
#include "net/download_tally.h"
#include "net/net_settings.h"
#include "net/partial_file.h"
#include "net/try_answer.h"
#include "net/transfer_loop.h"

namespace brindlecast {

struct TryOutcome {
    TryEnd end = TryEnd::failed;
    long status = 0;
    std::string reason;             ///< for the notice: why it failed
    std::optional<std::chrono::seconds> retry_after;
};

/// A failed try for a reason of its own, with no answer to go by.
TryOutcome failed_try(std::string reason);

/// How a transfer that brought no verdict of its own ended: stopped, too
/// slow, or what libcurl's result says.
void explain_end(TryOutcome& outcome, const TransferResult& result);

/// The verdict on an answer's head: whether its body is stored, and where.
struct BodyPlace {
    TryEnd end = TryEnd::complete;  ///< complete: the body is stored; else why the request ends
    std::string reason;
    std::int64_t position = 0;      ///< where the body's first byte belongs
    std::optional<std::int64_t> announced;  ///< the body's length, when the answer says it
};

class AnswerReceiver {
public:
    AnswerReceiver(const AnswerReceiver&) = delete;
    AnswerReceiver& operator=(const AnswerReceiver&) = delete;

    /// Resets easy and sets it up for request; false when libcurl refused an option.
    bool set_up(CURL* easy, const TryRequest& request, const NetSettings& net);
    /// The answer's head as far as it came.
    const AnswerHead& head() const { return head_; }

protected:
    AnswerReceiver(PartialFile& part, DownloadTally& tally) : tally_(tally), writer_(part, tally) {}
    ~AnswerReceiver() = default;

    /// Called once, when the head is in: whether and where the body goes.
    virtual BodyPlace accept() = 0;
    /// Stores body bytes that passed the checks; false ends the transfer,
    /// after fail() or, with ended_on_purpose(), because no more is wanted.
    virtual bool store(const char* data, std::size_t size) { return store_all(data, size); }
    /// True once the transfer was ended because its bytes were all it had to bring.
    virtual bool ended_on_purpose() const { return false; }

    /// How the transfer ended: the answer's own verdict where it brought
    /// one, else what ended the transfer. `accepted` says whether the answer
    /// was taken and every byte of it that came is good.
    TryOutcome conclude(const TransferResult& result, bool* accepted = nullptr);

    /// Writes all of data at the writer's place; false with fail() when it cannot.
    bool store_all(const char* data, std::size_t size);
    bool fail(TryEnd end, std::string reason);
    BlockWriter& writer() { return writer_; }
    DownloadTally& tally() { return tally_; }
    std::int64_t body_bytes() const { return body_bytes_; }

private:
    static size_t on_data(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
    std::size_t take_header(std::string_view line);
    bool take(const char* data, std::size_t size);
    bool judge();
    void complete_body(bool transfer_ok);

    DownloadTally& tally_;
    BlockWriter writer_;
    CurlList headers_;
    TrustHold trust_;
    AnswerHead head_;
    std::optional<DownloadTally::SteadyClock::time_point> head_end_;
    bool judged_ = false;
    std::int64_t body_bytes_ = 0;
    std::optional<std::int64_t> announced_;
    bool threw_ = false;
    TryOutcome outcome_;
};

}  // namespace brindlecast
