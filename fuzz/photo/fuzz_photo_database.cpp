// Any bytes as a photo database, loaded as a mounted player's and as the connecter's copy, then
// looked up and decoded as the photo program does: the load and every lookup must end cleanly.
// The thumbnail stores and originals of a sample player lie beside it, so records that point
// into them are decoded for real.

#include "iPodcomponent.h"
#include "PhotoSample.h"
#include "TiPodError.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

struct Player {
    QTemporaryDir dir;
    QString root;
    QString data;

    Player() {
        root = dir.path() + QStringLiteral("/player");
        data = dir.path() + QStringLiteral("/data/");
        sampleplayer::PhotoSampleOptions o;
        o.images = 2;
        o.cameraPictures = 2;
        const sampleplayer::PhotoSample sample = sampleplayer::makePhotoSample(o);
        sampleplayer::writeTree(root, sample.playerFiles);
        sampleplayer::writeTree(data, sampleplayer::touchDataFolderFiles(sample));
        QFile::copy(data + QStringLiteral("pdaq.ant"), data + QStringLiteral("pdap.ant"));
    }
};

void writeBytes(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    writeBytes(player.root + QStringLiteral("/Photos/Photo Database"), data, size);
    writeBytes(player.data + QStringLiteral("pdbp.ant"), data, size);

    korvid::TiPod ipod;
    ipod.setDrive(player.root);
    ipod.setProcessInstalledPath(player.data);
    ipod.read_photodatabase();

    // A few identifiers from the albums, one that is not there, and the first image.
    QVector<int32_t> ids{-1};
    for (const QStringList& album : ipod.PhotoAlbumsItems)
        for (qsizetype i = 1; i < album.size() && ids.size() < 4; ++i)
            ids.append(album[i].toInt());
    if (!ipod.photoImageIds().isEmpty())
        ids.append(ipod.photoImageIds().constLast().toInt());

    size_t sum = 0;
    int decodes = 0;
    for (int32_t id : ids) {
        for (int32_t mode : {3, 985, -15, 5}) {
            QString path;
            int32_t offset = 0, bytes = 0, vp = 0, hp = 0;
            ipod.readImageDetailByIDAndMode(id, mode, path, offset, bytes, vp, hp);
            sum += size_t(path.size()) + size_t(offset) + size_t(bytes);
        }
        if (decodes++ < 3) {
            for (bool copy : {false, true}) {
                int32_t mode = copy ? 19 : 2;
                QImage bitmap;
                QString file;
                ipod.ReadImageByIDAndMode(id, mode, bitmap, file, copy);
                sum += size_t(bitmap.sizeInBytes()) + size_t(file.size());
            }
        }
    }

    ipod.read_photodatabasefortouch();
    for (int32_t id : ids) {
        int32_t mode = 1;
        QImage bitmap;
        ipod.ReadImageFrom_F3009_1(id, mode, bitmap);
        mode = 1;
        ipod.ReadImageFrom_F3004_1(id, mode, bitmap);
        sum += size_t(bitmap.sizeInBytes());
    }
    try {
        QImage bitmap;
        ipod.ReadImageFrom_120x120(size > 0 ? data[0] % 4 : 0, bitmap);
        sum += size_t(bitmap.sizeInBytes());
    } catch (const korvid::TiPodError&) {
    }
    sum += size_t(ipod.PhotoModeList.size());
    asm volatile("" : : "g"(sum) : "memory"); // keep the reads above
    return 0;
}
