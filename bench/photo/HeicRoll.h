#pragma once

// A camera roll of 1,000 HEIC pictures as an iPod touch of iOS 15 keeps them (3264 x 2448, a
// 320-pixel thumbnail inside, some turned by their irot), written once into the fixtures folder
// and shared by the benchmarks that make tiles of it.

#include "BenchSupport.h"
#include "HeifWriter.h"
#include "PhotoPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace korvid::bench {

constexpr int kHeicRollPictures = 1000;

// The folder of IMG_0001.HEIC .. IMG_1000.HEIC.
inline QString heicRoll() {
    // Distinct pictures encoded; the roll repeats them under its own names (encoding 1,000
    // 8-megapixel pictures would take the fixture most of an hour, decoding costs the same).
    constexpr int kDistinct = 10;
    const QString dir = fixturesDir() + QStringLiteral("/heic-roll-1000");
    if (QFileInfo::exists(dir + QStringLiteral("/.done")))
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::printf("writing %d HEIC pictures of 3264 x 2448 (once; kept in %s)\n", kHeicRollPictures,
                qPrintable(dir));
    for (int d = 0; d < kDistinct; ++d) {
        QImage picture = sampleplayer::samplePicture(d + 1, 3264, 2448, 21);
        // A sensor's grain, so that the coded picture is about as large as a camera's.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < 3 * picture.width(); ++x)
                picture.scanLine(y)[x] ^= uchar((x * 7919 + y * 104729 + d) % 23);
        const QByteArray heic = sampleplayer::writeHeic(picture, d % 3 == 1 ? 6 : 1, 320, 50);
        for (int i = d; i < kHeicRollPictures; i += kDistinct) {
            QFile f(dir + QStringLiteral("/IMG_%1.HEIC").arg(i + 1, 4, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(heic) != heic.size())
                std::abort();
        }
    }
    QFile(dir + QStringLiteral("/.done")).open(QIODevice::WriteOnly);
    return dir;
}

} // namespace korvid::bench
