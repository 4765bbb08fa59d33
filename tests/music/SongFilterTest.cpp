#include "SongFilter.h"
#include "ITunesDbWriter.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace music;
using namespace sampleplayer;

namespace {

QString lowerAZ(QString s) {
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return s;
}

TEST(SongFilter, SearchWordsMustAllOccurInOneField) {
    const struct {
        const char *search, *field;
        bool match;
    } cases[] = {
        {"love  song", "Song of Love", true},
        {"love song x", "Song of Love", false},
        {"love song   ", "Song of Love", true},
        {"   ", "anything", true}, // no words: the search box refuses such a text before
        {"LOVE", "love", true},
        {"été", "ÉTÉ", false},  // only A to Z are folded
        {"a\tb", "a b", false}, // a tab is an ordinary character
        {"aab", "AAAB", true},  // a partial match does not hide the one starting inside it
        {"ve", "LOVE", true},   // at the very end
        {"song of love!", "Song of Love", false},
        {"{x", "[X", false}, // the characters beside A and Z stay as they are
        {"@", "`", false},
        // Fields longer than the eight code units looked at together, the word at each end.
        {"night", "A very long title of the NIGHT", true},
        {"night", "NIGHTS of a very long title", true},
        {"night", "a very long title of the nigh", false},
        {"nnight", "nnnnnnnnnnnnnnnnnnNnight", true},
        {"x", "0123456789abcdefX", true},
        {"xy", "0123456789abcdefx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchFunc(QString::fromUtf8(c.search), QString::fromUtf8(c.field)), c.match) << c.search;
}

TEST(SongFilter, NotifierAndCountTexts) {
    EXPECT_EQ(notifierText(QString(46, QLatin1Char('x'))), QString(46, QLatin1Char('x')));
    EXPECT_EQ(notifierText(QString(47, QLatin1Char('x'))),
              QString(46, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(selectedCountText(0), QStringLiteral("0 file Selected"));
    EXPECT_EQ(selectedCountText(1), QStringLiteral("1 file Selected"));
    EXPECT_EQ(selectedCountText(12), QStringLiteral("12 files Selected"));

    const QStringList one{QStringLiteral("Gold")}, two{QStringLiteral("Gold"), QStringLiteral("Post")};
    const struct {
        ShowMode mode;
        QStringList list;
        QStringList playlists;
        const char* text;
    } cases[] = {
        {ShowMode::All, {}, {}, "57 files in your iPod."},
        {ShowMode::Albums, one, {}, "3 files in album Gold"},
        {ShowMode::Albums, two, {}, "3 files in 2 albums"},
        {ShowMode::Artists, one, {}, "3 files by artist Gold"},
        {ShowMode::Artists, two, {}, "3 files by 2 artists"},
        {ShowMode::FileTypes, one, {}, "3 files in file type Gold"},
        {ShowMode::FileTypes, two, {}, "3 files in 2 file types"},
        {ShowMode::SongIds, {QStringLiteral("1"), QStringLiteral("2")}, one, "3 files in playlist Gold"},
        {ShowMode::SongIds, {QStringLiteral("1")}, two, "3 files in 2 playlists"},
        {ShowMode::Nothing, {}, {}, ""},
        {ShowMode::Search, {QStringLiteral("x")}, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showCountText(c.mode, c.list, 3, 57, c.playlists), QString::fromUtf8(c.text))
            << int(c.mode);
}

TEST(SongFilter, WhichSongsEachModeShows) {
    MusicSample s;
    auto song = [](int32_t id, const char* title, const char* artist, const char* album, const char* kind,
                   const char* composer = "") {
        SampleTrack t;
        t.id = id;
        t.objects = {{Title, QString::fromUtf8(title)},
                     {Artist, QString::fromUtf8(artist)},
                     {Album, QString::fromUtf8(album)},
                     {FileType, QString::fromUtf8(kind)},
                     {Composer, QString::fromUtf8(composer)}};
        return t;
    };
    s.tracks = {song(1, "Song of Love", "ABBA", "Gold", "MPEG audio file"),
                song(2, "Waterloo", "Abba", "gold", "AAC audio file"),
                song(3, "Help", "The Beatles", "Help!", "MPEG audio file", "Lennon love"),
                song(4, "Hyperballad", "Björk", "Post", "mpeg audio file")};
    s.playlists = {{QStringLiteral("iPod"), {1, 2, 3, 4}, true},
                   {QStringLiteral("Mix"), {3, 1, 3}, false},
                   {QStringLiteral("Empty"), {}, false},
                   {QStringLiteral("mix"), {4}, false}};
    const QString root = korvid::test::freshDir(QStringLiteral("filter"));
    writePlayerTree(root, s, writeITunesDB(s), QStringLiteral("iTunesDB"), {});
    korvid::TiPod ipod;
    ipod.loadtunes_b30(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    ASSERT_EQ(ipod.Songs.size(), 4);

    const struct {
        ShowMode mode;
        QStringList list;
        QVector<int> shown;
    } cases[] = {
        {ShowMode::All, {}, {0, 1, 2, 3}},
        {ShowMode::Artists, {QStringLiteral("ABBA")}, {0, 1}}, // Abba too
        {ShowMode::Albums, {QStringLiteral("Gold"), QStringLiteral("Post")}, {0, 1, 3}},
        {ShowMode::FileTypes, {QStringLiteral("MPEG audio file")}, {0, 2, 3}},
        {ShowMode::SongIds, {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3")}, {0, 2}},
        {ShowMode::Nothing, {}, {}},
        {ShowMode::Search, {QStringLiteral("love")}, {0, 2}},  // title, or composer
        {ShowMode::Search, {QStringLiteral("love help")}, {}}, // never both in one field
        {ShowMode::Search, {QStringLiteral("help ")}, {2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(songsToShow(ipod, c.mode, c.list), c.shown)
            << int(c.mode) << " " << c.list.join(',').toStdString();

    // Playlists named alike are both taken; an empty one adds nothing.
    EXPECT_EQ(
        playlistSongIds(ipod, {QStringLiteral("MIX")}),
        (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_TRUE(playlistSongIds(ipod, {QStringLiteral("Empty")}).isEmpty());

    int pumps = 0;
    songsToShow(ipod, ShowMode::Search, {QStringLiteral("x")}, [&] { ++pumps; });
    EXPECT_GE(pumps, 1);
}

// A large library is searched on two threads: the songs shown are those a song-by-song walk
// finds, in table order, and a pump that throws midway ends the search with its exception.
TEST(SongFilter, ALargeSearchFindsWhatTheWalkFinds) {
    MusicSample s;
    const char* words[] = {"night", "Night", "NIGHT", "day", "knight", "nigh t", "12", ""};
    for (int i = 0; i < 12000; ++i) {
        SampleTrack t;
        t.id = i + 1;
        const QString n = QString::number(i);
        t.objects = {{Title, QString::fromUtf8(words[i % 8]) + QLatin1Char(' ') + n},
                     {Artist, QString::fromUtf8(words[(i / 8) % 8])},
                     {Album, QStringLiteral("Album ") + QString::number(i % 97)},
                     {Composer, i % 5 ? QString() : QStringLiteral("nIgHt owl")},
                     {Comment, i % 7 ? QString() : QStringLiteral("at ") + n}};
        s.tracks.append(t);
    }
    s.playlists = {{QStringLiteral("iPod"), {}, true}};
    const QString root = korvid::test::freshDir(QStringLiteral("filter-large"));
    writePlayerTree(root, s, writeITunesDB(s), QStringLiteral("iTunesDB"), {});
    korvid::TiPod ipod;
    ipod.loadtunes_b30(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    ASSERT_EQ(ipod.Songs.size(), 12000);

    for (const char* text : {"night 12", "night", "owl 35", "album 96", "t 1", "zzz"}) {
        const QString search = QString::fromUtf8(text);
        const QStringList words = lowerAZ(search).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVector<int> expected;
        for (int i = 0; i < ipod.Songs.size(); ++i) {
            const korvid::TSong& song = ipod.Songs[i];
            for (const QString* field :
                 {&song.title, &song.album, &song.artist, &song.Composer, &song.Comment})
                if (std::all_of(words.begin(), words.end(),
                                [&](const QString& w) { return lowerAZ(*field).contains(w); })) {
                    expected.append(i);
                    break;
                }
        }
        // How many slices the helper takes depends on the scheduler; the window thread pumps at
        // least once.
        int pumps = 0;
        EXPECT_EQ(songsToShow(ipod, ShowMode::Search, {search}, [&] { ++pumps; }), expected) << text;
        EXPECT_GE(pumps, 1) << text;
    }

    // Below the two-thread size the window thread walks every slice and pumps before each.
    korvid::TiPod medium;
    medium.Songs = ipod.Songs.mid(0, 1000);
    int pumps = 0;
    EXPECT_EQ(songsToShow(medium, ShowMode::Search, {QStringLiteral("owl")}, [&] { ++pumps; }).size(),
              200);
    EXPECT_GE(pumps, 4);

    // The first pump comes after the helper has started, so throwing from it ends a search the
    // helper is part way through; the helper is stopped and waited for.
    struct Interrupted {};
    EXPECT_THROW(songsToShow(ipod, ShowMode::Search, {QStringLiteral("night")},
                             [] { throw Interrupted{}; }),
                 Interrupted);
}

} // namespace
