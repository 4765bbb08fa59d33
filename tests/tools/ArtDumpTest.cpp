// `ipod-dbdump music --art`: one line per song naming the art image the player joins it to.

#include "ArtworkSample.h"
#include "ITunesDbWriter.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace korvid;

namespace {

TEST(ArtDump, NamesEachSongsArtAndItsLargestPicture) {
    sampleplayer::MusicSampleOptions o;
    o.songs = 24;
    o.playlists = 1;
    sampleplayer::MusicSample sample = sampleplayer::makeMusicSample(o);
    const sampleplayer::SampleArt art = sampleplayer::addSampleArt(sample, QStringLiteral("MB029"));
    const QString root = test::freshDir(QStringLiteral("artplayer"));
    sampleplayer::writePlayerTree(root, sample, sampleplayer::writeITunesDB(sample),
                                  QStringLiteral("iTunesDB"), {});
    for (auto it = art.files.cbegin(); it != art.files.cend(); ++it)
        sampleplayer::writeFile(root + u'/' + it.key(), it.value());

    QByteArray out, err;
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"),
                            {QStringLiteral("music"), root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"),
                             QStringLiteral("--art")},
                            &out, &err),
              0)
        << err.toStdString();
    QList<QJsonObject> lines;
    for (const QByteArray& l : out.split('\n'))
        if (!l.isEmpty())
            lines << QJsonDocument::fromJson(l).object();
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QStringLiteral("artworkimages")))
            first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines[first].value(QStringLiteral("family")).toString(), QStringLiteral("classic"));
    ASSERT_EQ(lines.size() - first - 1, sample.tracks.size());
    for (int i = 0; i < sample.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject l = lines[first + 1 + i];
        EXPECT_EQ(l.value(QStringLiteral("songid")).toInt(), sample.tracks[i].id);
        EXPECT_EQ(l.value(QStringLiteral("image")).isNull(), art.trackArt[i].isNull());
        if (art.trackArt[i].isNull())
            continue;
        const QJsonArray pictures = l.value(QStringLiteral("pictures")).toArray();
        ASSERT_EQ(pictures.size(), 4); // the classic's four cover stores
        int largest = 0;
        for (const QJsonValue& p : pictures)
            if (p.toObject().value(QStringLiteral("largest")).toBool()) {
                ++largest;
                EXPECT_EQ(p.toObject().value(QStringLiteral("decode")).toString(),
                          QStringLiteral("F1060 320x320"));
            }
        EXPECT_EQ(largest, 1);
    }

    // Without an artwork database the dump says so and fails.
    QFile::remove(root + QStringLiteral("/iPod_Control/Artwork/ArtworkDB"));
    EXPECT_EQ(test::runTool(QStringLiteral("ipod-dbdump"),
                            {QStringLiteral("music"), root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"),
                             QStringLiteral("--art")},
                            &out, &err),
              1);
    EXPECT_TRUE(err.contains("ArtworkDB")) << err.toStdString();
}

} // namespace
