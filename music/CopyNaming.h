#pragma once

#include "PlayerKind.h"

#include <QString>

#include <functional>

namespace music {

// The title with the characters the program keeps out of file names deleted:
// ; = + < > / " [ ] \ ' * ? | :
QString CleanFileName(const QString& text);

// A path in the same folder that names no existing file: base(1).ext, base(2).ext, ...
// `exists` answers for a path; by default the file system does.
QString MakeUniqueFileName(const QString& path, const std::function<bool(const QString&)>& exists = {});

// The extension of a song's colon path: from its last "." after its last ":", or empty.
QString extensionOf(const QString& colonPath);

// The song's file in the form its copy engine takes: "/iPod_Control/..." for a touch (the
// connecter's file service), "\iPod_Control\..." for a Mac-formatted player (the extractor's
// pattern), and the drive's path followed by the '/'-separated path for a mounted player.
QString sourcePathFor(TiPodType kind, const QString& colonPath, const QString& drive);

// folder + "/" + cleaned title + extension, doubled separators made single.
QString targetPathFor(const QString& folder, const QString& title, const QString& colonPath);

// The folder part of a path, with its trailing '/' ("" when there is none).
QString folderOf(const QString& path);
// The last component of a path in either separator form.
QString lastComponent(const QString& path);

} // namespace music
