// The compressed music database and the copies a connecter fetched from an iPod touch.

#include "ChunkReader.h"
#include "FileIsReady.h"
#include "Inflate.h"
#include "iPodcomponent.h"
#include "TiPodError.h"

#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace korvid {

namespace {

// Header length and section count of a database in memory (the bytes before them unchecked).
std::pair<int32_t, int32_t> headerOf(const QByteArray& bytes) {
    ChunkReader r(bytes);
    r.seek(4);
    const int32_t header = r.readInt32();
    r.seek(20);
    return {header, r.readInt32()};
}

} // namespace

void TiPod::DecompressStream(QIODevice& inpStream, QIODevice& outStream) {
    asTiPodError([&] {
        const qint64 n = inpStream.size() - inpStream.pos();
        if (n > 0) {
            const QByteArray input = inpStream.read(n);
            QByteArray inflated;
            inflateAppend(input.constData(), input.size(), inflated, kMaxInflatedSize);
            if (outStream.write(inflated) != inflated.size())
                throw TiPodError(outStream.errorString());
        }
        outStream.seek(0);
    });
}

void TiPod::parseKeepingTablesOnError(PlaylistSection choice, int32_t headerLength, int32_t sectionCount) {
    // QVector copies share their data until written, so keeping the old tables costs nothing.
    const auto saved = std::make_tuple(Songs, songcount, playlists, playlistcount);
    Songs.clear();
    playlists.clear();
    songcount = 0;
    playlistcount = 0;
    try {
        parseMusicDatabase(choice, headerLength, sectionCount);
    } catch (...) {
        std::tie(Songs, songcount, playlists, playlistcount) = saved;
        forgetDerivedData();
        throw;
    }
}

void TiPod::loadCompressed(const QString& path, PlaylistSection choice) {
    struct Release { // the working copy never outlives the load, also when it fails
        QByteArray& bytes;
        ~Release() { bytes = QByteArray(); }
    } release{itunesdb};

    asTiPodError([&] {
        const QByteArray file = readWholeFile(path);
        if (file.isEmpty())
            return;
        const auto [header, sections] = headerOf(file);
        // The header is kept as it is, so every offset in the inflated sections stays valid.
        const qint64 h = std::clamp<qint64>(header, 0, file.size());
        itunesdb = file.left(h);
        inflateAppend(file.constData() + h, file.size() - h, itunesdb, kMaxInflatedSize);
        parseKeepingTablesOnError(choice, header, sections);
    });
}

void TiPod::loadtunes(const QString& iTunesDBFile) {
    if (!waitForFile(iTunesDBFile))
        return;
    loadCompressed(iTunesDBFile, PlaylistSection::Type2);
}

void TiPod::loadtunesfortouch() {
    const QString path = FProcessInstalledPath + QStringLiteral("icdbt.ant");
    if (!QFileInfo::exists(path))
        return;
    loadCompressed(path, PlaylistSection::Type2ElseType3);
}

void TiPod::loadtunesfortouch_b30() {
    const QString path = FProcessInstalledPath + QStringLiteral("idbt.ant");
    if (!QFileInfo::exists(path))
        return;
    asTiPodError([&] { parsePlainFile(path, true); });
}

} // namespace korvid
