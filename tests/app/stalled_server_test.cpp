// The window while a server stalls: it keeps answering, and closing it ends
// the retrieval at once, also while a notice waits.

#include <poll.h>
#include <sys/socket.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "app/main_window.h"
#include "demo_catalogue.h"
#include "demo_library.h"
#include "fixed_clock.h"
#include "loopback_server.h"
#include "main_window_controls.h"
#include "raw_http_server.h"
#include "window_close_timing.h"

using namespace brindlecast;
using testing::ms_from_close_to_program_end;

namespace {

constexpr const char* kStalledCase = "ff808081769a6f150176a809d8d4ffff";
// Reaching the stall takes a few requests; leave room for a loaded machine.
constexpr int kReachStallTimeoutMs = 30000;
// Left alone, a stalled download (tried once) and a retry wait end after
// this; a stalled query ends after its 15 s idle time-out.
constexpr std::chrono::seconds kEndsByItselfAfter{30};
// A stop wakes the transfer or the wait at once. This bound leaves a loaded
// machine under the sanitizers ample room, yet a retrieval that went on
// until a time-out ended it would take at least three times as long.
constexpr qint64 kStopBoundMs = 5000;

// What a stalling server saw, written on its thread.
struct StallState {
    std::atomic<bool> stalled{false};      // headers and part of the body went out
    std::atomic<bool> client_gone{false};  // the client hung up during the stall
    std::atomic<bool> release{false};      // the test is over
};

// Answers meta.json at once; anything else gets headers announcing a large
// body and the first 30,000 bytes of it, then nothing until the client hangs
// up or the test ends.
testing::RawHttpServer::Handler stalling_handler(std::shared_ptr<StallState> state,
                                                 std::string meta_answer) {
    return [state, meta_answer](int socket, const std::string& head) {
        if (head.find("meta.json") != std::string::npos) {
            testing::RawHttpServer::send_all(
                socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(meta_answer.size()) + "\r\nConnection: close\r\n\r\n" +
                            meta_answer);
            return;
        }
        testing::RawHttpServer::send_all(
            socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(30000, 'x'));
        state->stalled = true;
        while (!state->release) {
            pollfd watch{socket, POLLIN, 0};
            if (::poll(&watch, 1, 20) > 0) {
                char byte = 0;
                if (::recv(socket, &byte, 1, 0) <= 0) {
                    state->client_gone = true;
                    return;
                }
            }
        }
    };
}

enum class Stall { query, download };
enum class CloseBy { escape, close_call, window_system };

// A close as the window system delivers it once it reaches the window.
void close_as_the_window_manager_does(QWidget& window) {
    QCloseEvent event;
    QCoreApplication::sendEvent(window.windowHandle(), &event);
}

}  // namespace

Q_DECLARE_METATYPE(Stall)
Q_DECLARE_METATYPE(CloseBy)

class StalledServerTest final : public QObject, private testing::MainWindowControls {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window_keeps_answering_while_a_server_stalls_data();
    void window_keeps_answering_while_a_server_stalls();
    void closing_mid_stall_ends_the_retrieval_at_once_data();
    void closing_mid_stall_ends_the_retrieval_at_once();
    void closing_while_a_notice_waits_ends_the_retrieval();
    void closing_during_a_retry_wait_ends_the_retrieval_at_once();

private:
    QWidget* main_window() const override { return window_.get(); }
    // Opens the window and presses Go! on an entry whose detail query or
    // video download stalls; returns once the server stalls.
    void go_into_a_stall(Stall stall);
    // Opens the window; a download that breaks is tried again `retries`
    // times, after `retry_wait`.
    void open_window(const std::string& resource_host, int retries = 0,
                     std::chrono::milliseconds retry_wait = std::chrono::milliseconds(1));

    testing::FixedClock clock_{testing::fifth_of_january()};
    std::shared_ptr<StallState> stall_;
    std::unique_ptr<testing::RawHttpServer> stalling_;
    std::unique_ptr<demo::DemoLibrary> library_;
    std::unique_ptr<testing::LoopbackServer> resource_;
    std::unique_ptr<testing::LoopbackServer> preview_;
    std::unique_ptr<QTemporaryDir> run_directory_;
    std::unique_ptr<MainWindow> window_;
};

void StalledServerTest::initTestCase() { qRegisterMetaType<QMessageBox*>(); }

void StalledServerTest::init() {
    stall_ = std::make_shared<StallState>();
    demo::VideoEntry stalled_video;
    stalled_video.filename = "stalled.mp4";
    stalling_ = std::make_unique<testing::RawHttpServer>(
        stalling_handler(stall_, demo::description_answer(stalled_video)));
    stalled_video.http_url = stalling_->origin() + "/stalled/meta.json";

    demo::Catalogue catalogue = demo::demo_catalogue();
    catalogue.videos["stalled"] = stalled_video;
    demo::CaseEntry entry;
    entry.title = "停顿的案例";
    entry.author = "张三";
    entry.video_key1 = "stalled";
    entry.video_key2 = "city-renewal-2";
    catalogue.cases[kStalledCase] = entry;

    library_ = std::make_unique<demo::DemoLibrary>(std::move(catalogue));
    resource_ = std::make_unique<testing::LoopbackServer>(testing::Scheme::http);
    preview_ = std::make_unique<testing::LoopbackServer>(testing::Scheme::https);
    library_->mount(resource_->server(), preview_->server());
    resource_->start();
    preview_->start();
    library_->set_hosts(resource_->host(), preview_->host());
    run_directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(run_directory_->isValid());
}

void StalledServerTest::cleanup() {
    window_.reset();
    stall_->release = true;
    stalling_.reset();
    resource_.reset();
    preview_.reset();
    library_.reset();
    run_directory_.reset();
}

void StalledServerTest::open_window(const std::string& resource_host, int retries,
                                    std::chrono::milliseconds retry_wait) {
    AppSettings settings;
    settings.resource_host = resource_host;
    settings.preview_host = preview_->host();
    settings.run_directory = QDir(run_directory_->path()).absolutePath().toStdString();
    settings.ca_file = testing::test_certificate_path();
    settings.limits.retries = retries;
    settings.limits.first_retry_wait = retry_wait;
    settings.limits.low_speed_window = kEndsByItselfAfter;
    settings.clock = &clock_;
    window_ = std::make_unique<MainWindow>(settings);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void StalledServerTest::go_into_a_stall(Stall stall) {
    // A stalled query: the resource library itself stalls on the detail query.
    const std::string resource_host = stall == Stall::query
                                          ? "127.0.0.1:" + std::to_string(stalling_->port())
                                          : resource_->host();
    open_window(resource_host);
    url()->setText(QString::fromStdString("http://" + resource_host + "/cases?id=" + kStalledCase));
    QTest::mouseClick(go(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stall_->stalled, kReachStallTimeoutMs);
    QVERIFY(window_->retrieval_running());
}

void StalledServerTest::window_keeps_answering_while_a_server_stalls_data() {
    QTest::addColumn<Stall>("stall");
    QTest::newRow("query") << Stall::query;
    QTest::newRow("download") << Stall::download;
}

void StalledServerTest::window_keeps_answering_while_a_server_stalls() {
    QFETCH(Stall, stall);
    go_into_a_stall(stall);
    if (stall == Stall::download) {
        // The lines that came before the stall show during it.
        QTRY_VERIFY(log()->toPlainText().contains(QStringLiteral("已下载:")));
    }

    // A timer on the window thread keeps firing while the stall holds. The
    // stall lasts until the test ends, so a retrieval on the window thread
    // would let no tick through at all.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 25, kReachStallTimeoutMs);
    timer.stop();
    QVERIFY(window_->retrieval_running());
    QVERIFY(!stall_->client_gone);

    // Go! and the donation button do nothing; the boxes still take input.
    QVERIFY(!go()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), url());  // not passed on to download
    QVERIFY(!download()->hasSelectedText());
    QSignalSpy go_clicks(go(), &QPushButton::clicked);
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      go()->geometry().center());
    QTest::mouseClick(donate(), Qt::LeftButton);
    url()->setFocus();
    QTest::keyClick(url(), Qt::Key_Return);  // the default button
    QCOMPARE(go_clicks.count(), 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::keyClicks(url(), QStringLiteral("typed"));
    QVERIFY(url()->text().endsWith(QStringLiteral("typed")));
    log()->setFocus();
    QTest::keyClicks(log(), QStringLiteral("note"));
    QVERIFY(log()->toPlainText().contains(QStringLiteral("note")));
    QVERIFY(window_->isVisible());
}

void StalledServerTest::closing_mid_stall_ends_the_retrieval_at_once_data() {
    QTest::addColumn<Stall>("stall");
    QTest::addColumn<CloseBy>("close_by");
    for (const auto& [stall, stall_name] : {std::pair{Stall::query, "query"},
                                            std::pair{Stall::download, "download"}}) {
        QTest::addRow("%s, Esc", stall_name) << stall << CloseBy::escape;
        QTest::addRow("%s, close()", stall_name) << stall << CloseBy::close_call;
        QTest::addRow("%s, window manager", stall_name) << stall << CloseBy::window_system;
    }
}

void StalledServerTest::closing_mid_stall_ends_the_retrieval_at_once() {
    QFETCH(Stall, stall);
    QFETCH(CloseBy, close_by);
    go_into_a_stall(stall);
    const qint64 took = ms_from_close_to_program_end(window_, [&] {
        switch (close_by) {
            case CloseBy::escape:
                QTest::keyClick(url(), Qt::Key_Escape);
                break;
            case CloseBy::close_call:
                window_->close();
                break;
            case CloseBy::window_system:
                close_as_the_window_manager_does(*window_);
                break;
        }
    });
    QVERIFY2(took >= 0, "the event loop did not end");
    QVERIFY2(took < kStopBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));

    // The transfer was aborted, not left running.
    QTRY_VERIFY_WITH_TIMEOUT(stall_->client_gone, kReachStallTimeoutMs);
    // Nothing passes for the whole video, and what came stays for the next run.
    const QDir run(run_directory_->path());
    QVERIFY(!QFile::exists(run.filePath(QStringLiteral("stalled.mp4"))));
    if (stall == Stall::download) {
        QVERIFY(QFileInfo(run.filePath(QStringLiteral("stalled.mp4.part"))).size() > 0);
    }
}

void StalledServerTest::closing_while_a_notice_waits_ends_the_retrieval() {
    open_window(resource_->host());
    QSignalSpy shown(window_.get(), &MainWindow::notice_shown);
    url()->setText(QString::fromStdString("http://" + resource_->host() + "/cases?id=" +
                                          demo::kCaseVideoCut));
    QTest::mouseClick(go(), Qt::LeftButton);
    QVERIFY(shown.wait(kReachStallTimeoutMs));
    QPointer<QMessageBox> box = shown.first().first().value<QMessageBox*>();
    QVERIFY(box != nullptr && box->isVisible());
    // Nothing modal stands between the window manager's close and the window.
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    const qint64 took = ms_from_close_to_program_end(window_, [&] {
        close_as_the_window_manager_does(*window_);
        QVERIFY(box.isNull() || !box->isVisible());
    });
    QVERIFY2(took >= 0, "the event loop did not end");
    QVERIFY2(took < kStopBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));

    // The retrieval ended at the notice: the second video was never asked for.
    for (const demo::ReceivedRequest& request : library_->requests().all()) {
        QVERIFY2(request.target.find("city-renewal-2") == std::string::npos,
                 request.target.c_str());
    }
}

void StalledServerTest::closing_during_a_retry_wait_ends_the_retrieval_at_once() {
    // After the cut the download waits before it tries again.
    open_window(resource_->host(), 1, kEndsByItselfAfter);
    url()->setText(QString::fromStdString("http://" + resource_->host() + "/cases?id=" +
                                          demo::kCaseVideoCut));
    QTest::mouseClick(go(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(log()->toPlainText().contains(QStringLiteral("正在重试(1/")),
                             kReachStallTimeoutMs);

    const qint64 took = ms_from_close_to_program_end(window_, [&] { window_->close(); });
    QVERIFY2(took >= 0, "the event loop did not end");
    QVERIFY2(took < kStopBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
}

QTEST_MAIN(StalledServerTest)
#include "stalled_server_test.moc"
