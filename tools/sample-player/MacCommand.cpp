// sample-player mac: writes the disk image of a Mac-formatted player.

#include "Commands.h"
#include "ITunesDbWriter.h"
#include "MacImageWriter.h"
#include "MusicSampleCli.h"
#include "MusicSampleJson.h"
#include "PlayerTree.h"
#include "ToolCli.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

bool parseLayout(const QString& text, MacLayout& out) {
    static const QHash<QString, MacLayout> names = {{QStringLiteral("apm"), MacLayout::ApplePartitionMap},
                                                    {QStringLiteral("mbr"), MacLayout::Mbr},
                                                    {QStringLiteral("gpt"), MacLayout::Gpt},
                                                    {QStringLiteral("bare"), MacLayout::Bare}};
    const auto it = names.find(text.toLower());
    if (it == names.end())
        return false;
    out = it.value();
    return true;
}

// The files of a generated player: its database, its song files and the folders a player has.
void sampleContent(const MusicSample& sample, const QByteArray& database, qint64 when,
                   QVector<MacFile>& files, QStringList& folders) {
    folders << QStringLiteral("Calendars") << QStringLiteral("Contacts") << QStringLiteral("Notes")
            << QStringLiteral("iPod_Control/Device") << QStringLiteral("iPod_Control/Music");
    auto db = std::make_shared<QByteArray>(database);
    files.append(MacFile{QStringLiteral("iPod_Control/iTunes/iTunesDB"),
                         db->size(),
                         when,
                         [db](qint64 offset, char* out, qint64 length) {
                             std::memcpy(out, db->constData() + offset, size_t(length));
                         },
                         {}});
    for (const SampleTrack& t : sample.tracks) {
        if (t.fileSize < 0 || t.diskPath.isEmpty())
            continue;
        files.append(MacFile{t.diskPath,
                             t.fileSize,
                             when,
                             [t](qint64 offset, char* out, qint64 length) {
                                 const QByteArray b = songFileBytes(t, offset, length);
                                 std::memcpy(out, b.constData(), size_t(length));
                             },
                             {}});
    }
}

// The files and folders below `root`, as they are; names of one file become hard links.
void treeContent(const QString& root, QVector<MacFile>& files, QStringList& folders) {
    const QDir base(QFileInfo(root).absoluteFilePath());
    if (!base.exists())
        throw std::runtime_error((root + QStringLiteral(": no such folder")).toStdString());
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.absoluteFilePath());
        if (info.isDir()) {
            folders << relative;
            continue;
        }
        const QString source = info.filePath();
        MacFile file{relative,
                     info.size(),
                     info.lastModified().toSecsSinceEpoch(),
                     [source](qint64 offset, char* out, qint64 length) {
                         QFile f(source);
                         if (!f.open(QIODevice::ReadOnly) || !f.seek(offset) || f.read(out, length) != length)
                             throw std::runtime_error(
                                 (source + QStringLiteral(": ") + f.errorString()).toStdString());
                     },
                     {}};
        struct stat st {};
        if (::stat(QFile::encodeName(source).constData(), &st) == 0 && st.st_nlink > 1)
            file.hardLink = QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
        files.append(file);
    }
}

} // namespace

int runMac(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes the disk image of a Mac-formatted player: an Apple partition map (map, firmware, HFS+ "
        "partition) or another layout, and an HFS+ volume holding iPod_Control/iTunes/iTunesDB and the song "
        "files, or the content of a folder. The largest file is split into --fragments extents, so that "
        "its extents continue in the extents overflow file."));
    p.addOptions({
        {QStringLiteral("out"), QStringLiteral("Image file to write."), QStringLiteral("IMAGE")},
        {QStringLiteral("layout"), QStringLiteral("apm (default), mbr, gpt or bare."),
         QStringLiteral("LAYOUT"), QStringLiteral("apm")},
        {QStringLiteral("hfsx"), QStringLiteral("Write an HFSX volume (names compared as stored).")},
        {QStringLiteral("block-size"), QStringLiteral("Allocation block size (default 4096)."),
         QStringLiteral("BYTES"), QStringLiteral("4096")},
        {QStringLiteral("fragments"), QStringLiteral("Extents of the largest file (default 20; 1 for none)."),
         QStringLiteral("N"), QStringLiteral("20")},
        {QStringLiteral("free"), QStringLiteral("Free space on the volume (default 1048576)."),
         QStringLiteral("BYTES"), QStringLiteral("1048576")},
        {QStringLiteral("volume-name"), QStringLiteral("Name of the volume (default iPod)."),
         QStringLiteral("NAME"), QStringLiteral("iPod")},
        {QStringLiteral("tree"), QStringLiteral("Put the content of this folder on the volume instead."),
         QStringLiteral("DIR")},
        {QStringLiteral("no-data"), QStringLiteral("Leave file contents as holes (for listing benchmarks).")},
        {QStringLiteral("describe"), QStringLiteral("Also write the music description as JSON to FILE."),
         QStringLiteral("FILE")},
    });
    addMusicSampleOptions(p, 262144);
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (!p.isSet(QStringLiteral("out"))) {
        printError(QStringLiteral("--out IMAGE is required"));
        return UsageError;
    }
    MacImageOptions image;
    MusicSampleOptions music;
    bool ok[3] = {};
    image.blockSize = p.value(QStringLiteral("block-size")).toUInt(&ok[0]);
    image.fragments = p.value(QStringLiteral("fragments")).toInt(&ok[1]);
    image.freeBytes = p.value(QStringLiteral("free")).toLongLong(&ok[2]);
    if (std::find(std::begin(ok), std::end(ok), false) != std::end(ok) || image.fragments < 1 ||
        image.freeBytes < 0 || !readMusicSampleOptions(p, music) ||
        !parseLayout(p.value(QStringLiteral("layout")), image.layout)) {
        printError(QStringLiteral("bad value in the options"));
        return UsageError;
    }
    image.hfsx = p.isSet(QStringLiteral("hfsx"));
    image.writeData = !p.isSet(QStringLiteral("no-data"));
    image.volumeName = p.value(QStringLiteral("volume-name"));

    try {
        QVector<MacFile> files;
        QStringList folders;
        if (p.isSet(QStringLiteral("tree"))) {
            treeContent(p.value(QStringLiteral("tree")), files, folders);
        } else {
            const MusicSample sample = makeMusicSample(music);
            sampleContent(sample, writeITunesDB(sample), image.created, files, folders);
            if (p.isSet(QStringLiteral("describe")))
                writeFile(p.value(QStringLiteral("describe")), QJsonDocument(toJson(sample)).toJson());
        }
        const MacImageResult r = writeMacImage(p.value(QStringLiteral("out")), files, folders, image);
        std::printf("image: %s, %lld bytes, volume at byte %lld, %lld files\n",
                    qPrintable(p.value(QStringLiteral("out"))), r.imageBytes, r.volumeOffset,
                    static_cast<long long>(files.size()));
        if (!r.fragmentedPath.isEmpty())
            std::printf("fragmented: %s in %d extents, %d in the extents overflow file\n",
                        qPrintable(r.fragmentedPath), r.fragmentedExtents, r.overflowRecords);
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
