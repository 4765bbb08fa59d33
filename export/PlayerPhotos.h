#pragma once

// A player's photos as the export sees them, and the plan that writes each of them once.
//
// A player mounted as a drive, or a disk image of one: the Photo Database's albums, each photo
// with its full-resolution original where the player keeps one, else its largest stored
// thumbnail. An iPod touch: what the photo program shows of it today, which is the camera roll
// (DCIM, the photo library's camera rows or its older "Photo" table) and the photo library (the
// synced rows of Photos.sqlite's generic-asset table, else the Photo Database's albums).

#include "ExportPlan.h"
#include "ExportSource.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <optional>

namespace korvid::exporting {

struct PlayerPhoto {
    QString title;     // for a person
    QString fileName;  // the name it is written under: its original's, else "<id>.jpg"
    QString keySource; // identifies the photo across runs (its original's path, or its image)
    QString original;  // colon path of its original on the player; empty when it has none
    std::optional<StoredPicture> thumbnail; // else the largest stored thumbnail that decodes
};

struct PlayerPhotoAlbum {
    QString name;
    QVector<int> photos;  // indexes into PlayerPhotos::photos, in the album's order
    bool library = false; // the album of every photo ("Photo Library")
};

struct PlayerPhotos {
    QVector<PlayerPhoto> photos;
    QVector<PlayerPhotoAlbum> albums;
    PlayerFamily family = PlayerFamily::Unknown;
};

// Reads the player's photo libraries through `source`; `touch` says it is an iPod touch. Throws
// std::runtime_error with a person's message when the player has no photos the export can read.
PlayerPhotos readPlayerPhotos(ExportSource& source, bool touch);

// The folder of the photos in no album but the library.
inline constexpr const char* kLibraryFolder = "Photo Library";

// One item per photo, in the player's order of photos: "<album>/<name>". A photo that several
// albums hold is written once, into the folder of the first album in the player's order that
// holds it; the library album (every photo) counts only for the photos no other album holds.
ExportPlan planPhotoExport(const PlayerPhotos& photos, const std::atomic<bool>* stop = nullptr);

} // namespace korvid::exporting
