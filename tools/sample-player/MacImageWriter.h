#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

namespace sampleplayer {

// A file to put on the Mac volume. `fill` writes `length` bytes of the file from `offset` on.
struct MacFile {
    QString path; // below the volume root, '/' between names
    qint64 size = 0;
    qint64 modified = 0; // seconds since 1970, UTC
    std::function<void(qint64 offset, char* out, qint64 length)> fill;
    QString hardLink; // files with the same text here are one file under several names
};

enum class MacLayout { ApplePartitionMap, Mbr, Gpt, Bare };

struct MacImageOptions {
    MacLayout layout = MacLayout::ApplePartitionMap;
    uint32_t blockSize = 4096;
    bool hfsx = false;
    QString volumeName = QStringLiteral("iPod");
    int fragments = 20;          // extents of the fragmented file (the largest one); 1 for none
    bool writeData = true;       // false leaves file contents as holes (listing benchmarks)
    qint64 freeBytes = 1 << 20;  // free space left on the volume
    qint64 created = 1709294400; // 2024-03-01 12:00 UTC, so that images are reproducible
};

struct MacImageResult {
    qint64 volumeOffset = 0;
    qint64 imageBytes = 0;
    QString fragmentedPath; // empty when no file was split
    int fragmentedExtents = 0;
    int overflowRecords = 0;
};

// Writes a disk image with an HFS+ (or HFSX) volume holding `files` and `folders` (folders of
// the files are made as needed). Throws std::runtime_error on failure.
MacImageResult writeMacImage(const QString& imagePath, const QVector<MacFile>& files,
                             const QStringList& folders, const MacImageOptions& options);

} // namespace sampleplayer
