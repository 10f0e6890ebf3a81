#pragma once
// Go! on a thread of its own, so that the window keeps painting and answering
// while a server is slow or silent. The retrieval itself runs its steps in
// order on that one thread; its lines, notices and end reach the window
// thread as queued calls, in the order it made them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <QObject>

#include "app/log_handover.h"
#include "log/log_sink.h"
#include "log/notifier.h"
#include "net/connection_cache.h"
#include "text/shown_text.h"
#include "workflow/environment.h"
#include "workflow/go_command.h"

namespace brindlecast {

/// A notice of the download, in code page 936.
struct Notice {
    std::string text;
    std::string caption;
    std::string detail;  ///< which file failed and why; may be empty
};

/// Lives on the window thread; every public member is called there and every
/// signal is emitted there.
class RetrievalWorker final : public QObject, private LogSink, private Notifier {
    Q_OBJECT
public:
    /// Log lines reach the window at most about once per interval (see LogHandover).
    explicit RetrievalWorker(std::chrono::milliseconds log_interval);
    /// Stops a running retrieval and waits for its thread.
    ~RetrievalWorker() override;
    RetrievalWorker(const RetrievalWorker&) = delete;
    RetrievalWorker& operator=(const RetrievalWorker&) = delete;

    /// Runs run_go_command(entered_address, environment) on the worker thread,
    /// with the environment's log, notifier, stop token and connection cache
    /// replaced by the worker's own. Does nothing and returns false while a
    /// retrieval runs.
    bool start(std::string entered_address, Environment environment);
    /// From start() until finished has been emitted.
    bool running() const { return running_; }
    /// Asks the running retrieval to end: its transfer aborts at once, a
    /// notice it waits on lets go of it, and no further step runs. Returns at
    /// once; finished follows.
    void stop();
    /// Lets the retrieval go on after the notice it waits on.
    void answer_notice();

signals:
    /// One or more whole lines, in order, as shown: UTF-8 with "\n" line
    /// ends, where only the log's own line ends break a line.
    void lines_written(const std::string& lines);
    /// Every line written before the notice came first. The retrieval waits
    /// until answer_notice() or stop().
    void notice_requested(const brindlecast::Notice& notice);
    /// The retrieval has ended and its thread is gone; every line came first.
    void finished(const brindlecast::GoOutcome& outcome);

private:
    // Called on the worker thread by the retrieval.
    void write_line(std::string_view line) override;
    void notify(std::string_view text, std::string_view caption, std::string_view detail) override;

    template <typename Call>
    void post(Call&& call) {
        QMetaObject::invokeMethod(this, std::forward<Call>(call), Qt::QueuedConnection);
    }

    bool running_ = false;
    std::stop_source stop_;
    std::stop_token run_stop_;  // written before the thread starts, then read by it only
    std::thread thread_;

    // Made ready for showing on the worker thread, where each line is still
    // whole: in a batch of lines a server's CR LF looks like a line end.
    ShownLogLines shown_;
    LogHandover lines_;
    // Kept from one Go! to the next, so that a second entry reuses the
    // connections the first one opened.
    ConnectionCache connections_;

    // Whether a notice still holds the retrieval.
    std::mutex notice_mutex_;
    std::condition_variable_any notice_answered_;
    bool notice_open_ = false;
};

}  // namespace brindlecast
