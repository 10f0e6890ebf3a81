// The window fetching a video over several connections: it opens as many as
// the program's default allows, and closing it mid-download ends every one of
// them at once and keeps the pieces with their sidecar for the next run.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_settings.h"
#include "app/main_window.h"
#include "folder_contents.h"
#include "library_fixture.h"
#include "main_window_controls.h"
#include "net/partial_sidecar.h"
#include "range_file_server.h"
#include "served_video.h"
#include "window_close_timing.h"

using namespace brindlecast;

namespace {

namespace fs = std::filesystem;
using testing::RangeFileServer;

constexpr const char* kCaseId = "ff808081769a6f150176a809d8d45e0b";
constexpr const char* kVideoName = testing::kServedVideoName;
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t kSize = 64 * MiB;
// Reaching the held answers takes a few queries and a first answer; leave
// room for a loaded machine under the sanitizers.
constexpr int kReachHoldTimeoutMs = 60000;
// A stop wakes every transfer at once; this leaves a loaded machine ample
// room, yet the held transfers would otherwise run on for the low-speed
// rule's minute.
constexpr qint64 kStopBoundMs = 5000;

}  // namespace

class SegmentedCloseTest final : public QObject, private testing::MainWindowControls {
    Q_OBJECT

private slots:
    void closing_ends_every_connection_and_keeps_the_pieces();

private:
    QWidget* main_window() const override { return window_.get(); }

    std::unique_ptr<MainWindow> window_;
};

void SegmentedCloseTest::closing_ends_every_connection_and_keeps_the_pieces() {
    RangeFileServer server(testing::served_video_script(kSize));
    testing::LibraryFixture library(testing::served_video_catalogue(server, kCaseId));
    server.hold_after(kSize / 2);

    AppSettings settings;
    settings.resource_host = library.resource_host();
    settings.preview_host = library.preview_host();
    settings.run_directory = library.run_directory().string();
    settings.ca_file = testing::test_certificate_path();
    settings.clock = &library.clock;
    window_ = std::make_unique<MainWindow>(settings);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    url()->setText(QString::fromStdString("http://" + library.resource_host() +
                                          "/cases?id=" + kCaseId));
    QTest::mouseClick(go(), Qt::LeftButton);

    // Half the file is out and every answer holds still: the download has
    // split over the desktop's default count of connections, and no more.
    // The program's own settings: four connections, as brindlecast-cli's default.
    constexpr int default_connections = 4;
    QCOMPARE(settings.limits.connections, default_connections);
    QTRY_VERIFY_WITH_TIMEOUT(server.open_connections() == default_connections,
                             kReachHoldTimeoutMs);
    QVERIFY(server.wait_until_held(std::chrono::milliseconds(kReachHoldTimeoutMs)));
    QVERIFY(window_->retrieval_running());
    QCOMPARE(server.peak_connections(), default_connections);

    const qint64 took = testing::ms_from_close_to_program_end(window_, [&] { window_->close(); });
    QVERIFY2(took >= 0, "the event loop did not end");
    QVERIFY2(took < kStopBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));

    // Every connection has gone, though the server still holds its answers.
    QTRY_COMPARE_WITH_TIMEOUT(server.open_connections(), 0, kReachHoldTimeoutMs);
    const fs::path part = library.run_directory() / (std::string(kVideoName) + ".part");
    QVERIFY(!fs::exists(library.run_directory() / kVideoName));
    QCOMPARE(static_cast<std::int64_t>(fs::file_size(part)), kSize);
    const std::optional<PartialValidators> kept =
        parse_sidecar(testing::read_file(fs::path(part.string() + ".meta")));
    QVERIFY(kept && kept->held);
    QVERIFY(kept->held->ranges().size() >= 2);
    QVERIFY(kept->held->held_bytes() > 0);
    server.release();
}

QTEST_MAIN(SegmentedCloseTest)
#include "segmented_close_test.moc"
