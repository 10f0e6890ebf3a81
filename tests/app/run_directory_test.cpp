// Where the desktop program saves: beside its executable when it can, in the
// user's download folder otherwise.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/run_directory.h"

using namespace brindlecast;

class RunDirectoryTest final : public QObject {
    Q_OBJECT

private slots:
    void init();

    void files_go_beside_the_executable_or_to_the_download_folder_data();
    void files_go_beside_the_executable_or_to_the_download_folder();
    void the_download_folder_is_not_made_before_it_is_needed();

private:
    std::unique_ptr<QTemporaryDir> scratch_;
};

void RunDirectoryTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    QVERIFY(QDir(scratch_->path()).mkpath(QStringLiteral("program")));
    QFile file(scratch_->filePath(QStringLiteral("not-a-folder")));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void RunDirectoryTest::files_go_beside_the_executable_or_to_the_download_folder_data() {
    // Folders relative to the scratch folder; "~" stands for the home folder.
    QTest::addColumn<QString>("executable_dir");
    QTest::addColumn<QString>("download_dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("writable") << "program" << "Downloads" << "program";
    QTest::newRow("writable, trailing slash") << "program/" << "Downloads" << "program";
    QTest::newRow("missing") << "gone" << "Downloads" << "Downloads/Brindlecast";
    QTest::newRow("a file, not a folder") << "not-a-folder" << "Downloads" << "Downloads/Brindlecast";
    // Not even root can create a file there, whatever the permission bits say.
    QTest::newRow("read-only file system") << "/proc" << "Downloads" << "Downloads/Brindlecast";
    QTest::newRow("no download folder known") << "/proc" << "" << "~/Brindlecast";
}

void RunDirectoryTest::files_go_beside_the_executable_or_to_the_download_folder() {
    QFETCH(QString, executable_dir);
    QFETCH(QString, download_dir);
    QFETCH(QString, expected);
    const QDir scratch(scratch_->path());
    const auto place = [&scratch](const QString& folder) {
        if (folder.isEmpty()) return folder;
        if (folder.startsWith(QLatin1Char('~'))) return QDir::homePath() + folder.mid(1);
        return QDir::isAbsolutePath(folder) ? folder : scratch.filePath(folder);
    };
    // A relative scratch path would hide a missing absolutePath().
    QCOMPARE(choose_run_directory(place(executable_dir), place(download_dir)),
             QDir::cleanPath(place(expected)));
    // The probe leaves nothing behind.
    QCOMPARE(QDir(scratch.filePath(QStringLiteral("program")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void RunDirectoryTest::the_download_folder_is_not_made_before_it_is_needed() {
    const QString downloads = scratch_->filePath(QStringLiteral("Downloads"));
    const QString chosen = choose_run_directory(QStringLiteral("/proc"), downloads);
    QCOMPARE(chosen, downloads + QStringLiteral("/Brindlecast"));
    QVERIFY(!QFileInfo::exists(downloads));
}

QTEST_GUILESS_MAIN(RunDirectoryTest)
#include "run_directory_test.moc"
