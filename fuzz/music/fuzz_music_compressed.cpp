// Any bytes as a compressed music database, taken two ways: as the file itself (header and a
// zlib stream, mostly broken), and as header plus sections that are compressed here first, so
// that the parsers behind the inflation see the mutations too.

#include "iPodcomponent.h"
#include "TiPodError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray compressedForm(const QByteArray& plain) {
    if (plain.size() < 8)
        return plain;
    const quint32 h =
        std::min<quint32>(quint32(uchar(plain[4])) | quint32(uchar(plain[5])) << 8, quint32(plain.size()));
    uLongf bound = compressBound(uLong(plain.size() - h));
    QByteArray out = plain.left(h);
    out.resize(qsizetype(h + bound));
    compress2(reinterpret_cast<Bytef*>(out.data() + h), &bound,
              reinterpret_cast<const Bytef*>(plain.constData() + h), uLong(plain.size() - h), 1);
    out.resize(qsizetype(h + bound));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString folder = dir.path() + QLatin1Char('/');
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        bytes = compressedForm(bytes);
    {
        QFile f(folder + QStringLiteral("icdbt.ant"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    korvid::TiPod ipod;
    ipod.setProcessInstalledPath(folder);
    try {
        if (data[0] & 2)
            ipod.loadtunes(folder + QStringLiteral("icdbt.ant"));
        else
            ipod.loadtunesfortouch();
    } catch (const korvid::TiPodError&) {
    }
    size_t sum = 0;
    for (const korvid::TSong& s : ipod.Songs)
        sum += size_t(s.title.size() + s.filename.size());
    for (const korvid::Tplaylist& p : ipod.playlists)
        sum += size_t(p.songs.size());
    asm volatile("" : : "g"(sum) : "memory"); // keep the reads above
    return 0;
}
