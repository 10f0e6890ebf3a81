#include "app/retrieval_worker.h"

#include <utility>

namespace brindlecast {

RetrievalWorker::RetrievalWorker(std::chrono::milliseconds log_interval) : lines_(log_interval) {
    connect(&lines_, &LogHandover::taken, this, &RetrievalWorker::lines_written);
}

RetrievalWorker::~RetrievalWorker() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool RetrievalWorker::start(std::string entered_address, Environment environment) {
    if (running_) {
        return false;
    }
    running_ = true;
    stop_ = std::stop_source();
    run_stop_ = stop_.get_token();
    // Written before the thread starts, then used by it only.
    shown_ = ShownLogLines();
    shown_.keep_line_breaks_in(invalid_address_message(environment.resource_host));
    environment.log = this;
    environment.notifier = this;
    environment.net.stop = run_stop_;
    environment.net.connections = &connections_;
    thread_ = std::thread([this, address = std::move(entered_address),
                           environment = std::move(environment)] {
        GoOutcome outcome = run_go_command(address, environment);
        post([this, outcome = std::move(outcome)] {
            // The thread has nothing left to do but return.
            thread_.join();
            running_ = false;
            lines_.take_all();
            emit finished(outcome);
        });
    });
    return true;
}

void RetrievalWorker::stop() { stop_.request_stop(); }

void RetrievalWorker::answer_notice() {
    {
        const std::lock_guard lock(notice_mutex_);
        notice_open_ = false;
    }
    notice_answered_.notify_all();
}

void RetrievalWorker::write_line(std::string_view line) { lines_.put(shown_.shown(line)); }

void RetrievalWorker::notify(std::string_view text, std::string_view caption,
                             std::string_view detail) {
    std::unique_lock lock(notice_mutex_);
    notice_open_ = true;
    post([this, notice = Notice{std::string(text), std::string(caption), std::string(detail)}] {
        // The lines that led to the notice may still wait for their interval.
        lines_.take_all();
        emit notice_requested(notice);
    });
    // A stop wakes the wait too, so closing the window never waits on a box.
    notice_answered_.wait(lock, run_stop_, [this] { return !notice_open_; });
    notice_open_ = false;
}

}  // namespace brindlecast
