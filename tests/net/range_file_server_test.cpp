// The test server of the segmented downloads, checked on its own with plain
// libcurl transfers: what it answers, what it counts, and its misbehaviours.

#include "range_file_server.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brindlecast {
namespace {

using testing::file_piece;
using testing::RangeFileServer;
using Script = RangeFileServer::Script;

// Not a multiple of a MiB, so the open last range in CountsConnectionsOpenAtOnce carries 1 MiB
// plus 17 bytes.
constexpr std::int64_t kSize = 3 * 1024 * 1024 + 17;
// Upper bound for waits on the server's counters.
constexpr std::chrono::milliseconds kEventLimit(60000);

// One transfer: its answer's status, head and body, and how it ended.
struct Fetch {
    // With reuse, several Fetches share one handle and so may share one connection; owned is set
    // only for a handle made here, so the destructor cleans up only its own. The Range header goes
    // out as "Range:" plus the string, and a leading space in the string puts a space after the
    // colon.
    explicit Fetch(const std::string& url, const std::string& range = "", CURL* reuse = nullptr)
        : easy(reuse != nullptr ? reuse : curl_easy_init()), owned(reuse == nullptr) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Fetch::on_data);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        // One callback for both streams with different targets: head gathers status line and
        // headers, body only the payload.
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Fetch::on_data);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &head);
        if (!range.empty()) {
            headers = curl_slist_append(nullptr, ("Range:" + range).c_str());
        }
        // Set even when empty, so a reused handle drops the header list of the Fetch before it;
        // the list must live until the transfer ends, which the destructor keeps.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
    // A reused handle keeps pointing at this freed list; it is only performed again through a new
    // Fetch, whose constructor sets its own list first.
    ~Fetch() {
        if (owned) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    // run blocks on its own handle; in Together the multi loop calls finish instead.
    void run() { finish(curl_easy_perform(easy)); }
    void finish(CURLcode code) {
        result = code;
        // Stays 0 when no answer arrived, as with a reset connection.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    }
    // Requires CRLF on both sides, so only a whole header line matches, never a prefix of a longer
    // value.
    bool head_has(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }

    // Returning the full count tells libcurl all was taken; any other value aborts the transfer.
    static size_t on_data(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    CURL* easy;
    bool owned;
    curl_slist* headers = nullptr;
    std::string head;
    std::string body;
    long status = 0;
    CURLcode result = CURLE_OK;
};

// Fetches run side by side on one multi handle.
class Together {
public:
    Together() : multi_(curl_multi_init()) {}
    ~Together() {
        // Handles are detached before the multi handle is freed; each Fetch must outlive its
        // Together.
        for (Fetch* fetch : fetches_) curl_multi_remove_handle(multi_, fetch->easy);
        curl_multi_cleanup(multi_);
    }
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;

    // Only the pointer is kept, so the Fetch must stay alive while the transfers run.
    void add(Fetch& fetch) {
        fetches_.push_back(&fetch);
        curl_multi_add_handle(multi_, fetch.easy);
    }
    /// Drives the transfers until ready() holds or all have ended.
    void run_until(const std::function<bool()>& ready) {
        // Starting at 1 makes the loop run at least once unless ready() already holds.
        int running = 1;
        while (running > 0 && !ready()) {
            curl_multi_perform(multi_, &running);
            int queued = 0;
            // Drains the completion messages and maps each finished easy handle back to its Fetch
            // to record its result and status.
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                for (Fetch* fetch : fetches_) {
                    if (fetch->easy == message->easy_handle) fetch->finish(message->data.result);
                }
            }
            // Waits at most 20 ms, so ready() is checked again at least that often.
            if (running > 0) curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
        }
    }
    void run() {
        run_until([] { return false; });
    }

private:
    CURLM* multi_;
    std::vector<Fetch*> fetches_;
};

void run_together(const std::vector<Fetch*>& fetches) {
    Together together;
    for (Fetch* fetch : fetches) together.add(*fetch);
    together.run();
}

// A script for a file of `size` bytes; the rest as the test sets it.
Script sized(std::int64_t size, std::int64_t bytes_per_second = 0) {
    Script script;
    script.size = size;
    script.bytes_per_second = bytes_per_second;
    return script;
}

// Rebuilds [first, end) from file_piece in steps of at most 1000 bytes, advancing by what each
// call returns.
std::string bytes(std::int64_t first, std::int64_t end) {
    std::string all;
    for (std::int64_t at = first; at < end;) {
        const std::string_view piece = file_piece(at, std::min<std::int64_t>(end - at, 1000));
        all += piece;
        at += static_cast<std::int64_t>(piece.size());
    }
    return all;
}

TEST(RangeFileServer, AnswersOpenAndClosedRanges) {
    RangeFileServer server(sized(kSize));
    const struct Case {
        std::string range;
        long status;
        std::string content_range;  // empty: none
        std::int64_t first;
        std::int64_t end;
    } cases[] = {
        {"", 200, "", 0, kSize},
        {"bytes=5-", 206, "bytes 5-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize), 5, kSize},
        {" bytes=1048570-1048580", 206, "bytes 1048570-1048580/" + std::to_string(kSize), 1048570, 1048581},
        {"bytes=0-0", 206, "bytes 0-0/" + std::to_string(kSize), 0, 1},
        {"bytes=10-99999999999", 206, "bytes 10-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize), 10, kSize},
        {"bytes=" + std::to_string(kSize) + "-", 416, "bytes */" + std::to_string(kSize), 0, 0},
        {"bytes=9-3", 416, "bytes */" + std::to_string(kSize), 0, 0},
    };
    // Each case uses a new handle, so no answer follows another on one connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Fetch fetch(server.origin() + "/big.mp4", c.range);
        fetch.run();
        EXPECT_EQ(fetch.result, CURLE_OK);
        EXPECT_EQ(fetch.status, c.status);
        if (!c.content_range.empty()) {
            EXPECT_TRUE(fetch.head_has("Content-Range: " + c.content_range)) << fetch.head;
        }
        // Every answer but 416 must offer byte ranges.
        EXPECT_TRUE(fetch.head_has("Accept-Ranges: bytes") || c.status == 416);
        EXPECT_EQ(fetch.body.size(), static_cast<std::size_t>(c.end - c.first));
        // EXPECT_TRUE on the comparison keeps a failure from printing both multi-megabyte strings.
        EXPECT_TRUE(fetch.body == bytes(c.first, c.end));
    }
}

TEST(RangeFileServer, KeepsAConnectionAliveAndCountsIt) {
    Script script = sized(kSize);
    script.files["/v/meta.json"] = R"({"a":1})";
    RangeFileServer server(script);
    // One handle for both fetches, so the second can reuse the first's connection;
    // total_connections of 1 checks that.
    CURL* easy = curl_easy_init();
    {
        Fetch meta(server.origin() + "/v/meta.json", "", easy);
        meta.run();
        EXPECT_EQ(meta.body, R"({"a":1})");
    }
    {
        Fetch file(server.origin() + "/v/big.mp4", "bytes=100-199", easy);
        file.run();
        EXPECT_EQ(file.status, 206);
        EXPECT_TRUE(file.body == bytes(100, 200));
    }
    EXPECT_EQ(server.total_connections(), 1);
    EXPECT_EQ(server.requests().size(), 2u);
    // The count may trail the client by the last piece.
    EXPECT_TRUE(server.wait_for_bytes_sent(100, kEventLimit));
    // The 7-byte meta body is not counted, so 100 is exactly bytes 100 to 199.
    EXPECT_EQ(server.body_bytes_sent(), 100);  // the small file is no body of the file
    curl_easy_cleanup(easy);
}

TEST(RangeFileServer, CountsConnectionsOpenAtOnce) {
    // Capped, so that the three overlap for certain.
    RangeFileServer server(sized(kSize, 8 * 1024 * 1024));
    Fetch a(server.origin() + "/f", "bytes=0-1048575");
    Fetch b(server.origin() + "/f", "bytes=1048576-2097151");
    Fetch c(server.origin() + "/f", "bytes=2097152-");
    // The ranges meet at 1048576 and 2097152, so the three bodies in order make the whole file.
    run_together({&a, &b, &c});
    for (Fetch* fetch : {&a, &b, &c}) {
        EXPECT_EQ(fetch->result, CURLE_OK);
        EXPECT_EQ(fetch->status, 206);
    }
    EXPECT_TRUE(a.body + b.body + c.body == bytes(0, kSize));
    EXPECT_EQ(server.peak_connections(), 3);
    EXPECT_EQ(server.total_connections(), 3);
    EXPECT_TRUE(server.wait_for_bytes_sent(kSize, kEventLimit));
    EXPECT_EQ(server.body_bytes_sent(), kSize);
}

TEST(RangeFileServer, TurnsAwayAConnectionBeyondItsLimit) {
    const struct Case {
        RangeFileServer::Refusal refusal;
        long status;
        CURLcode result;
    } cases[] = {
        {RangeFileServer::Refusal::status_429, 429, CURLE_OK},
        {RangeFileServer::Refusal::status_503, 503, CURLE_OK},
        {RangeFileServer::Refusal::reset, 0, CURLE_RECV_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Script script = sized(kSize, 8 * 1024 * 1024);
        // a and b ask to the end of a capped file, so both stay open while the third connects.
        script.max_connections = 2;
        script.refusal = c.refusal;
        RangeFileServer server(script);
        Fetch a(server.origin() + "/f", "bytes=0-");
        Fetch b(server.origin() + "/f", "bytes=1048576-");
        Fetch refused(server.origin() + "/f", "bytes=2097152-");
        Together together;
        together.add(a);
        together.add(b);
        // The third comes once the first two are being served.
        together.run_until([&] { return server.body_bytes_sent() > 0 && server.requests().size() == 2; });
        // Added only after both are served, so this is the third connection, beyond the limit of
        // 2.
        together.add(refused);
        together.run();
        EXPECT_EQ(a.status, 206);
        EXPECT_EQ(b.status, 206);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.result, c.result);
        EXPECT_TRUE(refused.body.empty());
        // The turned-away connection is still counted.
        EXPECT_EQ(server.total_connections(), 3);
    }
}

TEST(RangeFileServer, MisbehavesOnCue) {
    const std::string total = "/" + std::to_string(kSize);
    using Wrong = RangeFileServer::WrongRange;
    Script ignoring = sized(kSize);
    ignoring.ignore_ranges = true;
    // A copy of ignoring with Accept-Ranges off, so it also ignores ranges; its case sends none.
    Script plain = ignoring;
    plain.accept_ranges = false;
    auto wrong = [](Wrong how) {
        Script script = sized(kSize);
        script.wrong_range = how;
        return script;
    };
    const struct Case {
        const char* name;
        Script script;
        std::string range;
        long status;
        std::string header;  // a line the answer holds
        std::int64_t first;
        std::int64_t end;
    } cases[] = {
        {"ranges ignored", ignoring, "bytes=100-199", 200, "Accept-Ranges: bytes", 0, kSize},
        {"no Accept-Ranges", plain, "", 200, "Content-Length: " + std::to_string(kSize), 0, kSize},
        {"shifted", wrong(Wrong::shifted), "bytes=100-199", 206, "Content-Range: bytes 101-200" + total, 101, 201},
        {"to the end", wrong(Wrong::to_the_end), "bytes=100-199", 206,
         "Content-Range: bytes 100-" + std::to_string(kSize - 1) + total, 100, kSize},
        {"shorter", wrong(Wrong::shorter), "bytes=100-199", 206, "Content-Range: bytes 100-198" + total, 100, 199},
        {"an open range is never wrong", wrong(Wrong::shifted), "bytes=100-", 206,
         "Content-Range: bytes 100-" + std::to_string(kSize - 1) + total, 100, kSize},
    };
    // shifted answers 101-200 for 100-199, shorter stops one byte early at 198, and to_the_end
    // runs to kSize - 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeFileServer server(c.script);
        Fetch fetch(server.origin() + "/f", c.range);
        fetch.run();
        EXPECT_EQ(fetch.status, c.status);
        EXPECT_TRUE(fetch.head_has(c.header)) << fetch.head;
        // The body follows the Content-Range the server claims, not the range asked for.
        EXPECT_TRUE(fetch.body == bytes(c.first, c.end));
    }
}

TEST(RangeFileServer, ChangesItsETagAfterTheFirstAnswer) {
    Script script = sized(kSize);
    // The argument is the answer's number, so only answer 0 carries "one".
    script.etag = [](int answer) { return std::string(answer == 0 ? "\"one\"" : "\"two\""); };
    RangeFileServer server(script);
    Fetch first(server.origin() + "/f", "bytes=0-9");
    first.run();
    Fetch second(server.origin() + "/f", "bytes=10-19");
    second.run();
    EXPECT_TRUE(first.head_has("ETag: \"one\""));
    EXPECT_TRUE(second.head_has("ETag: \"two\""));
}

TEST(RangeFileServer, CutsEveryConnectionAfterItsBytes) {
    Script script = sized(kSize);
    // Each connection ends after 1000000 body bytes, so the whole fetch falls short of its
    // Content-Length and ends with CURLE_PARTIAL_FILE.
    script.cut_every = 1000000;
    RangeFileServer server(script);
    Fetch whole(server.origin() + "/f");
    whole.run();
    EXPECT_EQ(whole.result, CURLE_PARTIAL_FILE);
    EXPECT_TRUE(whole.body == bytes(0, 1000000));
    // Two answers on one connection share its bytes: the second is cut short.
    CURL* easy = curl_easy_init();
    // small uses 600000 of the shared connection's 1000000, leaving rest 400000 bytes, from 600000
    // to 1000000.
    Fetch small(server.origin() + "/f", "bytes=0-599999", easy);
    small.run();
    EXPECT_EQ(small.result, CURLE_OK);
    Fetch rest(server.origin() + "/f", "bytes=600000-", easy);
    rest.run();
    EXPECT_EQ(rest.result, CURLE_PARTIAL_FILE);
    EXPECT_TRUE(rest.body == bytes(600000, 1000000));
    curl_easy_cleanup(easy);
    // 1000000 from whole plus 600000 and 400000 on the shared connection.
    EXPECT_TRUE(server.wait_for_bytes_sent(2000000, kEventLimit));
    EXPECT_EQ(server.body_bytes_sent(), 2000000);
}

TEST(RangeFileServer, CapsTheSpeedOfEachConnection) {
    // Only a lower bound: the cap can make it slower, never faster.
    RangeFileServer server(sized(kSize, 2 * 1024 * 1024));
    const auto start = std::chrono::steady_clock::now();
    Fetch fetch(server.origin() + "/f", "bytes=0-1048575");
    fetch.run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fetch.body.size(), 1048576u);
    EXPECT_GE(took, std::chrono::milliseconds(450));
}

TEST(RangeFileServer, HoldsEveryAnswerOnceEnoughWasSent) {
    RangeFileServer server(sized(kSize));
    // The server stops sending once 1500000 body bytes have gone out over both connections; the
    // thread waits for that, checks the count and releases while run_together drives the transfers
    // on this thread.
    server.hold_after(1500000);
    Fetch a(server.origin() + "/f", "bytes=0-1999999");
    Fetch b(server.origin() + "/f", "bytes=2000000-");
    std::thread release([&] {
        EXPECT_TRUE(server.wait_until_held(kEventLimit));
        EXPECT_EQ(server.body_bytes_sent(), 1500000);
        server.release();
    });
    run_together({&a, &b});
    release.join();
    EXPECT_TRUE(a.body + b.body == bytes(0, kSize));
    EXPECT_TRUE(server.wait_for_bytes_sent(kSize, kEventLimit));
    // Zeroes the byte count and clears the request log.
    server.reset_counts();
    EXPECT_EQ(server.body_bytes_sent(), 0);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace brindlecast
