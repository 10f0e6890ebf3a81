#pragma once
// Where the desktop program saves its files.

#include <QString>

namespace brindlecast {

/// executable_dir when a file can be created there; otherwise the folder
/// "Brindlecast" in download_dir (the home folder when that is empty), which
/// need not exist yet. Absolute, without a trailing "/" except for the root.
QString choose_run_directory(const QString& executable_dir, const QString& download_dir);

/// True when folder is a folder in which a new file can be created.
bool can_create_files_in(const QString& folder);

}  // namespace brindlecast
