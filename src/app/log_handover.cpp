/*
 * Gathers lines put from any thread and hands them to the window thread at most about once per
 * interval. Only the first put into an empty box posts on_put, which either takes everything at
 * once or starts the single-shot timer for the rest of the interval.
 */
#include "app/log_handover.h"

namespace brindlecast {

LogHandover::LogHandover(std::chrono::milliseconds interval) : interval_(interval) {
    take_timer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early, sooner than the interval.
    take_timer_.setTimerType(Qt::PreciseTimer);
    connect(&take_timer_, &QTimer::timeout, this, &LogHandover::take_all);
}

void LogHandover::put(std::string_view line) {
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = box_.empty();
        box_.append(line);
    }
    if (first) {
        QMetaObject::invokeMethod(this, &LogHandover::on_put, Qt::QueuedConnection);
    }
}

void LogHandover::on_put() {
    if (take_timer_.isActive()) {
        return;
    }
    const std::chrono::milliseconds since(since_take_.isValid() ? since_take_.elapsed() : 0);
    // With an 80 ms interval and 30 ms since the last take, the timer is set for 50 ms.
    if (!since_take_.isValid() || since >= interval_) {
        take_all();
    } else {
        take_timer_.start(interval_ - since);
    }
}

void LogHandover::take_all() {
    take_timer_.stop();
    std::string lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(box_);
    }
    if (lines.empty()) {
        return;
    }
    since_take_.start();
    emit taken(lines);
}

}  // namespace brindlecast
