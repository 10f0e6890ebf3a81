#pragma once
// The program's end as a GUI test sees it: the event loop run as main()
// runs it, a close, and the time until the window is gone.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

#include "app/main_window.h"

namespace brindlecast::testing {

/// The event loop of a close gives up after this, failing the test instead
/// of hanging it.
inline constexpr int kLoopWatchdogMs = 60000;

/// Runs the program's event loop as main() does, calls close once it runs,
/// and returns the time from the close until the loop has ended and the
/// window is gone, its worker joined, as the program ends: -1 when the loop
/// did not end.
template <typename Close>
qint64 ms_from_close_to_program_end(std::unique_ptr<MainWindow>& window, Close close) {
    QElapsedTimer since_close;
    QTimer::singleShot(0, window.get(), [&] {
        since_close.start();
        close();
    });
    // Stopped when the loop ends, so that it can never end a later loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(kLoopWatchdogMs);
    const int status = QApplication::exec();
    watchdog.stop();
    window.reset();
    return status == 0 ? since_close.elapsed() : -1;
}

}  // namespace brindlecast::testing
