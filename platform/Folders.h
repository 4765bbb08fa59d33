#pragma once

#include <QString>

namespace korvid {

// The three folders every program of the suite works from. Each is returned with exactly one
// trailing '/', so a file name is formed by appending it.

// Folder of the running program file (from /proc/self/exe). Sibling programs are started
// from here; it may be read-only.
QString programFolder();

// The suite's data folder, shared by all programs of one user: $XDG_DATA_HOME/korvid-ipod-copy/
// (default ~/.local/share/korvid-ipod-copy/). Created (mode 0700) on first use; when it cannot
// be created the path is still returned and the file operations on it fail.
QString dataFolder();

// Folder for sockets and lock files, private to this user: $XDG_RUNTIME_DIR/korvid-ipod-copy/,
// or /tmp/korvid-ipod-copy-<uid>/ when XDG_RUNTIME_DIR is unset or unusable. Created with mode
// 0700; an existing folder must be a real directory owned by this user (a wider mode is narrowed).
// Empty, with the reason in *error, when no such folder can be had.
QString runtimeFolder(QString* error = nullptr);

// Sends what this process prints from now on (standard output, and standard error too when
// `errorsToo`) to the log `name` in the data folder, appending, and starting it over once it has
// grown past `limit` bytes. False, with the output left where it was, when the log cannot be
// opened (a link planted under its name is not followed).
bool sendOutputToDataLog(const QString& name, qint64 limit, bool errorsToo);

namespace folders_detail {
// Creates `path` with mode 0700 or checks an existing one as runtimeFolder() describes.
bool ensurePrivateDirectory(const QString& path, QString* error);
} // namespace folders_detail

} // namespace korvid
