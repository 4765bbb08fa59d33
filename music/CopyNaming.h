#pragma once

#include "PlayerKind.h"

#include <QString>

#include <functional>

namespace music {

// The title with the characters the program keeps out of file names deleted:
// ; = + < > / " [ ] \ ' * ? | :
QString CleanFileName(const QString& text);

// A path in the same folder that names no existing file: base(1).ext, base(2).ext, ...
// `exists` answers for a path; by default entryExists does.
QString MakeUniqueFileName(const QString& path, const std::function<bool(const QString&)>& exists = {});

// The extension of a song's colon path: from its last "." after its last ":", or empty.
QString extensionOf(const QString& colonPath);

// The song's file in the form its copy engine takes: "/iPod_Control/..." for a touch (the
// connecter's file service), "\iPod_Control\..." for a Mac-formatted player (the extractor's
// pattern), and the drive's path followed by the '/'-separated path for a mounted player.
QString sourcePathFor(TiPodType kind, const QString& colonPath, const QString& drive);

// folder + "/" + cleaned title + extension, doubled separators made single. Whatever the title
// and path hold, the name is one file name: "/", NUL, control characters and unpaired surrogate
// halves are deleted from it as well (the extension comes from the player and is not cleaned).
QString targetPathFor(const QString& folder, const QString& title, const QString& colonPath);

// The target a plan writes a song to: targetPathFor, then the next unique name when that names
// an entry already (an empty name, "." and ".." always do: the folder and its parent). The
// result is always folder + "/" + a plain file name.
QString planTarget(const QString& folder, const QString& title, const QString& colonPath,
                   const std::function<bool(const QString&)>& exists = {});

// A name that can only mean a file inside its folder: not empty, not "." or "..", and without
// "/", NUL, control characters or unpaired surrogate halves.
bool isPlainFileName(const QString& name);

// Whether the path names an entry of any kind, a link that leads nowhere included; true for a
// path whose name is empty, "." or "..".
bool entryExists(const QString& path);

// Creates `path` for writing, never replacing or writing through anything already there: a
// taken name moves on to the next unique one, and `path` becomes the name created. A path whose
// name is not plain, or whose folder has "." or ".." steps, is refused (EINVAL). Returns the descriptor, or
// -1 with errno set.
int createNewFile(QString& path);

// Renames `from` to `to` without replacing anything, moving on to the next unique name when `to`
// is taken; `to` becomes the name used. False with errno set when the rename failed.
bool renameWithoutReplacing(const QString& from, QString& to);

// The extractor pattern that picks exactly the song's file from a Mac-formatted player's source
// form ("\iPod_Control\..."), or an empty text when the source names no file that one pattern can
// pick alone (empty, no leading separator, wildcards, control characters, no plain last name).
QString extractorPatternFor(const QString& macSource);

// The folder part of a path, with its trailing '/' ("" when there is none).
QString folderOf(const QString& path);
// The last component of a path in either separator form.
QString lastComponent(const QString& path);

} // namespace music
