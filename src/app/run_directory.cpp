#include "app/run_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace brindlecast {

namespace {

// Where a program with no known home saves: still an absolute folder,
// never the working folder, which a menu or a service picks by chance.
constexpr const char* kLastResortDir = "/tmp";

bool usable(const QString& folder) { return !folder.isEmpty() && QDir::isAbsolutePath(folder); }

bool holds_file(const QString& folder, const char* name) {
    return QFileInfo(QDir(folder).filePath(QString::fromLatin1(name))).isFile();
}

}  // namespace

QString choose_run_directory(const ProgramPlace& place) {
    if (usable(place.executable_dir) && (place.build_tree || place.portable) && place.writable) {
        return QDir::cleanPath(place.executable_dir);
    }
    const QString base = usable(place.download_dir) ? place.download_dir
                         : usable(place.home_dir)   ? place.home_dir
                                                    : QString::fromLatin1(kLastResortDir);
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("Brindlecast")));
}

ProgramPlace look_at_program_place(const QString& executable_dir, const QString& download_dir,
                                   const QString& home_dir) {
    ProgramPlace place;
    place.executable_dir = executable_dir;
    place.download_dir = download_dir;
    place.home_dir = home_dir;
    if (!usable(executable_dir)) {
        return place;
    }
    place.build_tree = holds_file(executable_dir, kBuildTreeMarker);
    place.portable = holds_file(executable_dir, kPortableMarker);
    place.writable = (place.build_tree || place.portable) && can_create_files_in(executable_dir);
    return place;
}

bool can_create_files_in(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    // Permission bits do not tell: root passes them, a read-only mount fails
    // whatever they say. Creating a file does tell; it is removed at once.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".brindlecast-probe-XXXXXX")));
    return probe.open();
}

QString user_download_dir() {
    if (!usable(qEnvironmentVariable("HOME"))) {
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString user_home_dir() {
    const QString home = qEnvironmentVariable("HOME");
    if (usable(home)) {
        return home;
    }
    // A service or a bare "env -i" may start the program without $HOME.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    const QString account_home = QFile::decodeName(found->pw_dir);
    return usable(account_home) ? account_home : QString();
}

}  // namespace brindlecast
