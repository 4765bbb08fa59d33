// Any bytes as a plain music database: the load must end cleanly, whatever it keeps.

#include "iPodcomponent.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/iTunesDB");
    static const QString drive = dir.path();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    korvid::TiPod ipod;
    ipod.setDrive(drive);
    ipod.setErrorReporter([](const QString&) {});
    ipod.loadtunes_b30(path);
    // Touch everything the tables claim to hold.
    size_t sum = 0;
    for (const korvid::TSong& s : ipod.Songs)
        sum += size_t(s.title.size() + s.filename.size() + s.filesize.size());
    for (const korvid::Tplaylist& p : ipod.playlists)
        for (int32_t id : p.songs)
            sum += size_t(id);
    asm volatile("" : : "g"(sum) : "memory"); // keep the reads above
    return 0;
}
