// sample-player music: writes a sample player's music database and, if asked, its song files.

#include "ArtworkSample.h"
#include "Commands.h"
#include "ITunesDbWriter.h"
#include "MusicSampleCli.h"
#include "MusicSampleJson.h"
#include "PlayerTree.h"
#include "SongMedia.h"
#include "ToolCli.h"

#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

QVector<int32_t> sectionList(const QString& text, bool& ok) {
    QVector<int32_t> types;
    ok = true;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int t = part.toInt(&ok);
        if (!ok || t < 1 || t > 3) {
            ok = false;
            return {};
        }
        types.append(t);
    }
    ok = ok && !types.isEmpty();
    return types;
}

} // namespace

int runMusic(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes a sample player: OUT/iPod_Control/iTunes/iTunesDB and, with --with-files, the song files."));
    p.addOptions({
        {QStringLiteral("out"), QStringLiteral("Player root folder to write."), QStringLiteral("DIR")},
        {QStringLiteral("with-files"), QStringLiteral("Also write the song files.")},
        {QStringLiteral("sparse"), QStringLiteral("Write song files as holes of their size.")},
        {QStringLiteral("sections"), QStringLiteral("Section types in file order (default 1,3,2)."),
         QStringLiteral("LIST"), QStringLiteral("1,3,2")},
        {QStringLiteral("from"),
         QStringLiteral("Read the description from a JSON file instead of generating it."),
         QStringLiteral("FILE")},
        {QStringLiteral("describe"), QStringLiteral("Also write the description as JSON to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("compressed"),
         QStringLiteral("Write the compressed database (iTunesCDB) instead of iTunesDB.")},
        {QStringLiteral("both"), QStringLiteral("Write both the plain and the compressed database.")},
        {QStringLiteral("touch"),
         QStringLiteral("Also write the copies a connecter fetches from an iPod touch (idbt.ant, icdbt.ant) "
                        "into DATAFOLDER."),
         QStringLiteral("DATAFOLDER")},
        {QStringLiteral("media"),
         QStringLiteral(
             "Write .mp3, .m4a and .m4v song files with tags a tag reader reads (with --with-files).")},
        {QStringLiteral("art"),
         QStringLiteral("Give the albums art in the cover stores of MODEL (MA450 video, MB029 classic): "
                        "iPod_Control/Artwork/ArtworkDB, its stores and Device/SysInfo."),
         QStringLiteral("MODEL")},
        {QStringLiteral("play-counts"),
         QStringLiteral(
             "Also write iPod_Control/iTunes/Play Counts, as a player played since its last sync.")},
    });
    addMusicSampleOptions(p, 65536);
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (!p.isSet(QStringLiteral("out"))) {
        printError(QStringLiteral("--out DIR is required"));
        return UsageError;
    }
    MusicSampleOptions o;
    bool sectionsOk = false;
    ITunesDbOptions db;
    db.sections = sectionList(p.value(QStringLiteral("sections")), sectionsOk);
    if (!readMusicSampleOptions(p, o) || !sectionsOk) {
        printError(QStringLiteral("bad number in the options"));
        return UsageError;
    }

    try {
        MusicSample sample;
        if (p.isSet(QStringLiteral("from"))) {
            QFile f(p.value(QStringLiteral("from")));
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            if (!doc.isObject())
                throw std::runtime_error(qPrintable(f.fileName() + QStringLiteral(": ") + err.errorString()));
            sample = musicSampleFromJson(doc.object());
        } else {
            sample = makeMusicSample(o);
        }
        PlayerTreeOptions tree;
        tree.files = p.isSet(QStringLiteral("with-files"));
        tree.sparse = p.isSet(QStringLiteral("sparse"));
        tree.media = p.isSet(QStringLiteral("media"));
        if (tree.media && tree.files)
            for (SampleTrack& t : sample.tracks)
                if (const QByteArray bytes = songMediaBytes(t); !bytes.isEmpty())
                    t.fileSize = bytes.size();
        SampleArt art;
        if (p.isSet(QStringLiteral("art")))
            art = addSampleArt(sample, p.value(QStringLiteral("art")));
        const bool both = p.isSet(QStringLiteral("both"));
        const bool compressed = both || p.isSet(QStringLiteral("compressed"));
        const bool plain = both || !compressed;
        const QByteArray database = writeITunesDB(sample, db);
        const QByteArray packed = compressed ? compressITunesDB(database) : QByteArray();
        const QString out = p.value(QStringLiteral("out"));
        writePlayerTree(out, sample, plain ? database : packed,
                        plain ? QStringLiteral("iTunesDB") : QStringLiteral("iTunesCDB"), tree);
        if (plain && compressed)
            writeFile(out + QStringLiteral("/iPod_Control/iTunes/iTunesCDB"), packed);
        for (auto it = art.files.cbegin(); it != art.files.cend(); ++it)
            writeFile(out + QLatin1Char('/') + it.key(), it.value());
        if (p.isSet(QStringLiteral("play-counts")))
            writeFile(out + QStringLiteral("/iPod_Control/iTunes/Play Counts"), writePlayCounts(sample));
        if (p.isSet(QStringLiteral("touch"))) {
            const QString data = p.value(QStringLiteral("touch"));
            if (plain)
                writeFile(data + QStringLiteral("/idbt.ant"), database);
            if (compressed)
                writeFile(data + QStringLiteral("/icdbt.ant"), packed);
        }
        if (p.isSet(QStringLiteral("describe")))
            writeFile(p.value(QStringLiteral("describe")), QJsonDocument(toJson(sample)).toJson());
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
