#pragma once

// A song's rating and counts written into its copy's tags with TagLib, in the fields the music
// players on Linux read when they import a library:
//
//   ID3v2 (MP3, WAV, AIFF)  TXXX "FMPS_Rating" (0.0-1.0), TXXX "FMPS_Playcount", POPM with an empty
//                           e-mail (rating 0-255, play counter), PCNT (play counter)
//   MPEG-4 (.m4a, .m4v...)  "----:com.apple.iTunes:FMPS_Rating" and ":FMPS_Playcount" as text
//
// and beside them, in the same containers, "SKIPCOUNT" and "LASTPLAYED" (ISO 8601, UTC), which no
// such player reads (there is no common field for either). notes/export.md says which player
// reads which field.

#include "ExportPlan.h"

#include <QString>

namespace korvid::exporting::detail {

struct TagResult {
    enum Outcome {
        Tagged,      // written and read back as written
        NotTaggable, // TagLib does not know the file's form or cannot read it: nothing was written
        Failed,      // TagLib could not save, or read back other values: the file may have changed
    };
    Outcome outcome = NotTaggable;
    QString reason;
    // A file tagged in memory: the hash (XXH3) and size of the bytes it holds now, from the
    // tagged bytes written back, so that nobody reads it again to learn them.
    bool known = false;
    quint64 hash = 0;
    qint64 size = 0;
};

// Writes `tags` into the file open for reading and writing at `fd` (the export's own copy, not
// yet named) and reads them back from it. Other tags and frames of the file are kept.
TagResult writeSongTags(int fd, const SongTags& tags);

// What a reader of the file finds (for tests and the read-back): false when the file's form has
// no such tags or they are not there.
struct ReadTags {
    bool any = false;
    int rating = -1; // 0-100 from FMPS_Rating, -1 when absent
    int playCount = -1;
    int skipCount = -1;
    qint64 lastPlayed = -1;
    int popmRating = -1; // ID3v2 only
    int popmCounter = -1;
    int pcnt = -1;
};
ReadTags readSongTags(int fd);

} // namespace korvid::exporting::detail
