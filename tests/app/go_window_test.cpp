// Go! in the main window against the demo library on loopback servers: the
// result, the notices, and the same log as brindlecast-cli.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/donation_window.h"
#include "app/main_window.h"
#include "demo_catalogue.h"
#include "demo_library.h"
#include "fixed_clock.h"
#include "loopback_server.h"
#include "main_window_controls.h"
#include "run_process.h"

using namespace brindlecast;

namespace {

// The stamp that each expected log line starts with under the fixed clock clock_; line() puts it
// before a message.
constexpr const char* kStamp = "1/5 09:03:07: ";
// The PDF-only entry again, its title once plain and once holding a line
// break and an escape sequence that forge a log line.
constexpr const char* kCasePlainTitle = "ff808081769a6f150176a809d8d4a101";
constexpr const char* kCaseForgedTitle = "ff808081769a6f150176a809d8d4a102";
// The window test at the end expects each of the "\r", "\n" and escape bytes to show as one "?"
// inside the single title line.
constexpr const char* kForgedTitle = "报告\r\n1/5 09:03:07: 视频下载成功,文件名为: /tmp/x.mp4\x1b[2J";
// A whole retrieval of a small entry, with room for a loaded machine under
// the sanitizers.
constexpr int kRunTimeoutMs = 60000;
// A cut download is tried again once, at once, by both fronts.
constexpr int kRetries = 1;

// Builds one expected log line from a UTF-8 literal, so the Chinese messages compare as text.
QString line(const char* message) { return QString::fromUtf8(kStamp) + QString::fromUtf8(message); }

// An unreadable or missing file gives empty bytes, which then fails to match the non-empty
// expected content.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Passes the size along, so zero bytes inside PDF or video data are copied and do not end the
// array.
QByteArray as_bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// What a notice box showed: its window title, its text and its informative text.
struct SeenNotice {
    QString caption;
    QString text;
    QString detail;
};

// Log lines as both fronts write them, made comparable: no time stamps, the
// request stamps and the run folder replaced by placeholders.
QStringList comparable(const QStringList& lines, const QString& run_directory) {
    // Anchored at the start and allowing one or two digits for day and month, so "1/5 09:03:07: "
    // is removed; static, so it is compiled only once.
    static const QRegularExpression time_stamp(QStringLiteral("^\\d{1,2}/\\d{1,2} \\d\\d:\\d\\d:\\d\\d: "));
    // Any "&_=" followed by digits becomes "&_=STAMP", because those digits differ between the
    // window's run and the command line's run.
    static const QRegularExpression request_stamp(QStringLiteral("&_=\\d+"));
    QStringList result;
    for (QString text : lines) {
        text.remove(time_stamp);
        text.replace(request_stamp, QStringLiteral("&_=STAMP"));
        // Run after the stamps are handled; each front's own output folder becomes "RUN", so paths
        // in the two logs compare equal.
        text.replace(run_directory, QStringLiteral("RUN"));
        result << text;
    }
    return result;
}

}  // namespace

// url(), go(), download(), log(), donate() and log_lines() come from the privately inherited
// MainWindowControls, and main_window() hands it window_.
class GoWindowTest final : public QObject, private testing::MainWindowControls {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs each slot with the one named like it plus "_data" and runs the slot once per
    // row added there.
    void invalid_address_logs_two_lines_and_leaves_download_data();
    void invalid_address_logs_two_lines_and_leaves_download();
    void go_saves_the_pdf_and_videos_and_shows_the_result();
    void download_shows_the_last_file_saved_or_stays_data();
    void download_shows_the_last_file_saved_or_stays();
    void folder_that_takes_no_files_saves_nothing_and_says_so();
    void missing_download_folder_is_made_on_demand();
    void notice_holds_the_retrieval_until_closed();
    void log_lines_match_the_command_line_data();
    void log_lines_match_the_command_line();
    void server_text_never_breaks_a_line_in_the_log();

private:
    QWidget* main_window() const override { return window_.get(); }
    QString address_of(const char* case_id) const {
        return QString::fromStdString("http://" + resource_->host() + "/cases?id=" + case_id);
    }
    QString run_file(const QString& name) const { return QDir(run_directory_).filePath(name); }
    // Counts the requests the demo library received whose target contains needle.
    qsizetype requests_for(const std::string& needle);

    void open_window(const QString& run_directory, bool make_run_directory = false);
    // Presses Go! for address and returns once the retrieval has ended;
    // notices are answered with OK and kept in notices_.
    void run_go(const QString& address);

    // A fixed clock keeps the stamps in the logs predictable. It is declared before window_, so it
    // outlives the window that points at it.
    testing::FixedClock clock_{testing::fifth_of_january()};
    std::unique_ptr<demo::DemoLibrary> library_;
    std::unique_ptr<testing::LoopbackServer> resource_;
    std::unique_ptr<testing::LoopbackServer> preview_;
    std::unique_ptr<QTemporaryDir> scratch_;
    QString run_directory_;
    std::unique_ptr<MainWindow> window_;
    std::vector<SeenNotice> notices_;
};

// Registering the type lets QSignalSpy record the QMessageBox* of notice_shown and lets
// value<QMessageBox*>() read it back.
void GoWindowTest::initTestCase() { qRegisterMetaType<QMessageBox*>(); }

// Runs before each test function: fresh servers, a fresh catalogue and a fresh temporary run
// directory. The catalogue gets two copies of the PDF-only entry that differ only in title.
void GoWindowTest::init() {
    demo::Catalogue catalogue = demo::demo_catalogue();
    demo::CaseEntry entry = catalogue.cases.at(demo::kCaseNoVideos);
    entry.title = "报告";
    catalogue.cases[kCasePlainTitle] = entry;
    entry.title = kForgedTitle;
    catalogue.cases[kCaseForgedTitle] = entry;
    library_ = std::make_unique<demo::DemoLibrary>(std::move(catalogue));
    resource_ = std::make_unique<testing::LoopbackServer>(testing::Scheme::http);
    preview_ = std::make_unique<testing::LoopbackServer>(testing::Scheme::https);
    library_->mount(resource_->server(), preview_->server());
    resource_->start();
    preview_->start();
    library_->set_hosts(resource_->host(), preview_->host());

    // The run directory is made absolute because expected paths are built from it with run_file()
    // and compared with the logged full paths.
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    notices_.clear();
    open_window(QDir(scratch_->path()).absolutePath());
}

void GoWindowTest::cleanup() {
    // Closes any modal still open, such as a notice left by a failed check, one at a time until
    // none is left; processEvents lets each close take effect.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QCoreApplication::processEvents();
    }
    // The window goes first, before the servers and the library it talked to, and the scratch
    // directory goes last.
    window_.reset();
    resource_.reset();
    preview_.reset();
    library_.reset();
    scratch_.reset();
}

void GoWindowTest::open_window(const QString& run_directory, bool make_run_directory) {
    // The old window goes before the new one is built, so only one window exists at a time.
    window_.reset();
    run_directory_ = run_directory;
    AppSettings settings;
    settings.resource_host = resource_->host();
    settings.preview_host = preview_->host();
    settings.run_directory = run_directory.toStdString();
    // Off unless asked for: the folder that takes no files depends on a missing folder staying
    // missing.
    settings.make_run_directory = make_run_directory;
    settings.ca_file = testing::test_certificate_path();
    // One retry after a 1 ms wait keeps a cut download quick. The same count is given to the
    // command line, so both logs show the same attempts.
    settings.limits.retries = kRetries;
    settings.limits.first_retry_wait = std::chrono::milliseconds(1);
    settings.clock = &clock_;
    window_ = std::make_unique<MainWindow>(settings);
    // Every notice is recorded and answered with OK at once, so the retrieval goes on. The test
    // that holds a notice open disconnects this.
    connect(window_.get(), &MainWindow::notice_shown, this, [this](QMessageBox* box) {
        notices_.push_back({box->windowTitle(), box->text(), box->informativeText()});
        box->button(QMessageBox::Ok)->click();
    });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void GoWindowTest::run_go(const QString& address) {
    // The spy is made before the click, so a run that ends quickly is not missed. A failed check
    // here only leaves run_go; the test goes on, already marked as failed.
    QSignalSpy finished(window_.get(), &MainWindow::retrieval_finished);
    url()->setText(address);
    QTest::mouseClick(go(), Qt::LeftButton);
    QVERIFY(window_->retrieval_running());
    QVERIFY(finished.wait(kRunTimeoutMs));
    QVERIFY(!window_->retrieval_running());
    // Go! is usable again once the run has ended.
    QVERIFY(go()->isEnabled());
}

qsizetype GoWindowTest::requests_for(const std::string& needle) {
    qsizetype count = 0;
    for (const demo::ReceivedRequest& request : library_->requests().all()) {
        if (request.target.find(needle) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Rows: no text; no marker; the marker in capitals, since the match is case-sensitive; and a
// marker with nothing after it. Each of these gives an empty identifier.
void GoWindowTest::invalid_address_logs_two_lines_and_leaves_download_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("no marker") << QStringLiteral("http://host/cases?case=abc");
    QTest::newRow("marker in capitals") << QStringLiteral("http://host/cases?ID=abc");
    QTest::newRow("ends in id=") << QStringLiteral("http://host/cases?id=");
    // Cut short, the box would keep only the first marker and start a retrieval.
    QTest::newRow("long, ends in id=") << QStringLiteral("http://host/cases?id=x&pad=") +
                                              QString(40000, QLatin1Char('a')) +
                                              QStringLiteral("&id=");
}

void GoWindowTest::invalid_address_logs_two_lines_and_leaves_download() {
    QFETCH(QString, address);
    // A known earlier text shows whether the failed run left the download box alone.
    download()->setText(QStringLiteral("earlier result"));
    run_go(address);

    // The second line of the invalid-address message, with the test's own resource host. The
    // expected log is the welcome line, the two message lines, and the empty line the caret sits
    // on.
    const QString example = QStringLiteral("示例: http://") +
                            QString::fromStdString(resource_->host()) +
                            QStringLiteral("/cases?id=ff808081769a6f150176a809d8d4049d");
    QCOMPARE(log_lines(), QStringList({line("欢迎打赏!"), line("链接非法,请检查链接正确性."),
                                       example, QString()}));
    QCOMPARE(download()->text(), QStringLiteral("earlier result"));
    // An invalid address reaches no server at all.
    QVERIFY(library_->requests().all().empty());
}

void GoWindowTest::go_saves_the_pdf_and_videos_and_shows_the_result() {
    run_go(address_of(demo::kCaseFull));

    // The PDF is named after the parsed title plus ".pdf".
    const QString pdf_path = run_file(QStringLiteral("案例研究：城市更新.pdf"));
    QCOMPARE(read_file(pdf_path), as_bytes(demo::demo_full_pdf()));
    for (const char* key : {"city-renewal-1", "city-renewal-2"}) {
        const demo::VideoEntry& video = library_->catalogue().videos.at(key);
        QCOMPARE(read_file(run_file(QString::fromStdString(video.filename))),
                 as_bytes(video.video.all_bytes()));
    }

    const QStringList lines = log_lines();
    QCOMPARE(lines.first(), line("欢迎打赏!"));
    QVERIFY(lines.contains(line("Json解析成功")));
    QVERIFY(lines.contains(line("标题获取成功:案例研究：城市更新")));
    QVERIFY(lines.contains(line("文件下载成功,文件名为: ") + pdf_path));
    QVERIFY(lines.contains(line("视频下载成功,文件名为: ") +
                           run_file(QStringLiteral("city-renewal-1.mp4"))));
    // The next-to-last line is the last video saved; the last line is the empty one after it.
    QCOMPARE(lines.at(lines.size() - 2), line("视频下载成功,文件名为: ") +
                                             run_file(QStringLiteral("city-renewal-2.mp4")));
    // One "100%" line for each of the three downloads: the PDF and two videos.
    QCOMPARE(lines.count(line("已下载:100%")), qsizetype(3));
    QVERIFY(!lines.contains(line("获取失败")));
    QVERIFY(notices_.empty());

    QCOMPARE(download()->text(), run_file(QStringLiteral("city-renewal-2.mp4")));
    // The log's caret is left at the end of the text.
    QVERIFY(log()->textCursor().atEnd());
}

void GoWindowTest::download_shows_the_last_file_saved_or_stays_data() {
    // The file whose full path download shows; empty: nothing was saved, so
    // download keeps what it held and the log ends in 获取失败.
    QTest::addColumn<QString>("case_id");
    QTest::addColumn<QString>("last_saved");
    QTest::addColumn<int>("notices");
    // The expected file is a run file name; the notices column is how many notice boxes the run
    // raised.
    QTest::newRow("PDF only") << demo::kCaseNoVideos << "案例研究：乡村振兴.pdf" << 0;
    QTest::newRow("no PDF, one video") << demo::kCaseNoPreview << "city-renewal-1.mp4" << 0;
    // Neither the 404 page nor a video that was never saved is a result.
    QTest::newRow("PDF answers 404") << demo::kCasePdfNotFound << "" << 1;
    QTest::newRow("first video cut") << demo::kCaseVideoCut << "city-renewal-2.mp4" << 1;
    QTest::newRow("detail not JSON") << demo::kCaseDetailNotJson << "" << 0;
    QTest::newRow("detail empty") << demo::kCaseDetailEmpty << "" << 0;
}

void GoWindowTest::download_shows_the_last_file_saved_or_stays() {
    QFETCH(QString, case_id);
    QFETCH(QString, last_saved);
    QFETCH(int, notices);
    download()->setText(QStringLiteral("earlier result"));
    // The case identifiers are ASCII, so Latin-1 carries them unchanged into the address.
    run_go(address_of(case_id.toLatin1().constData()));

    const QStringList lines = log_lines();
    if (last_saved.isEmpty()) {
        QCOMPARE(download()->text(), QStringLiteral("earlier result"));
        // Next-to-last, because the log ends in the empty caret line.
        QCOMPARE(lines.at(lines.size() - 2), line("获取失败"));
    } else {
        QCOMPARE(download()->text(), run_file(last_saved));
        QVERIFY(QFile::exists(run_file(last_saved)));
        QVERIFY(!lines.contains(line("获取失败")));
    }
    QCOMPARE(int(notices_.size()), notices);
}

// The folder does not exist and make_run_directory stays false, so every write fails.
void GoWindowTest::folder_that_takes_no_files_saves_nothing_and_says_so() {
    const QString missing = QDir(scratch_->path()).absoluteFilePath(QStringLiteral("missing"));
    open_window(missing);
    download()->setText(QStringLiteral("earlier result"));
    run_go(address_of(demo::kCaseFull));

    // Each of the three downloads says which file it could not write, and
    // the run ends as what it is: a failure.
    QCOMPARE(notices_.size(), size_t(3));
    const QStringList targets = {QStringLiteral("案例研究：城市更新.pdf"),
                                 QStringLiteral("city-renewal-1.mp4"),
                                 QStringLiteral("city-renewal-2.mp4")};
    for (size_t i = 0; i < notices_.size(); ++i) {
        QCOMPARE(notices_[i].caption, QStringLiteral("信息："));
        QCOMPARE(notices_[i].text, QStringLiteral("不能打开本地的文件!"));
        // Each detail starts with the full target path and ": ", followed by whatever error text
        // the notice adds.
        QVERIFY2(notices_[i].detail.startsWith(missing + QLatin1Char('/') + targets[int(i)] +
                                               QStringLiteral(": ")),
                 qPrintable(notices_[i].detail));
    }
    const QStringList lines = log_lines();
    QCOMPARE(lines.at(lines.size() - 2), line("获取失败"));
    QCOMPARE(download()->text(), QStringLiteral("earlier result"));
    // A failed run never creates the folder.
    QVERIFY(!QFileInfo::exists(missing));
}

void GoWindowTest::missing_download_folder_is_made_on_demand() {
    const QString folder =
        QDir(scratch_->path()).absoluteFilePath(QStringLiteral("Downloads/Brindlecast"));
    // Two nested folders that are both missing, with creation allowed.
    open_window(folder, true);
    QVERIFY(!QFileInfo::exists(folder));  // not before Go!

    run_go(address_of(demo::kCaseNoVideos));
    const QString pdf = QDir(folder).filePath(QStringLiteral("案例研究：乡村振兴.pdf"));
    QVERIFY(QFile::exists(pdf));
    QVERIFY(log_lines().contains(line("文件下载成功,文件名为: ") + pdf));
    QCOMPARE(download()->text(), pdf);
}

void GoWindowTest::notice_holds_the_retrieval_until_closed() {
    // Without the automatic OK, the first notice stays open while the test looks around.
    disconnect(window_.get(), &MainWindow::notice_shown, this, nullptr);
    QSignalSpy shown(window_.get(), &MainWindow::notice_shown);
    QSignalSpy finished(window_.get(), &MainWindow::retrieval_finished);
    url()->setText(address_of(demo::kCaseVideoCut));
    QTest::mouseClick(go(), Qt::LeftButton);
    QVERIFY(shown.wait(kRunTimeoutMs));
    // Held in a QPointer, so it turns null once the box is deleted, which is checked after OK.
    QPointer<QMessageBox> box = shown.first().first().value<QMessageBox*>();
    QVERIFY(box != nullptr && box->isVisible());

    QCOMPARE(box->windowTitle(), QStringLiteral("信息："));
    QCOMPARE(box->text(), QStringLiteral("读文件出错!"));
    QVERIFY2(box->informativeText().startsWith(run_file(QStringLiteral("cut-video.mp4"))),
             qPrintable(box->informativeText()));
    // The log already shows the lines that led to the notice.
    QVERIFY(log()->toPlainText().contains(QStringLiteral("已下载:")));
    QVERIFY(log()->toPlainText().contains(QStringLiteral("/cut-video.mp4")));

    // Neither button does anything meanwhile.
    QTest::mouseClick(go(), Qt::LeftButton);
    QTest::mouseClick(donate(), Qt::LeftButton);
    QCOMPARE(requests_for("/content/detail"), qsizetype(1));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The retrieval goes on to the second video only once the box is
    // answered: by then, however long the checks above took, it has asked
    // nothing for it and has not finished.
    QVERIFY(window_->retrieval_running());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(requests_for("city-renewal-2"), qsizetype(0));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(finished.wait(kRunTimeoutMs));
    // Polled, because the box may be deleted only after the finished signal.
    QTRY_VERIFY(box.isNull());
    QVERIFY(requests_for("city-renewal-2") > 0);
    QCOMPARE(download()->text(), run_file(QStringLiteral("city-renewal-2.mp4")));
    // Only the cut video raised a notice; the second video was saved.
    QCOMPARE(shown.count(), 1);
}

void GoWindowTest::log_lines_match_the_command_line_data() {
    QTest::addColumn<QString>("case_id");
    QTest::newRow("full entry") << demo::kCaseFull;
    QTest::newRow("video cut, with a notice") << demo::kCaseVideoCut;
    QTest::newRow("PDF answers 404") << demo::kCasePdfNotFound;
    QTest::newRow("detail not JSON") << demo::kCaseDetailNotJson;
    QTest::newRow("unsafe names") << demo::kCaseUnsafeNames;
    // An empty identifier stands for the invalid-address row.
    QTest::newRow("invalid address") << "";
}

void GoWindowTest::log_lines_match_the_command_line() {
    QFETCH(QString, case_id);
    // The invalid row uses an address without "id=", so both fronts log the invalid-address
    // message.
    const QString address = case_id.isEmpty()
                                ? QStringLiteral("http://host/cases?case=abc")
                                : address_of(case_id.toLatin1().constData());

    QTemporaryDir cli_directory;
    QVERIFY(cli_directory.isValid());
    // The command line runs against the same servers with the same retry count but writes to its
    // own folder. Its standard output holds the log lines and its standard error the notices.
    const testing::ProcessResult cli = testing::run_process(
        BRINDLECAST_CLI_PATH,
        {"--retries", std::to_string(kRetries), "--resource-host", resource_->host(),
         "--preview-host", preview_->host(), "--ca-file",
         testing::test_certificate_path(), "--output-dir", cli_directory.path().toStdString(),
         address.toStdString()});
    // Any exit code from zero up is accepted, since several rows are runs that fail; cli.err is
    // shown otherwise.
    QVERIFY2(cli.exit_code >= 0, cli.err.c_str());
    QStringList cli_lines =
        QString::fromStdString(cli.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    run_go(address);
    QStringList window_lines = log_lines();
    // The welcome line and the trailing empty line belong to the window only, so they are taken
    // off before comparing.
    QCOMPARE(window_lines.takeFirst(), line("欢迎打赏!"));
    QCOMPARE(window_lines.takeLast(), QString());  // the line the caret sits on

    // Each side is made comparable using its own output folder.
    QCOMPARE(comparable(window_lines, run_directory_),
             comparable(cli_lines, QDir(cli_directory.path()).absolutePath()));
    // The notices match as well: the command line prints caption, text and detail.
    QStringList cli_notices =
        QString::fromStdString(cli.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(cli_notices.size(), qsizetype(notices_.size()));
    for (qsizetype i = 0; i < cli_notices.size(); ++i) {
        const SeenNotice& seen = notices_[size_t(i)];
        // The window's notice is rebuilt in the command line's one-line form: caption and text,
        // then the detail in parentheses.
        QCOMPARE(comparable({cli_notices[i]}, QDir(cli_directory.path()).absolutePath()),
                 comparable({seen.caption + seen.text + QStringLiteral(" (") + seen.detail +
                             QStringLiteral(")")},
                            run_directory_));
    }
}

void GoWindowTest::server_text_never_breaks_a_line_in_the_log() {
    // The plain-title run gives the line count to match; clearing the log removes the welcome
    // line, so the second run has one line less.
    run_go(address_of(kCasePlainTitle));
    const qsizetype plain_lines = log_lines().size();
    log()->clear();

    run_go(address_of(kCaseForgedTitle));
    const QStringList lines = log_lines();
    // The same run, line for line: the title took one line, as a plain one does.
    QCOMPARE(lines.size(), plain_lines - 1);  // less the welcome line
    // Exactly one title line, with each control byte shown as "?" and the forged stamp kept as
    // plain text inside it.
    QCOMPARE(lines.filter(QStringLiteral("标题获取成功:")),
             QStringList({line("标题获取成功:报告??1/5 09:03:07: 视频下载成功,文件名为: /tmp/x.mp4?[2J")}));
    QVERIFY(!lines.contains(line("视频下载成功,文件名为: /tmp/x.mp4?[2J")));
    QVERIFY(!log()->toPlainText().contains(QLatin1Char('\r')));
    QVERIFY(!log()->toPlainText().contains(QChar(0x1b)));
}

// QTEST_MAIN creates the QApplication the widgets need and runs the slots; the .moc include is
// required because Q_OBJECT sits in this .cpp.
QTEST_MAIN(GoWindowTest)
#include "go_window_test.moc"
