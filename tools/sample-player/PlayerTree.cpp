#include "PlayerTree.h"

#include "SongMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace sampleplayer {

QByteArray songFileBytes(const SampleTrack& track, qint64 offset, qint64 length) {
    QByteArray b(length, Qt::Uninitialized);
    const uint32_t seed = uint32_t(track.id) * 2654435761u;
    for (qint64 i = 0; i < length; ++i) {
        const uint64_t pos = uint64_t(offset + i);
        b[i] = char((pos * 31 + seed + (pos >> 12) * 7) >> 3);
    }
    return b;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error((path + QStringLiteral(": ") + f.errorString()).toStdString());
}

namespace {

void writeSongFile(const QString& path, const SampleTrack& t, bool sparse) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error((path + QStringLiteral(": ") + f.errorString()).toStdString());
    if (sparse) {
        if (!f.resize(t.fileSize))
            throw std::runtime_error((path + QStringLiteral(": ") + f.errorString()).toStdString());
        return;
    }
    constexpr qint64 chunk = 1 << 20;
    for (qint64 at = 0; at < t.fileSize; at += chunk) {
        const QByteArray b = songFileBytes(t, at, std::min(chunk, t.fileSize - at));
        if (f.write(b) != b.size())
            throw std::runtime_error((path + QStringLiteral(": ") + f.errorString()).toStdString());
    }
}

} // namespace

void writePlayerTree(const QString& root, const MusicSample& sample, const QByteArray& database,
                     const QString& dbName, const PlayerTreeOptions& options) {
    writeFile(root + QStringLiteral("/iPod_Control/iTunes/") + dbName, database);
    if (!options.files)
        return;
    for (const SampleTrack& t : sample.tracks) {
        if (t.fileSize < 0 || t.diskPath.isEmpty())
            continue;
        const QByteArray media = options.media ? songMediaBytes(t) : QByteArray();
        if (!media.isEmpty())
            writeFile(root + QLatin1Char('/') + t.diskPath, media);
        else
            writeSongFile(root + QLatin1Char('/') + t.diskPath, t, options.sparse);
    }
}

} // namespace sampleplayer
