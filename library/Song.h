#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

namespace korvid {

// One song of the player's music database, copied by value.
struct TSong {
    QString title;    // cut to its first 100 code units
    QString filename; // colon path on the player, e.g. :iPod_Control:Music:F12:ABCD.mp3
    QString filesize; // e.g. 3.45MB; empty when the file is not on the drive
    QString album;
    QString artist;
    QString Genre;
    QString Filetype;
    QString Comment;
    QString EQSetting;
    QString Composer;
    QString Grouping;
    QString albumartist; // empty when the database names none
    int32_t songid = 0;
    int32_t tracknumber = 0; // 0 when not set, as are disc and year
    int32_t discnumber = 0;
    int32_t year = 0;
    int32_t playcount = 0;
    double lastplayed = 0; // days since 30 Dec 1899 in the player's own time; 0 = never
    int32_t rating = 0;    // 0-100, twenty a star
    int32_t skipcount = 0;
    // Filled by the loads that find them (an iPod touch's own library); 0 when not known.
    int32_t durationms = 0;
    double dateadded = 0; // days since 30 Dec 1899
    // The music database's own keys that join a track to its album art: the artwork image
    // the track names (0: none named), else the image that names the track's dbid.
    uint64_t dbid = 0;
    uint32_t artworkid = 0;

    bool operator==(const TSong&) const = default;
};

// One user playlist: its name and its songs' identifiers in playlist order.
struct Tplaylist {
    QString name;
    QVector<int32_t> songs;

    bool operator==(const Tplaylist&) const = default;
};

// Seconds from 1 Jan 1904 as the player counts them (in its own time zone) as days since
// 30 Dec 1899; 0 stays 0 (never).
constexpr double macTimeToDays(uint32_t seconds) {
    return seconds == 0 ? 0.0 : double(seconds) / 86400.0 + 1462.0;
}

} // namespace korvid
