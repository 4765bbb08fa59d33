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

} // namespace
