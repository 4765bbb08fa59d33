// `ipod-dbdump music` on an iPod touch's own library: the same lines as for the older forms.

#include "iPodcomponent.h"
#include "ITunesDbWriter.h"
#include "MediaLibraryWriter.h"
#include "PlayerTree.h"
#include "SongJson.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace korvid;

namespace {

QByteArray line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// What the dump prints for a load of `ipod`, made with Qt's own JSON writer.
QByteArray dumpOf(const TiPod& ipod) {
    QByteArray want;
    for (const TSong& s : ipod.Songs)
        want += line(dbdump::songJson(s));
    for (const Tplaylist& p : ipod.playlists)
        want += line(dbdump::playlistJson(p));
    want += line({{QStringLiteral("songcount"), ipod.songcount},
                  {QStringLiteral("playlistcount"), ipod.playlistcount},
                  {QStringLiteral("playlists"), int(ipod.playlists.size())}});
    return want;
}

QByteArray checksum(const QString& folder) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(folder + u'/' + name);
        h.addData(name.toUtf8());
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
    }
    return h.result();
}

TEST(MediaLibraryDump, PrintsTheLibraryAsTheOtherForms) {
    sampleplayer::MusicSampleOptions o;
    o.songs = 30;
    o.playlists = 3;
    const auto sample = sampleplayer::makeMediaLibrarySample(o);
    const QString dir = test::freshDir(QStringLiteral("library"));
    const QString file = dir + QStringLiteral("/MediaLibrary.sqlitedb");
    sampleplayer::writeMediaLibrary(file, sample, sampleplayer::MediaLayout::Ios9);
    TiPod ipod;
    ipod.loadmedialibrary(file);
    ASSERT_GT(ipod.Songs.size(), 20);
    const QByteArray before = checksum(dir);

    QByteArray out, err;
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"), {QStringLiteral("music"), file}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(out, dumpOf(ipod));
    EXPECT_EQ(checksum(dir), before);

    // A connecter's copies: the library is read, not the stale database beside it.
    const QString data = test::freshDir(QStringLiteral("data"));
    sampleplayer::writeMediaLibrary(data + QStringLiteral("/mlbt.ant"), sample,
                                    sampleplayer::MediaLayout::Ios9);
    sampleplayer::MusicSample old;
    old.playlists = {{QStringLiteral("iPod"), {}, true}};
    sampleplayer::writeFile(data + QStringLiteral("/icdbt.ant"),
                            sampleplayer::compressITunesDB(sampleplayer::writeITunesDB(old)));
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"),
                            {QStringLiteral("music"), QStringLiteral("--touch"), data}, &out, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(out, dumpOf(ipod));
}

// With --art each song of an iPod touch's own library gets a line with the token and file of its
// own art and of its album's, after the other lines; a name that would leave the artwork folder
// is listed as refused, and a layout without the tables says so.
TEST(MediaLibraryDump, ArtListsEachSongsTokensAndFiles) {
    sampleplayer::MusicSampleOptions o;
    o.songs = 20;
    auto sample = sampleplayer::makeMediaLibrarySample(o);
    const auto named = std::find_if(sample.artwork.begin(), sample.artwork.end(),
                                    [](const auto& a) { return !a.relativePath.isEmpty(); });
    ASSERT_NE(named, sample.artwork.end());
    named->relativePath = QStringLiteral("../../x");
    const QString dir = test::freshDir(QStringLiteral("art"));
    const QString file = dir + QStringLiteral("/MediaLibrary.sqlitedb");
    for (const auto layout : {sampleplayer::MediaLayout::Ios15, sampleplayer::MediaLayout::Ios6}) {
        sampleplayer::writeMediaLibrary(file, sample, layout);
        TiPod ipod;
        ipod.loadmedialibrary(file);
        QByteArray out, err;
        ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"),
                                {QStringLiteral("music"), QStringLiteral("--art"), file}, &out, &err),
                  0)
            << err.toStdString();
        ASSERT_TRUE(out.startsWith(dumpOf(ipod)));
        const QList<QByteArray> art = out.mid(dumpOf(ipod).size()).split('\n');
        if (layout == sampleplayer::MediaLayout::Ios6) {
            EXPECT_EQ(
                art.value(0),
                QByteArray(
                    R"({"absent":"the music library has no artwork_token table","artwork":"media library"})"));
            continue;
        }
        // The songs in the table's order: by key, as the reader lists them.
        QVector<sampleplayer::MediaItem> items;
        for (const auto& item : sample.items)
            if (!item.deletedInJournal)
                items.append(item);
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        ASSERT_EQ(ipod.Songs.size(), items.size());
        int withArt = 0;
        QByteArray want;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonValue own, album;
            for (const sampleplayer::MediaArtwork& a : sample.artwork) {
                if (a.relativePath.isEmpty())
                    continue;
                QJsonObject link{{QStringLiteral("token"), a.token},
                                 {QStringLiteral("path"), a.relativePath}};
                if (a.relativePath.contains(u".."))
                    link.insert(QStringLiteral("refused"), true);
                else
                    link.insert(QStringLiteral("file"),
                                QStringLiteral(":iTunes_Control:iTunes:Artwork:Originals:") +
                                    QString(a.relativePath).replace(u'/', u':'));
                if (a.entityType == 0 && a.itemPid == items[i].pid)
                    own = link;
                if (a.entityType == 4 && a.album == items[i].album)
                    album = link;
            }
            withArt += !own.isNull() || !album.isNull();
            want += line({{QStringLiteral("songid"), ipod.Songs[i].songid},
                          {QStringLiteral("own"), own},
                          {QStringLiteral("album"), album}});
        }
        EXPECT_GT(withArt, 3);
        EXPECT_EQ(art.value(0), line({{QStringLiteral("artwork"), QStringLiteral("media library")},
                                      {QStringLiteral("songswithart"), withArt}})
                                    .chopped(1));
        EXPECT_EQ(out.mid(dumpOf(ipod).size() + art.value(0).size() + 1), want);
    }
}

} // namespace
