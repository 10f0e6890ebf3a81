// Pictures of the windows for the documentation, against the demo library on
// loopback: shows each on the current display and saves it with the window
// manager's frame when there is one.
//   main_window.png            after a Go! on the full entry
//   retrieval_in_progress.png  during a Go! on the full entry, its first video slowed down
//   notice.png                 a download's notice over the main window
//   donation_window.png        the donation window
// Usage: brindlecast_window_screenshots DOCS_DIR

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "app/app_settings.h"
#include "app/donation_window.h"
#include "app/main_window.h"
#include "demo_catalogue.h"
#include "demo_library.h"

namespace {

namespace demo = brindlecast::demo;

constexpr int kWindowManagerDelayMs = 700;  // time for the window manager to draw its frame
constexpr int kPaintDelayMs = 300;          // time for the window's last paint to reach the screen

// The full entry with its first video streamed at 10 KB per 150 ms, so that a
// picture catches the download midway.
constexpr const char* kCaseSlowVideo = "ff808081769a6f150176a809d8d4c0de";
constexpr const char* kSlowVideoPath = "/videos/city-renewal-live/city-renewal-1.mp4";
constexpr std::size_t kSlowVideoSize = 1024 * 1024;

demo::Catalogue screenshot_catalogue() {
    demo::Catalogue catalogue = demo::demo_catalogue();
    // The description names a file the library does not serve itself, so
    // the slow route below answers for it.
    demo::VideoEntry live;
    live.raw_meta = demo::RawAnswer{
        200, "application/json;charset=UTF-8",
        R"({"levels":{"ori":{"list":[{"filename":"city-renewal-1.mp4"}]}}})"};
    live.filename = "served-elsewhere.mp4";
    catalogue.videos["city-renewal-live"] = live;
    demo::CaseEntry entry = catalogue.cases.at(demo::kCaseFull);
    entry.video_key1 = "city-renewal-live";
    catalogue.cases[kCaseSlowVideo] = entry;
    return catalogue;
}

void serve_slowly(const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        kSlowVideoSize, "video/mp4",
        [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const std::string block(std::min<std::size_t>(length, 10240), static_cast<char>(offset));
            return sink.write(block.data(), block.size());
        });
}

// The demo library on two loopback servers of this process.
class Servers {
public:
    Servers()
        : library_(screenshot_catalogue()),
          preview_(demo::demo_certificate_path().c_str(), demo::demo_key_path().c_str()) {
        resource_.Get(kSlowVideoPath, serve_slowly);
        library_.mount(resource_, preview_);
        resource_host_ = "127.0.0.1:" + std::to_string(resource_.bind_to_any_port("127.0.0.1"));
        preview_host_ = "127.0.0.1:" + std::to_string(preview_.bind_to_any_port("127.0.0.1"));
        library_.set_hosts(resource_host_, preview_host_);
        resource_thread_ = std::thread([this] { resource_.listen_after_bind(); });
        preview_thread_ = std::thread([this] { preview_.listen_after_bind(); });
        while (!resource_.is_running() || !preview_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Servers() {
        resource_.stop();
        preview_.stop();
        resource_thread_.join();
        preview_thread_.join();
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    const std::string& resource_host() const { return resource_host_; }
    const std::string& preview_host() const { return preview_host_; }
    QString address_of(const char* case_id) const {
        return QString::fromStdString("http://" + resource_host_ + "/cases?id=" + case_id);
    }

private:
    demo::DemoLibrary library_;
    httplib::Server resource_;
    httplib::SSLServer preview_;
    std::string resource_host_;
    std::string preview_host_;
    std::thread resource_thread_;
    std::thread preview_thread_;
};

// The screen's pixels in the window's frame, which take in what lies on top.
bool save_frame_area(QWidget& window, const QString& path) {
    const QRect frame = window.frameGeometry();
    QPixmap picture = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                  frame.height());
    if (picture.isNull()) {
        picture = window.grab();
    }
    return picture.save(path, "PNG");
}

bool show_and_wait_for_frame(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    QTest::qWait(kWindowManagerDelayMs);
    return true;
}

// Runs the event loop until until() holds, checking every few milliseconds;
// false after timeout_ms.
bool wait_until(const std::function<bool()>& until, int timeout_ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (until()) loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, [&] { loop.exit(1); });
    check.start(5);
    return until() || loop.exec() == 0;
}

class Screenshots {
public:
    Screenshots(const Servers& servers, QString docs) : servers_(servers), docs_(std::move(docs)) {}

    std::unique_ptr<brindlecast::MainWindow> make_window() {
        brindlecast::AppSettings settings;
        settings.resource_host = servers_.resource_host();
        settings.preview_host = servers_.preview_host();
        settings.run_directory = run_directory_.path().toStdString();
        settings.ca_file = demo::demo_certificate_path();
        return std::make_unique<brindlecast::MainWindow>(settings);
    }

    void press_go(brindlecast::MainWindow& window, const char* case_id) {
        window.findChild<QLineEdit*>(QStringLiteral("url"))->setText(servers_.address_of(case_id));
        window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    }

    bool run_to_end(brindlecast::MainWindow& window, const char* case_id) {
        bool ended = false;
        const auto connection = QObject::connect(&window, &brindlecast::MainWindow::retrieval_finished,
                                                 [&ended] { ended = true; });
        press_go(window, case_id);
        const bool ok = wait_until([&ended] { return ended; }, 120000);
        QObject::disconnect(connection);
        return ok;
    }

    QString path(const char* name) const { return QDir(docs_).filePath(QString::fromLatin1(name)); }

    bool main_window_after_a_run() {
        auto window = make_window();
        if (!show_and_wait_for_frame(*window) || !run_to_end(*window, demo::kCaseFull)) return false;
        QTest::qWait(kPaintDelayMs);
        return save_frame_area(*window, path("main_window.png"));
    }

    bool notice_over_the_main_window() {
        auto window = make_window();
        if (!show_and_wait_for_frame(*window)) return false;
        QMessageBox* notice = nullptr;
        QObject::connect(window.get(), &brindlecast::MainWindow::notice_shown,
                         [&notice](QMessageBox* box) { notice = box; });
        press_go(*window, demo::kCaseVideoCut);
        if (!wait_until([&notice] { return notice != nullptr; }, 120000)) return false;
        QTest::qWait(kWindowManagerDelayMs);
        const bool saved = save_frame_area(*window, path("notice.png"));
        notice->close();
        return saved;
    }

    bool retrieval_in_progress() {
        auto window = make_window();
        if (!show_and_wait_for_frame(*window)) return false;
        press_go(*window, kCaseSlowVideo);
        // Some blocks into the slowed video, with the lines before it in view.
        auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("Log"));
        const bool reached = wait_until(
            [log] {
                const QString text = log->toPlainText();
                const qsizetype video = text.indexOf(QStringLiteral("视频下载地址获取成功"));
                return video >= 0 && text.mid(video).count(QStringLiteral("已下载:")) >= 3;
            },
            120000);
        QTest::qWait(kPaintDelayMs);
        const bool saved = reached && save_frame_area(*window, path("retrieval_in_progress.png"));
        window->close();  // stops the retrieval
        return saved;
    }

    bool donation_window() {
        brindlecast::DonationWindow donation;
        return show_and_wait_for_frame(donation) &&
               save_frame_area(donation, path("donation_window.png"));
    }

private:
    const Servers& servers_;
    QString docs_;
    QTemporaryDir run_directory_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DOCS_DIR\n", argv[0]);
        return 2;
    }
    const Servers servers;
    Screenshots shots(servers, QString::fromLocal8Bit(argv[1]));
    struct Shot {
        const char* name;
        bool (Screenshots::*take)();
    };
    const Shot all[] = {
        {"main window", &Screenshots::main_window_after_a_run},
        {"notice", &Screenshots::notice_over_the_main_window},
        {"retrieval in progress", &Screenshots::retrieval_in_progress},
        {"donation window", &Screenshots::donation_window},
    };
    for (const Shot& shot : all) {
        if (!(shots.*shot.take)()) {
            std::fprintf(stderr, "could not take the picture: %s\n", shot.name);
            return 1;
        }
    }
    return 0;
}
