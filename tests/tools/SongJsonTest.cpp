// The dump's own JSON writer against Qt's: the lines must not differ by a byte, whatever the
// texts a player holds.

#include "SongJson.h"
#include "iPodcomponent.h"
#include "ITunesDbWriter.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <string>
#include <string_view>

using namespace korvid;

namespace {

std::string qtLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

QString units(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes)
        s += QChar(c);
    return s;
}

// Every ASCII control and special, texts beyond the BMP, and surrogates without a partner
// at the start, the middle and the end of a text.
std::vector<QString> awkwardTexts() {
    std::vector<QString> texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash / tab\t"),
        QStringLiteral("Sigur Rós – 坂本龍一 — Дельфин ♫ 😀"),
        units({0xD83D}),
        units({0xDE00, u'a'}),
        units({u'a', 0xD83D, u'b', 0xDE00}),
        units({0xD83D, 0xD83D, 0xDE00}),
        units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFE, 0xFFFF}),
    };
    QString controls;
    for (char16_t c = 0; c < 0x80; ++c)
        controls += QChar(c);
    texts.push_back(controls);
    return texts;
}

TEST(SongJson, SongLinesAreQtsLines) {
    dbdump::JsonLineWriter writer;
    for (const QString& text : awkwardTexts()) {
        TSong s;
        s.title = text;
        s.filename = QStringLiteral(":iPod_Control:Music:F01:") + text;
        s.filesize = QStringLiteral("3.45MB");
        s.album = text + text;
        s.artist = text;
        s.Genre = text;
        s.Filetype = text;
        s.Comment = text;
        s.EQSetting = text;
        s.Composer = text;
        s.Grouping = text;
        s.songid = -2147483647 - 1;
        s.playcount = 2147483647;
        writer.song(s);
        EXPECT_EQ(writer.line(), qtLine(dbdump::songJson(s))) << text.toStdString();
    }
    // The one number that is not whole in the record.
    for (double when : {0.0, 1.5, -44000.25, 1e300, 45123.000011574}) {
        TSong s;
        s.lastplayed = when;
        writer.song(s);
        EXPECT_EQ(writer.line(), qtLine(dbdump::songJson(s))) << when;
    }
}

TEST(SongJson, PlaylistLinesAreQtsLines) {
    dbdump::JsonLineWriter writer;
    const std::vector<QVector<int32_t>> songLists = {{}, {7}, {1000, -1, 2147483647, -2147483647 - 1, 0}};
    for (const QString& name : awkwardTexts())
        for (const QVector<int32_t>& songs : songLists) {
            const Tplaylist p{name, songs};
            writer.playlist(p);
            EXPECT_EQ(writer.line(), qtLine(dbdump::playlistJson(p))) << name.toStdString();
        }
}

// The song lines the writer makes for the table loaded from `db`, in table order.
std::string songLines(const QString& db, qsizetype songs) {
    TiPod ipod;
    ipod.loadtunes_b30(db);
    EXPECT_EQ(ipod.Songs.size(), songs);
    std::string want;
    dbdump::JsonLineWriter writer;
    for (const TSong& s : ipod.Songs) {
        writer.song(s);
        want.append(writer.line());
    }
    return want;
}

// The whole dump of a table large enough to be built on two threads and printed in several
// pieces: every song line in table order, as the writer makes it for the loaded table.
TEST(SongJson, TheDumpOfALargeTableKeepsTableOrder) {
    const QString dir = test::freshDir(QStringLiteral("largedump"));
    QByteArray out, err;
    ASSERT_EQ(test::runTool(QStringLiteral("sample-player"),
                            {QStringLiteral("music"), QStringLiteral("--out"), dir, QStringLiteral("--songs"),
                             QStringLiteral("6000")},
                            &out, &err),
              0)
        << err.toStdString();
    const QString db = dir + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"), {QStringLiteral("music"), db}, &out, &err), 0)
        << err.toStdString();
    const std::string want = songLines(db, 6000);
    ASSERT_GE(size_t(out.size()), want.size());
    EXPECT_TRUE(std::string_view(out.constData(), want.size()) == want);
}

// Lines longer than a piece of output (a comment of megabytes) keep their place in both halves.
TEST(SongJson, LinesLongerThanAPieceKeepTheirPlace) {
    sampleplayer::MusicSample s;
    for (int i = 0; i < 5000; ++i) {
        sampleplayer::SampleTrack t;
        t.id = i + 1;
        t.objects = {{sampleplayer::Title, QStringLiteral("Song %1").arg(i)}};
        if (i == 10 || i == 2600 || i == 2601 || i == 4999)
            t.objects.append({sampleplayer::Comment, QString(600000 + i, QChar(u'\u00e9'))});
        s.tracks.append(t);
    }
    s.playlists = {{QStringLiteral("iPod"), {}, true}};
    const QString dir = test::freshDir(QStringLiteral("longlines"));
    sampleplayer::writePlayerTree(dir, s, sampleplayer::writeITunesDB(s), QStringLiteral("iTunesDB"), {});
    const QString db = dir + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    QByteArray out, err;
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-dbdump"), {QStringLiteral("music"), db}, &out, &err), 0)
        << err.toStdString();
    const std::string want = songLines(db, 5000);
    ASSERT_GE(size_t(out.size()), want.size());
    EXPECT_TRUE(std::string_view(out.constData(), want.size()) == want);
}

} // namespace
