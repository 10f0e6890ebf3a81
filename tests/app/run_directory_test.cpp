// Where the desktop program saves: beside its executable only in its build
// folder or a portable copy, in the user's download folder everywhere else.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/run_directory.h"

using namespace brindlecast;

// A Qt Test class: each private slot runs as a test, and a slot ending in _data fills the table of
// rows that the slot of the same name without it is run once per row with.
class RunDirectoryTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and every data row, so each gets a fresh
    // scratch folder.
    void init();

    void choice_depends_on_markers_writability_and_known_folders_data();
    void choice_depends_on_markers_writability_and_known_folders();
    void the_file_system_tells_markers_and_writability_data();
    void the_file_system_tells_markers_and_writability();
    void the_build_marks_the_folder_it_builds_the_program_in();
    void the_download_folder_is_not_made_before_it_is_needed();
    void home_and_downloads_are_absolute_even_without_home_in_the_environment();

private:
    // Replacing the pointer destroys the previous QTemporaryDir, which by default removes its
    // folder and everything in it.
    std::unique_ptr<QTemporaryDir> scratch_;
};

void RunDirectoryTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
}

// The rows show that the executable's folder is chosen only if it is marked (build tree or
// portable), writable, absolute and not empty. Otherwise the choice is the download folder plus
// "/Brindlecast" if that folder is absolute, then home plus "/Brindlecast", then
// "/tmp/Brindlecast"; each result is cleaned.
void RunDirectoryTest::choice_depends_on_markers_writability_and_known_folders_data() {
    QTest::addColumn<QString>("executable_dir");
    QTest::addColumn<bool>("build_tree");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("download_dir");
    QTest::addColumn<QString>("home_dir");
    QTest::addColumn<QString>("expected");
    const QString ann_downloads = QStringLiteral("/home/ann/Downloads");
    const QString ann = QStringLiteral("/home/ann");
    // Root may write into /usr/bin; that is no reason to save there.
    QTest::newRow("installed, run by root")
        << "/usr/bin" << false << false << true << "/root/Downloads" << "/root" << "/root/Downloads/Brindlecast";
    QTest::newRow("installed, run by a user")
        << "/usr/bin" << false << false << false << ann_downloads << ann << "/home/ann/Downloads/Brindlecast";
    QTest::newRow("unpacked from the package into a writable folder")
        << "/home/ann/unpacked/usr/bin" << false << false << true << ann_downloads << ann
        << "/home/ann/Downloads/Brindlecast";
    // The build marker with a writable folder keeps the executable's own folder, so the result has
    // no "/Brindlecast" added.
    QTest::newRow("build tree")
        << "/home/ann/src/build/src/app" << true << false << true << ann_downloads << ann
        << "/home/ann/src/build/src/app";
    QTest::newRow("build tree, not writable")
        << "/home/ann/src/build/src/app" << true << false << false << ann_downloads << ann
        << "/home/ann/Downloads/Brindlecast";
    QTest::newRow("portable copy")
        << "/media/stick/brindlecast" << false << true << true << ann_downloads << ann << "/media/stick/brindlecast";
    QTest::newRow("portable copy, trailing slash")
        << "/media/stick/brindlecast/" << false << true << true << ann_downloads << ann
        << "/media/stick/brindlecast";
    QTest::newRow("portable copy in an unwritable folder")
        << "/media/cdrom/brindlecast" << false << true << false << ann_downloads << ann
        << "/home/ann/Downloads/Brindlecast";
    // Cleaning "/" leaves "/", so the root folder stays usable as the portable place.
    QTest::newRow("portable copy in the root folder") << "/" << false << true << true << ann_downloads << ann << "/";
    QTest::newRow("relative program folder, though marked")
        << "brindlecast" << false << true << true << ann_downloads << ann << "/home/ann/Downloads/Brindlecast";
    // Both markers are set here, yet an empty folder still falls back to the download folder.
    QTest::newRow("empty program folder, though marked")
        << "" << true << true << true << ann_downloads << ann << "/home/ann/Downloads/Brindlecast";
    // An empty download folder skips to home: "/home/ann" + "/Brindlecast".
    QTest::newRow("no download folder known")
        << "/usr/bin" << false << false << false << "" << ann << "/home/ann/Brindlecast";
    QTest::newRow("relative download folder")
        << "/usr/bin" << false << false << false << "Downloads" << ann << "/home/ann/Brindlecast";
    // Cleaning folds "x/.." and drops the trailing slash: "/home/ann/x/../Downloads/" becomes
    // "/home/ann/Downloads", then "/Brindlecast" is added.
    QTest::newRow("download folder with dot segments")
        << "/usr/bin" << false << false << false << "/home/ann/x/../Downloads/" << ann
        << "/home/ann/Downloads/Brindlecast";
    // With neither folder usable, the choice is "/tmp/Brindlecast" whatever writable says.
    QTest::newRow("neither folder known") << "/usr/bin" << false << false << true << "" << "" << "/tmp/Brindlecast";
    QTest::newRow("both folders relative")
        << "/usr/bin" << false << false << true << "Downloads" << "ann" << "/tmp/Brindlecast";
}

// The place is filled field by field from the row, so choose_run_directory is tested alone,
// without the file system.
void RunDirectoryTest::choice_depends_on_markers_writability_and_known_folders() {
    ProgramPlace place;
    QFETCH(QString, executable_dir);
    QFETCH(bool, build_tree);
    QFETCH(bool, portable);
    QFETCH(bool, writable);
    QFETCH(QString, download_dir);
    QFETCH(QString, home_dir);
    QFETCH(QString, expected);
    place.executable_dir = executable_dir;
    place.build_tree = build_tree;
    place.portable = portable;
    place.writable = writable;
    place.download_dir = download_dir;
    place.home_dir = home_dir;
    QCOMPARE(choose_run_directory(place), expected);
}

// Each row builds a real "program" folder holding these files and folders. beside holds only when
// a regular file has exactly a marker's name; a folder with that name does not count, nor does a
// file with a longer name.
void RunDirectoryTest::the_file_system_tells_markers_and_writability_data() {
    // The program's folder "program" in the scratch folder, with these files in it.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("beside");
    QTest::newRow("no marker") << QStringList() << QStringList() << false;
    QTest::newRow("portable marker") << QStringList{QString::fromLatin1(kPortableMarker)} << QStringList() << true;
    QTest::newRow("build marker") << QStringList{QString::fromLatin1(kBuildTreeMarker)} << QStringList() << true;
    QTest::newRow("a folder named like the marker")
        << QStringList() << QStringList{QString::fromLatin1(kPortableMarker)} << false;
    QTest::newRow("a marker of another name") << QStringList{QStringLiteral("brindlecast.portable.txt")}
                                              << QStringList() << false;
}

void RunDirectoryTest::the_file_system_tells_markers_and_writability() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, beside);
    // mkpath(".") creates the program folder itself, together with any missing parents.
    QDir program(scratch_->filePath(QStringLiteral("program")));
    QVERIFY(program.mkpath(QStringLiteral(".")));
    for (const QString& name : files) {
        QFile file(program.filePath(name));
        // Opening for writing creates the empty file; the QFile closes it when it leaves the loop
        // body.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString& name : folders) {
        QVERIFY(program.mkdir(name));
    }
    // Hidden entries are listed too, so a hidden file the writability probe left behind would make
    // the later comparison fail.
    const QStringList before = program.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString downloads = scratch_->filePath(QStringLiteral("Downloads"));

    // In every row, writable comes out equal to beside: the scratch folder can always be written,
    // so writable is reported only where a marker file is found.
    const ProgramPlace place = look_at_program_place(program.path(), downloads, QStringLiteral("/home/ann"));
    QCOMPARE(place.writable, beside);
    QCOMPARE(choose_run_directory(place),
             beside ? program.path() : QDir::cleanPath(downloads + QStringLiteral("/Brindlecast")));
    // The probe leaves nothing behind.
    QCOMPARE(program.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // Not even root can create a file in /proc, whatever the permission bits say.
    QVERIFY(!can_create_files_in(QStringLiteral("/proc")));
    // A folder that does not exist cannot take files either.
    QVERIFY(!can_create_files_in(program.filePath(QStringLiteral("missing"))));
}

// BRINDLECAST_APP_DIR comes from the build and names the folder the desktop program is built in.
void RunDirectoryTest::the_build_marks_the_folder_it_builds_the_program_in() {
    // The desktop program of this build saves beside itself; its installed
    // copy finds no marker (the package test runs it).
    const ProgramPlace place = look_at_program_place(QStringLiteral(BRINDLECAST_APP_DIR), QString(), QString());
    QVERIFY(place.build_tree);
    QVERIFY(!place.portable);
}

// Choosing the download folder only computes its path; the folder is made later, when the first
// file is saved.
void RunDirectoryTest::the_download_folder_is_not_made_before_it_is_needed() {
    const QString downloads = scratch_->filePath(QStringLiteral("Downloads"));
    // An empty home leaves nothing to fall back on, yet the scratch download path is absolute, so
    // it is chosen.
    const QString chosen = choose_run_directory(look_at_program_place(QStringLiteral("/usr/bin"), downloads, QString()));
    QCOMPARE(chosen, downloads + QStringLiteral("/Brindlecast"));
    QVERIFY(!QFileInfo::exists(downloads));
}

// HOME is changed for this test and set back to its saved value at the end.
void RunDirectoryTest::home_and_downloads_are_absolute_even_without_home_in_the_environment() {
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/home/ann");
    QCOMPARE(user_home_dir(), QStringLiteral("/home/ann"));
    QVERIFY(user_download_dir().startsWith(QStringLiteral("/")));
    // Then the account's own home; empty only for an account the system does
    // not know. The desktop's download folder would stand on a false home.
    for (const QByteArray& home : {QByteArray(), QByteArray("relative/home")}) {
        qputenv("HOME", home);
        const QString fallback = user_home_dir();
        QVERIFY2(fallback.isEmpty() || QDir::isAbsolutePath(fallback), qPrintable(fallback));
        QCOMPARE(user_download_dir(), QString());
    }
    qputenv("HOME", saved);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication without a GUI and runs every test slot in order.
QTEST_GUILESS_MAIN(RunDirectoryTest)
#include "run_directory_test.moc"
