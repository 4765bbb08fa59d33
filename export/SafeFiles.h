#pragma once

// Naming and creating files in a folder the user chose, whatever names a player hands over:
// nothing is ever replaced, written through a link, or put outside the folder.

#include "FileNames.h"

#include <QString>

#include <functional>

namespace korvid {

// C0 controls, DEL and C1 controls.
inline bool isControlChar(QChar c) {
    return suite::isNameControl(c);
}

// The text with the characters the suite keeps out of file names deleted:
// ; = + < > / " [ ] \ ' * ? | :
QString CleanFileName(const QString& text);

// The name with "/", NUL, control characters and unpaired surrogate halves deleted.
inline QString plainFileName(const QString& name) {
    return suite::withoutUnsafeNameChars(name);
}

// A name that can only mean a file inside its folder: not empty, not "." or "..", and without
// "/", NUL, control characters or unpaired surrogate halves.
bool isPlainFileName(const QString& name);

// Whether the path names an entry of any kind, a link that leads nowhere included; true for a
// path whose name is empty, "." or "..".
bool entryExists(const QString& path);

// A path in the same folder that names no existing file: base(1).ext, base(2).ext, ...
// `exists` answers for a path; by default entryExists does.
QString MakeUniqueFileName(const QString& path, const std::function<bool(const QString&)>& exists = {});

// Creates `path` for writing, never replacing or writing through anything already there: a
// taken name moves on to the next unique one, and `path` becomes the name created. A path whose
// name is not plain, or whose folder has "." or ".." steps, is refused (EINVAL). Returns the
// descriptor, or -1 with errno set.
int createNewFile(QString& path);

// Renames `from` to `to` without replacing anything, moving on to the next unique name when `to`
// is taken; `to` becomes the name used. False with errno set when the rename failed.
bool renameWithoutReplacing(const QString& from, QString& to);

// Renames `from` to exactly `to`, never replacing anything there: false with errno EEXIST when
// the name is taken, or another errno when the rename failed.
bool renameNoReplace(const QString& from, const QString& to);

// The folder part of a path, with its trailing '/' ("" when there is none).
QString folderOf(const QString& path);

} // namespace korvid
