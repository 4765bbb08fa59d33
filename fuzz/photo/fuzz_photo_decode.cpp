// Picture records with random fields: size, offset, paddings, flag, type and name, over a store
// of random length and bytes. Finding and decoding them must never read outside the store or
// the bitmap, whatever the fields say.

#include "iPodcomponent.h"
#include "PhotoDbWriter.h"
#include "PlayerTree.h"
#include "ThumbnailGeometry.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const char* const kNames[] = {":Thumbs:F1019_1.ithmb",   ":Thumbs:F1067_1.ithmb",
                              ":thumbs:f1067_1.ITHMB",   ":Full Resolution:IMG_1.JPG",
                              "::Thumbs::F1019_1.ithmb", ":..:..:Thumbs:F1019_1.ithmb"};

sampleplayer::PhotoChild randomChild(FuzzedDataProvider& in) {
    sampleplayer::PhotoChild c;
    c.type = in.ConsumeBool() ? 2 : in.ConsumeIntegralInRange(0, 7);
    c.typeByte15 = in.ConsumeIntegral<uint8_t>();
    // Mostly sizes of the table, so that the decoders run; sometimes anything.
    const int32_t mode = in.ConsumeIntegralInRange(korvid::kFirstMode, korvid::kLastMode + 1);
    const korvid::ThumbnailGeometry* g = korvid::geometryOfMode(mode);
    c.size = g ? g->size : in.ConsumeIntegral<int32_t>();
    c.offset = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 64) : in.ConsumeIntegral<int32_t>();
    c.verticalPadding =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 400) : in.ConsumeIntegral<uint16_t>();
    c.horizontalPadding =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 400) : in.ConsumeIntegral<uint16_t>();
    c.fullResolutionFlag = in.ConsumeIntegralInRange<uint16_t>(0, 2);
    c.name = QString::fromUtf8(kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)]);
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString root = dir.path() + QStringLiteral("/player");
    static const QString local = dir.path() + QStringLiteral("/data/");
    FuzzedDataProvider in(data, size);

    sampleplayer::PhotoDbDescription db;
    const int images = in.ConsumeIntegralInRange(1, 2);
    for (int i = 0; i < images; ++i) {
        sampleplayer::PhotoImage image{in.ConsumeIntegralInRange(0, 3), 0, {}};
        const int children = in.ConsumeIntegralInRange(0, 4);
        for (int c = 0; c < children; ++c)
            image.children.append(randomChild(in));
        db.images.append(image);
    }
    const QByteArray database = sampleplayer::writePhotoDatabase(db);
    // The store: random bytes, repeated to a random length up to the largest picture and a bit.
    const size_t length = in.ConsumeIntegralInRange<size_t>(0, 700000);
    const std::string pattern = in.ConsumeRandomLengthString(64);
    QByteArray store(qsizetype(length), '\x5A');
    for (size_t i = 0; !pattern.empty() && i < length; ++i)
        store[qsizetype(i)] = pattern[i % pattern.size()];
    // One store under every name the records use: the others link to it.
    static const QString store1019 = root + QStringLiteral("/Photos/Thumbs/F1019_1.ithmb");
    sampleplayer::writeFile(store1019, store);
    static const bool linked =
        QFile::link(store1019, root + QStringLiteral("/Photos/Thumbs/F1067_1.ithmb")) &&
        QDir().mkpath(local) && QFile::link(store1019, local + QStringLiteral("pdaq.ant"));
    (void)linked;
    sampleplayer::writeFile(root + QStringLiteral("/Photos/Photo Database"), database);
    sampleplayer::writeFile(local + QStringLiteral("pdbp.ant"), database);

    korvid::TiPod ipod;
    ipod.setDrive(root);
    ipod.setProcessInstalledPath(local);
    ipod.read_photodatabase();
    const int32_t id = in.ConsumeIntegralInRange(-1, 3);
    int32_t mode = in.ConsumeIntegralInRange(-3, 22);
    QImage bitmap;
    if (in.ConsumeBool())
        bitmap =
            QImage(in.ConsumeIntegralInRange(1, 64), in.ConsumeIntegralInRange(1, 64), QImage::Format_RGB32);
    QString file;
    ipod.ReadImageByIDAndMode(id, mode, bitmap, file, in.ConsumeBool());
    QString path;
    int32_t offset = 0, bytes = 0, vp = 0, hp = 0;
    ipod.readImageDetailByIDAndMode(id, in.ConsumeIntegralInRange(-20, 990), path, offset, bytes, vp, hp);

    ipod.read_photodatabasefortouch();
    int32_t touchMode = in.ConsumeIntegralInRange(-20, 5);
    ipod.ReadImageFrom_F3009_1(id, touchMode, bitmap);

    const size_t sum = size_t(bitmap.sizeInBytes()) + size_t(file.size() + path.size()) + size_t(mode);
    asm volatile("" : : "g"(sum) : "memory"); // keep the reads above
    return 0;
}
