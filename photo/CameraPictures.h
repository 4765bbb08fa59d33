#pragma once

// Camera-roll pictures and movies of an iPod touch that keeps no small thumbnail file beside
// them (iOS 11 and later): the tile each shows, and what the export writes of a picture when
// the original is not what was asked for. Both decode whole pictures (a HEIC of 12 megapixels
// takes a good part of a second), so both run on a worker thread, never on the window's.

#include "PhotoWriters.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace photo {

// Movies are listed by the connecter without their bytes: their tile is a plain video tile.
bool isCameraMovie(const QString& name);
QImage videoTile(QSize box);

// The tile of a camera file: the movie tile for a movie, else the picture fitted into `box`,
// upright; null when the picture cannot be read (`error` then says why).
QImage cameraFileTile(const QString& path, QSize box, QString* error = nullptr);

// What the export writes of a camera or library picture. The original is copied as it is when
// the largest size is chosen with "Backup Full Resolution"; otherwise the picture is decoded,
// turned upright and written in the chosen format at the chosen size: Big whole, Mid and Small
// at the sizes the touch's album pictures are written at.
struct PictureOutput {
    bool original = true;
    ImageFileFormat format = ImageFileFormat::Jpeg;
    QSize box; // empty: the whole picture
};
PictureOutput pictureOutput(int resolution, int fileFormat, bool backupFullResolution);

// Whether the file holds a picture the export can decode (by its first bytes, not its name).
bool decodablePicture(const QString& path);

// `source` decoded upright at the size `output` asks; null when it cannot be (`error` says why).
QImage decodeForOutput(const QString& source, const PictureOutput& output, QString* error);
// Writes it in the format `output` asks, under `target` with its extension replaced by ".jpg" or
// ".bmp"; nothing already there is replaced (`target` becomes the name used). Empty on success,
// else why not.
QString writeDecodedPicture(const QImage& picture, const PictureOutput& output, QString& target);

} // namespace photo
