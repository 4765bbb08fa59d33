/*
 * Turns camera and library files into what the tiles show and what the export writes. A movie gets
 * a drawn tile without its bytes being read, and any other file goes to the picture decoder,
 * fitted into the tile's box. For the export, pictureOutput turns the option indices into a
 * PictureOutput, decodablePicture checks a file's first bytes, decodeForOutput decodes the whole
 * picture or one fitted to the box, and writeDecodedPicture writes that image under the target's
 * name with the output format's extension.
 */
#include "CameraPictures.h"

#include "FileIsReady.h"
#include "PictureDecoder.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <unistd.h>

namespace photo {

namespace {

// The sizes the touch's album pictures are written at for Mid and Small (its 160 x 120 and
// 76 x 76 stores).
const QSize kMidBox(160, 120);
const QSize kSmallBox(76, 76);

} // namespace

bool isCameraMovie(const QString& name) {
    // The suffix is upper-cased, so "clip.mov" and "CLIP.MOV" both count; a name with no dot has
    // an empty suffix and is no movie.
    const QString ext = QFileInfo(name).suffix().toUpper();
    return ext == QLatin1String("MOV") || ext == QLatin1String("MP4") || ext == QLatin1String("M4V");
}

QImage videoTile(QSize box) {
    // An empty or tiny box still gives an 8 x 8 image, so the hole size and the triangle stay
    // positive.
    const QSize size = box.expandedTo(QSize(8, 8));
    QImage tile(size, QImage::Format_RGB888);
    tile.fill(QColor(0x30, 0x30, 0x34));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    // Film perforations along the top and bottom edges, and a play mark in the middle.
    const int hole = std::max(2, size.height() / 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    for (int x = hole; x + hole < size.width(); x += 3 * hole) {
        p.drawRect(x, hole, hole, hole);
        p.drawRect(x, size.height() - 2 * hole, hole, hole);
    }
    // The triangle's width is 1.6 r and its height 2 r, about half of the shorter side, centred on
    // the tile.
    const double r = std::min(size.width(), size.height()) / 4.0;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    QPainterPath play;
    play.moveTo(c.x() - r * 0.6, c.y() - r);
    play.lineTo(c.x() + r, c.y());
    play.lineTo(c.x() - r * 0.6, c.y() + r);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    return tile;
}

QImage cameraFileTile(const QString& path, QSize box, QString* error) {
    if (isCameraMovie(path))
        return videoTile(box);
    return korvid::picture::tileImage(path, box, error);
}

PictureOutput pictureOutput(int resolution, int fileFormat, bool backupFullResolution) {
    PictureOutput out;
    // Only Big (1) with the full-resolution box copies the original; Big without it still decodes
    // the whole picture.
    out.original = resolution == 1 && backupFullResolution;
    out.format = fileFormat == 1 ? ImageFileFormat::Bmp : ImageFileFormat::Jpeg;
    // Any resolution other than 2 or 3 leaves the box empty, which decodeForOutput reads as the
    // whole picture.
    out.box = resolution == 2 ? kMidBox : resolution == 3 ? kSmallBox : QSize();
    return out;
}

bool decodablePicture(const QString& path) {
    const int fd = korvid::openRegularFile(path);
    if (fd < 0)
        return false;
    char head[16] = {};
    // At most 16 bytes from offset 0; an empty file or a failed read gives got <= 0 and counts as
    // not decodable.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got > 0 &&
           korvid::picture::formatOf(QByteArrayView(head, got)) != korvid::picture::Format::Unknown;
}

QImage decodeForOutput(const QString& source, const PictureOutput& output, QString* error) {
    QImage picture = output.box.isEmpty() ? korvid::picture::fullImage(source, error)
                                          : korvid::picture::tileImage(source, output.box, error);
    // A null picture always comes back with some reason, even when the decoder left the error
    // empty.
    if (picture.isNull() && error && error->isEmpty())
        *error = QStringLiteral("the picture cannot be read");
    return picture;
}

QString writeDecodedPicture(const QImage& picture, const PictureOutput& output, QString& target) {
    QString error;
    const QFileInfo info(target);
    // Only the last suffix goes: "IMG_1.HEIC" becomes "IMG_1.jpg", "a.b.png" becomes "a.b.bmp",
    // and "scan" becomes "scan.jpg".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    target = info.path() + u'/' + base +
             (output.format == ImageFileFormat::Bmp ? QStringLiteral(".bmp") : QStringLiteral(".jpg"));
    if (!writeImageFileKeeping(picture, output.format, target, &error, 90))
        return error;
    return {};
}

} // namespace photo
