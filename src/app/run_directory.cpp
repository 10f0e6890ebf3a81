#include "app/run_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace brindlecast {

namespace {

QString absolute_without_trailing_slash(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

}  // namespace

bool can_create_files_in(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    // Permission bits do not tell: root passes them, a read-only mount fails
    // whatever they say. Creating a file does tell; it is removed at once.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".brindlecast-probe-XXXXXX")));
    return probe.open();
}

QString choose_run_directory(const QString& executable_dir, const QString& download_dir) {
    if (can_create_files_in(executable_dir)) {
        return absolute_without_trailing_slash(executable_dir);
    }
    const QString base = download_dir.isEmpty() ? QDir::homePath() : download_dir;
    return absolute_without_trailing_slash(QDir(base).filePath(QStringLiteral("Brindlecast")));
}

}  // namespace brindlecast
