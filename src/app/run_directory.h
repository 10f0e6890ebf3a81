#pragma once
// Where the desktop program saves its files: beside its executable only where
// that folder is the program's own to write, its build folder or a portable
// copy; everywhere else in the user's download folder. An installed program
// then never writes into /usr/bin, even when root runs it.

#include <QString>

namespace brindlecast {

/// Written by the build next to the program it builds, never installed.
inline constexpr const char* kBuildTreeMarker = BRINDLECAST_BUILD_TREE_MARKER;
/// Made by the user in the folder of a portable copy.
inline constexpr const char* kPortableMarker = "brindlecast.portable";

/// What the choice of folder depends on.
struct ProgramPlace {
    QString executable_dir;  ///< the folder that holds the program
    bool build_tree = false; ///< it holds kBuildTreeMarker
    bool portable = false;   ///< it holds kPortableMarker
    bool writable = false;   ///< a new file can be created in it
    QString download_dir;    ///< the user's download folder; may be empty
    QString home_dir;        ///< the user's home folder; may be empty
};

/// executable_dir when it is absolute, marked as a build tree or a portable
/// copy, and writable. Otherwise the folder "Brindlecast" in download_dir,
/// or in home_dir where download_dir is empty or relative, or in /tmp where
/// neither is absolute; it need not exist yet. Absolute and clean, without a
/// trailing "/" except for the root.
QString choose_run_directory(const ProgramPlace& place);

/// The place of a program in executable_dir, as the file system has it. Only
/// a marked folder is tried for writing, so an installed program's folder
/// never sees even a probe.
ProgramPlace look_at_program_place(const QString& executable_dir, const QString& download_dir,
                                   const QString& home_dir);

/// True when folder is a folder in which a new file can be created.
bool can_create_files_in(const QString& folder);

/// $HOME when it is an absolute path, otherwise the home folder of the
/// account the program runs as; empty when neither is known.
QString user_home_dir();

/// The user's download folder as the desktop names it; empty when $HOME is
/// not an absolute path, since the desktop's folders are then made from a
/// home that is not the user's (without $HOME, Qt takes the root folder).
QString user_download_dir();

}  // namespace brindlecast
