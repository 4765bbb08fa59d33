/*
 * Builds the disk images the extractor tests run against and the contents they expect, plus
 * big-endian byte helpers. MacSample turns one set of options into both the sample-player
 * arguments and, by calling the same generator in this process, the map of paths to bytes the
 * tool's image should hold. writeCraftedImage writes a small bare volume directly from a
 * path-to-bytes map. ImageLayout reads HFS+ header and B-tree fields to locate the catalog and
 * extents files.
 */
#include "MacImageFixture.h"

#include "ITunesDbWriter.h"
#include "MacImageWriter.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

namespace korvid::test {

QStringList MacSample::toolArgs() const {
    return {QStringLiteral("--songs"),    QString::number(songs),       QStringLiteral("--seed"),
            QString::number(seed),        QStringLiteral("--min-size"), QString::number(minSize),
            QStringLiteral("--max-size"), QString::number(maxSize)};
}

std::map<QString, ExpectedFile> MacSample::expectedFiles() const {
    sampleplayer::MusicSampleOptions o;
    o.songs = songs;
    o.seed = seed;
    o.minFileSize = minSize;
    o.maxFileSize = maxSize;
    const sampleplayer::MusicSample s = sampleplayer::makeMusicSample(o);
    std::map<QString, ExpectedFile> files;
    const QByteArray db = sampleplayer::writeITunesDB(s);
    files[QStringLiteral("iPod_Control/iTunes/iTunesDB")] = {db.size(), db};
    // Only tracks with a size of zero or more and a disk path are expected as files.
    for (const sampleplayer::SampleTrack& t : s.tracks)
        if (t.fileSize >= 0 && !t.diskPath.isEmpty())
            files[t.diskPath] = {t.fileSize, sampleplayer::songFileBytes(t, 0, t.fileSize)};
    return files;
}

QString writeMacImage(const MacSample& sample, const QStringList& extra) {
    const QString path = freshDir(QStringLiteral("macimage")) + QStringLiteral("/player.img");
    QByteArray out, err;
    const int code =
        runTool(QStringLiteral("sample-player"),
                QStringList{QStringLiteral("mac"), QStringLiteral("--out"), path} + sample.toolArgs() + extra,
                &out, &err);
    // A failure is recorded, but the path is still returned, so the caller runs on.
    EXPECT_EQ(code, 0) << err.constData();
    return path;
}

QString writeCraftedImage(const std::map<QString, QByteArray>& files, const QStringList& folders) {
    const QString path = freshDir(QStringLiteral("crafted")) + QStringLiteral("/crafted.img");
    QVector<sampleplayer::MacFile> macFiles;
    for (const auto& [name, bytes] : files) {
        sampleplayer::MacFile f;
        f.path = name;
        f.size = bytes.size();
        f.modified = 1709294400;
        // The bytes are captured by value, so the fill callback stays valid after this loop; it
        // copies the asked range.
        f.fill = [bytes](qint64 offset, char* out, qint64 length) {
            std::memcpy(out, bytes.constData() + offset, size_t(length));
        };
        macFiles << f;
    }
    sampleplayer::MacImageOptions options;
    // A bare layout in one fragment with no free space.
    options.layout = sampleplayer::MacLayout::Bare;
    options.fragments = 1;
    options.freeBytes = 0;
    try {
        sampleplayer::writeMacImage(path, macFiles, folders, options);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return path;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

uint32_t be32(const QByteArray& b, qint64 at) {
    // Two big-endian halves: bytes 00 00 10 00 give 4096.
    return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

uint16_t be16(const QByteArray& b, qint64 at) {
    return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

void setBe32(QByteArray& b, qint64 at, uint32_t v) {
    setBe16(b, at, uint16_t(v >> 16));
    setBe16(b, at + 2, uint16_t(v));
}

void setBe16(QByteArray& b, qint64 at, uint16_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

ImageLayout::ImageLayout(const QByteArray& image, qint64 volumeOffset) : volume(volumeOffset) {
    // The HFS+ volume header sits 1024 bytes into the volume, with the block size at offset 40.
    const qint64 header = volume + 1024;
    blockSize = be32(image, header + 40);
    // The start block of the first extent lies 16 bytes into each fork: the extents file at 192,
    // the catalog at 272.
    extents = volume + qint64(be32(image, header + 192 + 16)) * blockSize;
    catalog = volume + qint64(be32(image, header + 272 + 16)) * blockSize;
    // Each B-tree header node has a 14-byte descriptor, and the node size lies 18 bytes into the
    // header record that follows.
    extentsNodeSize = be16(image, extents + 14 + 18);
    catalogNodeSize = be16(image, catalog + 14 + 18);
}

} // namespace korvid::test
