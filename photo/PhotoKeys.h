#pragma once

// Tile keys of the touch views and what the export makes of them. A key is a device path
// written as one flat word: "/" as "SLASH", and for library rows "." as "DOT" and "-" as
// "MINUS". The export turns a key back into the device path it asks the connecter for, and
// into the file name it writes in the export folder.

#include <QString>

#include <optional>

namespace photo::keys {

// A camera-roll thumbnail's local name (without ".THM"/".JPG"), e.g. 100APPLESLASHIMG_0001.
QString cameraKey(const QString& localBase);
// A row of the older library table.
QString photoTableKey(const QString& directory, const QString& title);
// A row of the newer library table.
QString assetKey(const QString& directory, const QString& filename);

struct FileCopy {
    QString devicePath; // as the connecter reads it, "/" first
    QString fileName;   // one plain name in the export folder
};

// The device path and export name of a key; empty when either could reach outside the export
// folder or confuse the request text (separators, control characters, "." and "..", the
// request delimiters), or when nothing is left.
std::optional<FileCopy> fileCopyOf(const QString& key);

} // namespace photo::keys
