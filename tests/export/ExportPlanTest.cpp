// Naming: templates, hostile tags and playlists, planned without touching a disk.

#include "ExportPlan.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace korvid;
using namespace korvid::exporting;

namespace {

TSong song(const QString& artist, const QString& album, const QString& title, const QString& file,
           int32_t id = 0) {
    TSong s;
    s.artist = artist;
    s.album = album;
    s.title = title;
    s.filename = file;
    s.songid = id;
    return s;
}

TEST(ExportTemplate, RefusesWhatCannotNameAFileBelowTheFolder) {
    for (const char* bad : {"", "/{title}", "{artist}//{title}", "../{title}", "./{title}", "{nope}.{ext}",
                            "{artist", "a}b", "{artist}/"}) {
        QString why;
        EXPECT_FALSE(NamingTemplate::parse(QString::fromUtf8(bad), &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
    EXPECT_TRUE(NamingTemplate::parse(QString::fromLatin1(NamingTemplate::kDefault)));
    EXPECT_TRUE(
        NamingTemplate::parse(QStringLiteral("{genre}/{year} - {album}/{disc}-{track} {title}.{ext}")));
}

// One table of hostile tags: each row's target, then what must hold for every target.
TEST(ExportPlan, HostileTagsGiveCleanTargetsInsideTheFolder) {
    const QString e250(250, QChar(0xE9)); // 500 bytes of UTF-8
    const QString a500(500, QLatin1Char('a'));
    struct Row {
        TSong song;
        QString expected;
    } rows[] = {
        {song("AC/DC", "Back/Black", "Hells/Bells", ":iPod_Control:Music:F00:A.mp3"),
         "ACDC/BackBlack/HellsBells.mp3"},
        {song("..", "..", "..", ":iPod_Control:Music:F00:B.mp3"),
         "Unknown Artist/Unknown Album/Unknown Title.mp3"},
        {song("", "", "", ":iPod_Control:Music:F00:C.mp3"),
         "Unknown Artist/Unknown Album/Unknown Title(1).mp3"},
        {song(QStringLiteral("Nul") + QChar(0) + "Artist", QStringLiteral("Al") + QChar(0) + "bum", "Title",
              ":iPod_Control:Music:F00:D.mp3"),
         "NulArtist/Album/Title.mp3"},
        {song("\x1b[31mRed", "Tab\tAlbum", "Line\nBreak\x7f\xc2\x85", ":iPod_Control:Music:F00:E.mp3"),
         "31mRed/TabAlbum/LineBreak.mp3"},
        {song(".hidden", "Album. . ", "  Title...", ":iPod_Control:Music:F00:F.m4a"),
         "hidden/Album/Title.m4a"},
        {song("Long", "Long", e250, ":iPod_Control:Music:F00:G.mp3"),
         QStringLiteral("Long/Long/") + QString(98, QChar(0xE9)) + QStringLiteral(".mp3")},
        {song(a500, "x", "y", ":iPod_Control:Music:F00:H.mp3"), QString(200, QLatin1Char('a')) + "/x/y.mp3"},
        {song("abba", "Gold", "Song", ":iPod_Control:Music:F00:I.mp3"), "abba/Gold/Song.mp3"},
        {song("ABBA", "GOLD", "SONG", ":iPod_Control:Music:F00:J.mp3"), "abba/Gold/SONG(1).mp3"},
        {song("abba", "Gold", "Song", ":iPod_Control:Music:F00:K.mp3"), "abba/Gold/Song(2).mp3"},
        {song("*?<>|", ";=+", "\"'[]", ":iPod_Control:Music:F00:L.mp3"),
         "Unknown Artist/Unknown Album/Unknown Title(2).mp3"},
        {song("Ext", "Ext", "Ext", ":iPod_Control:Music:F00:M.\x01m/p3"), "Ext/Ext/Ext.mp3"},
        {song("NoExt", "NoExt", "NoExt", ":iPod_Control:Music:F00:N"), "NoExt/NoExt/NoExt"},
        {song(QStringLiteral("\uFEFFMarked"), "Marked", QStringLiteral("\uFEFFSong\uFEFF"),
              ":iPod_Control:Music:F00:O.mp3"),
         "Marked/Marked/Song.mp3"},
        // Line and paragraph separators end a line for some readers of playlists.
        {song(QStringLiteral("Line\u2028Sep"), QStringLiteral("\u2029Para"), QStringLiteral("Two\u2028"),
              ":iPod_Control:Music:F00:P.mp3"),
         "LineSep/Para/Two.mp3"},
    };
    QVector<TSong> songs;
    for (const Row& r : rows)
        songs.append(r.song);
    const ExportPlan plan = planExport(songs, {}, PlanOptions{});
    ASSERT_EQ(plan.items.size(), std::size(rows));

    QSet<QString> folded;
    for (qsizetype i = 0; i < plan.items.size(); ++i) {
        const QString& target = plan.items[i].target;
        EXPECT_EQ(target, rows[i].expected) << "row " << i;
        EXPECT_FALSE(folded.contains(target.toCaseFolded())) << target.toStdString();
        folded.insert(target.toCaseFolded());
        for (const QString& part : target.split(QLatin1Char('/'))) {
            EXPECT_FALSE(part.isEmpty() || part.startsWith(QLatin1Char('.')) ||
                         part.endsWith(QLatin1Char(' ')) || part.endsWith(QLatin1Char('.')))
                << target.toStdString();
            EXPECT_LE(part.toUtf8().size(), 255) << target.toStdString();
            for (QChar c : part)
                EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7f ||
                             (c.unicode() >= 0x80 && c.unicode() < 0xa0) || c.unicode() == 0x2028 ||
                             c.unicode() == 0x2029)
                    << target.toStdString();
        }
    }
}

TEST(ExportPlan, NumberTagsAndAlbumArtistFillTheirFields) {
    TSong tagged = song("Singer", "Duets", "Together", ":iPod_Control:Music:F00:A.mp3");
    tagged.albumartist = QStringLiteral("Various Artists");
    tagged.tracknumber = 7;
    tagged.discnumber = 2;
    tagged.year = 1999;
    TSong bare = song("Singer", "Duets", "Alone", ":iPod_Control:Music:F00:B.mp3");
    PlanOptions options;
    options.templateText = QStringLiteral("{albumartist}/{year} {album}/{disc}-{track} {title}.{ext}");
    const ExportPlan plan = planExport({tagged, bare}, {}, options);
    ASSERT_EQ(plan.items.size(), 2);
    EXPECT_EQ(plan.items[0].target, QStringLiteral("Various Artists/1999 Duets/2-07 Together.mp3"));
    // Without the tags the album artist falls back to the artist and the empty numbers vanish.
    EXPECT_EQ(plan.items[1].target, QStringLiteral("Singer/Duets/- Alone.mp3"));

    const ExportPlan byDefault = planExport({tagged}, {}, PlanOptions{});
    EXPECT_EQ(byDefault.items[0].target, QStringLiteral("Singer/Duets/07 Together.mp3"));
}

TEST(ExportPlan, OneTargetPerFileAndSongsWithoutAFileAccountedFor) {
    const QVector<TSong> songs = {song("A", "B", "One", ":iPod_Control:Music:F00:X.mp3"),
                                  song("A", "B", "Again", ":iPod_Control:Music:F00:X.mp3"),
                                  song("A", "B", "Gone", "")};
    const ExportPlan plan = planExport(songs, {}, PlanOptions{});
    ASSERT_EQ(plan.items.size(), 2);
    EXPECT_EQ(plan.items[0].target, QStringLiteral("A/B/One.mp3"));
    EXPECT_EQ(plan.items[1].kind, ExportItem::NoFile);
    EXPECT_EQ(plan.items[1].title, QStringLiteral("Gone"));
    EXPECT_TRUE(plan.items[1].target.isEmpty());
    EXPECT_EQ(plan.songCount, 2);
}

TEST(ExportPlan, PlaylistsPointAtTheTargetsFromTheirOwnFolder) {
    const QVector<TSong> songs = {
        song("Artist", "Album", "First", ":iPod_Control:Music:F00:A.mp3", 10),
        song("", "Album", QStringLiteral("Line\nT\u2028wo\u2029"), ":iPod_Control:Music:F00:B.m4a", 20),
        song("Nobody", "None", "No file", "", 30)};
    PlanOptions options;
    options.playlists = true;
    options.templateText = QStringLiteral("{artist}/{title}.{ext}");
    const ExportPlan plan = planExport(
        songs, {Tplaylist{QStringLiteral("../../etc/passwd"), {20, 99, 30, 10}}, Tplaylist{QString(), {10}}},
        options);
    ASSERT_EQ(plan.items.size(), 5);
    EXPECT_EQ(plan.songCount, 3);
    EXPECT_EQ(plan.items[3].target, QStringLiteral("Playlists/etcpasswd.m3u8"));
    const auto planned = [&plan](int item) {
        return plan.items[item].target;
    };
    EXPECT_EQ(playlistText(plan, plan.items[3], planned), QByteArray("#EXTM3U\n"
                                                                     "#EXTINF:-1,LineTwo\n"
                                                                     "../Unknown Artist/LineTwo.m4a\n"
                                                                     "#EXTINF:-1,Artist - First\n"
                                                                     "../Artist/First.mp3\n"));
    // A song that is not in the folder is left out of the list.
    EXPECT_EQ(
        playlistText(plan, plan.items[3], [&](int item) { return item == 0 ? QString() : planned(item); }),
        QByteArray("#EXTM3U\n#EXTINF:-1,LineTwo\n../Unknown Artist/LineTwo.m4a\n"));
    EXPECT_EQ(plan.items[4].target, QStringLiteral("Playlists/Playlist.m3u8"));
}

TEST(ExportPlan, SameLibraryGivesTheSameTargets) {
    QVector<TSong> songs;
    for (int i = 0; i < 50; ++i)
        songs.append(
            song(i % 2 ? "X" : "x", "Y", "Same", QStringLiteral(":iPod_Control:Music:F00:%1.mp3").arg(i)));
    const ExportPlan a = planExport(songs, {}, PlanOptions{});
    const ExportPlan b = planExport(songs, {}, PlanOptions{});
    ASSERT_EQ(a.items.size(), 50);
    for (qsizetype i = 0; i < a.items.size(); ++i)
        EXPECT_EQ(a.items[i].key, b.items[i].key);
}

} // namespace
