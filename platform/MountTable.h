#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace korvid {

// One line of /proc/self/mountinfo.
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    QString root;       // the folder of the filesystem that is mounted
    QString mountPoint; // octal escapes (\040 ...) decoded
    QString fsType;
    QString source; // e.g. /dev/sdb1
    bool operator==(const MountEntry&) const = default;
};

// Parses the text of /proc/self/mountinfo. Lines that do not have the layout
//   id parent major:minor root mount-point options [optional...] - type source super-options
// are skipped; text is never trusted to be well formed. Escapes of the form \ooo (three octal
// digits) are decoded in paths; a backslash followed by anything else stays as it is.
std::vector<MountEntry> parseMountInfo(const QByteArray& text);

// The current mount table of this process (empty when it cannot be read).
std::vector<MountEntry> readMountTable();

} // namespace korvid
