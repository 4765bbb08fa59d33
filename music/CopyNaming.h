#pragma once

#include "PlayerKind.h"
#include "SafeFiles.h"

#include <QString>

#include <functional>

namespace music {

// The file naming and creation rules shared with the library export.
using korvid::CleanFileName;
using korvid::createNewFile;
using korvid::entryExists;
using korvid::folderOf;
using korvid::isControlChar;
using korvid::isPlainFileName;
using korvid::MakeUniqueFileName;
using korvid::plainFileName;
using korvid::renameWithoutReplacing;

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

// The extractor pattern that picks exactly the song's file from a Mac-formatted player's source
// form ("\iPod_Control\..."), or an empty text when the source names no file that one pattern can
// pick alone (empty, no leading separator, wildcards, control characters, no plain last name).
QString extractorPatternFor(const QString& macSource);

// The last component of a path in either separator form.
QString lastComponent(const QString& path);

} // namespace music
