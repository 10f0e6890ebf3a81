#pragma once
// Log lines from the retrieval's thread to the window thread, paced to the
// window's repaints: a download writes a line per 10 KB block, thousands a
// second, and a wake-up of the window thread for each would cost more than
// showing them.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace brindlecast {

/// Lives on the window thread, which also gets taken there. A line put when
/// the last lines were taken an interval ago or earlier is taken at once;
/// one put sooner waits, with the lines that follow it, until the interval is
/// up. No line waits longer than that, and lines keep their order.
class LogHandover final : public QObject {
    Q_OBJECT
public:
    explicit LogHandover(std::chrono::milliseconds interval);

    /// Any thread.
    void put(std::string_view line);
    /// Window thread: takes every line put so far now (nothing when there is none).
    void take_all();

signals:
    /// One or more whole lines, in the order they were put.
    void taken(const std::string& lines);

private:
    void on_put();

    std::chrono::milliseconds interval_;
    QElapsedTimer since_take_;
    QTimer take_timer_;

    // A put posts a call only when the box was empty, so while lines wait
    // for the timer nothing wakes the window thread.
    std::mutex mutex_;
    std::string box_;
};

}  // namespace brindlecast
