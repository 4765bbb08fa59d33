#pragma once

// Whether a file in the chosen folder is the one the export wrote there. Device and inode
// numbers change when a disk comes back under another device, when the folder is copied or
// restored elsewhere, and at every mount of some file systems: they only save reading the file.
// What decides is the size and the bytes.

#include "ExportJournal.h"

#include <QByteArray>

namespace korvid::exporting::detail {

struct TargetState {
    bool own = false; // a plain file, reached without links, holding the bytes the record names
    // Known by its bytes because its numbers differ from the record's: `now` is the record
    // with the numbers as they are, for the journal to keep.
    bool renumbered = false;
    Done now;
    // The file found, for telling that it is still that file when it is swapped away.
    quint64 device = 0;
    quint64 inode = 0;
};

// Looks at the file the record names. Reads it (into `buffer`) only when its size matches and
// its numbers or change time do not.
TargetState checkTarget(int destFd, const Done& record, QByteArray& buffer);

// The record of a file as it is on the disk: `name` in `dirFd`. False when it is not there.
bool describeFile(int dirFd, const QByteArray& name, Done& d);

} // namespace korvid::exporting::detail
