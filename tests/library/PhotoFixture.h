#pragma once

#include "iPodcomponent.h"
#include "PhotoDbWriter.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "TestEnv.h"
#include "ThumbnailDecoders.h"
#include "TiPodError.h"

#include <QImage>

#include <functional>

namespace korvid::test {

// Bytes of a stored 16-bit picture: `rows` rows of `rowBytes`, pixel (x, y) = value(x, y),
// little-endian unless `bigEndian`.
inline QByteArray pixels16(int size, int rowBytes, const std::function<uint16_t(int x, int y)>& value,
                           bool bigEndian = false) {
    QByteArray b(size, '\0');
    for (int y = 0; (y + 1) * rowBytes <= size; ++y)
        for (int x = 0; 2 * x + 1 < rowBytes; ++x) {
            const uint16_t v = value(x, y);
            b[y * rowBytes + 2 * x] = char(bigEndian ? v >> 8 : v & 0xFF);
            b[y * rowBytes + 2 * x + 1] = char(bigEndian ? v & 0xFF : v >> 8);
        }
    return b;
}

// A pixel that tells where it was stored: row in the high byte, column in the low one.
inline uint16_t rowColumn(int x, int y) {
    return uint16_t((y & 0xFF) << 8 | (x & 0xFF));
}

inline Rgb pixelAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// A player folder with a photo database written from a description, and a TiPod on it.
struct PhotoFixture {
    QString root = freshDir(QStringLiteral("photo"));
    QString data = freshDir(QStringLiteral("data")) + QLatin1Char('/');
    TiPod ipod;
    sampleplayer::PhotoDbDescription db;
    sampleplayer::StoreFiles stores;

    PhotoFixture() {
        ipod.setDrive(root);
        ipod.setProcessInstalledPath(data);
    }

    // Appends an image and returns it for its children.
    sampleplayer::PhotoImage& image(int32_t id) {
        db.images.append({id, 0, {}});
        return db.images.last();
    }
    // A thumbnail of `mode` with the given bytes (zeros when empty), stored in its mode's store.
    sampleplayer::PhotoChild& thumb(sampleplayer::PhotoImage& im, int mode, QByteArray bytes = {},
                                    uint16_t vp = 0, uint16_t hp = 0) {
        sampleplayer::EncodedThumbnail t;
        t.child.formatId = 1000 + mode;
        t.child.name = sampleplayer::storeName(mode);
        t.child.size = geometryOfMode(mode)->size;
        t.child.verticalPadding = vp;
        t.child.horizontalPadding = hp;
        t.bytes = bytes.isEmpty() ? QByteArray(t.child.size, '\0') : bytes;
        stores.add(t);
        im.children.append(t.child);
        return im.children.last();
    }
    // A record of any size that points at nothing.
    sampleplayer::PhotoChild& record(sampleplayer::PhotoImage& im, int32_t size, int32_t type = 2) {
        sampleplayer::PhotoChild c;
        c.type = type;
        c.size = size;
        c.name = QStringLiteral(":Thumbs:F9999_1.ithmb");
        im.children.append(c);
        return im.children.last();
    }

    QByteArray bytes() const { return sampleplayer::writePhotoDatabase(db); }
    QString dbPath() const { return root + QStringLiteral("/Photos/Photo Database"); }
    void write() {
        sampleplayer::writeTree(root, stores.files());
        sampleplayer::writeFile(dbPath(), bytes());
    }
    void writeBytes(const QByteArray& b) { sampleplayer::writeFile(dbPath(), b); }
    void load() {
        write();
        ipod.read_photodatabase();
    }
};

} // namespace korvid::test
