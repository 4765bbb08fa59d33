#pragma once

#include "MusicSample.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

namespace korvid::test {

// A file the generated player must hold, with its bytes.
struct ExpectedFile {
    qint64 size = 0;
    QByteArray bytes;
};

// The player that `sample-player mac` writes for these options, computed here from the
// generator itself: path → content.
struct MacSample {
    int songs = 12;
    uint32_t seed = 3;
    qint64 minSize = 4096;
    qint64 maxSize = 200000;

    QStringList toolArgs() const;
    std::map<QString, ExpectedFile> expectedFiles() const;
};

// Writes an image with `sample-player mac` into a fresh folder; fails the test on error.
// `extra` adds options such as --layout. Returns the image path.
QString writeMacImage(const MacSample& sample, const QStringList& extra = {});

// A small bare volume written in-process, for names and trees that the sample player does not
// make: `files` maps a path below the root to its bytes; `folders` adds empty folders.
QString writeCraftedImage(const std::map<QString, QByteArray>& files, const QStringList& folders = {});

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

uint32_t be32(const QByteArray& b, qint64 at);
uint16_t be16(const QByteArray& b, qint64 at);
void setBe32(QByteArray& b, qint64 at, uint32_t v);
void setBe16(QByteArray& b, qint64 at, uint16_t v);

// Where the structures of a sample image lie, read straight from its bytes.
struct ImageLayout {
    qint64 volume = 0; // byte offset of the volume
    uint32_t blockSize = 0;
    qint64 catalog = 0; // byte offset of the catalog file (one extent in sample images)
    uint32_t catalogNodeSize = 0;
    qint64 extents = 0; // byte offset of the extents overflow file
    uint32_t extentsNodeSize = 0;

    explicit ImageLayout(const QByteArray& image, qint64 volumeOffset);
    qint64 catalogNode(uint32_t n) const { return catalog + qint64(n) * catalogNodeSize; }
    qint64 extentsNode(uint32_t n) const { return extents + qint64(n) * extentsNodeSize; }
};

} // namespace korvid::test
