#pragma once
// The main window: the address box, Go!, the result box, the log and the
// donation button.

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/app_settings.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace brindlecast {

class LogBoxSink;
class RetrievalWorker;
struct GoOutcome;
struct Notice;

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    /// Builds the window with its controls and writes the welcome line to the log.
    explicit MainWindow(AppSettings settings, QWidget* parent = nullptr);
    /// Stops a running retrieval and waits for its thread.
    ~MainWindow() override;

    /// Go!: starts a retrieval for the address in url on the worker thread
    /// and returns; the result follows in download. Does nothing while a
    /// retrieval runs.
    void on_go_clicked();
    /// Opens a fresh DonationWindow, modal to the whole program. Does nothing
    /// while a retrieval runs.
    void on_donate_clicked();

    bool retrieval_running() const;

signals:
    /// A retrieval has ended; its last lines are in the log and its result in download.
    void retrieval_finished();
    /// A notice box is up; the retrieval waits until the user closes it.
    void notice_shown(QMessageBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Closing ends a running retrieval at once: the transfer aborts, a
    /// notice box goes, and the program can end.
    void closeEvent(QCloseEvent* event) override;

private:
    void on_main_window_created();
    void show_notice(const Notice& notice);
    void on_retrieval_finished(const GoOutcome& outcome);

    AppSettings settings_;
    QLineEdit* url_ = nullptr;
    QPushButton* go_button_ = nullptr;
    QLabel* download_label_ = nullptr;
    QLineEdit* download_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* donate_button_ = nullptr;
    std::unique_ptr<LogBoxSink> log_sink_;
    // Last, so that it goes first: its thread is gone before anything it reports to.
    std::unique_ptr<RetrievalWorker> worker_;
    QPointer<QMessageBox> notice_box_;
};

}  // namespace brindlecast
