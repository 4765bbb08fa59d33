// Databases written by the player software onto real players, read against an independent
// parser's reading of the same files (one CSV row per song).

#include "iPodcomponent.h"
#include "ITunesDbWriter.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>

using namespace korvid;

namespace {

// Splits a CSV file into rows of fields. Inside double quotes, commas and line breaks belong to
// the field, and a doubled quote stands for one quote. Outside them, a comma ends the field, a
// newline ends the row and a carriage return is dropped. For a,"b ""c""",d the row is {a, b "c",
// d}. A file that cannot be opened gives no rows.
QList<QStringList> readCsv(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field, field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field, field.clear();
            rows << row, row.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last row with no newline after it is still kept. A file that ends in a newline adds no
    // empty row, since both field and row are empty there.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

struct RealCase {
    const char* file;
    int tracks; // the CSV leaves out podcast episodes
};

class RealMusicDatabase : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealMusicDatabase, AgreesWithAnIndependentReading) {
    const QString dir = test::realSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real player databases on this machine (set KORVID_REAL_SAMPLES)";
    const QString name = QString::fromLatin1(GetParam().file);
    // The first CSV row is the header, so more than one row means at least one song to compare.
    QList<QStringList> csv = readCsv(dir + QLatin1Char('/') + name + QStringLiteral("_music.csv"));
    ASSERT_GT(csv.size(), 1);
    const QStringList header = csv.takeFirst();
    auto col = [&](const char* title) {
        return header.indexOf(QString::fromLatin1(title));
    };

    TiPod ipod;
    QStringList errors;
    // Every problem the loader reports is collected, and a good load must report none.
    ipod.setErrorReporter([&](const QString& e) { errors << e; });
    ipod.loadtunes_b30(dir + QLatin1Char('/') + name);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(ipod.Songs.size(), GetParam().tracks);
    EXPECT_EQ(ipod.songcount, GetParam().tracks);

    // Songs are found by file name. The pointers point into ipod.Songs, which is not changed after
    // this.
    QHash<QString, const TSong*> byFile;
    for (const TSong& s : ipod.Songs)
        byFile.insert(s.filename, &s);
    for (const QStringList& row : csv) {
        SCOPED_TRACE(row[col("Song Title")].toStdString());
        // The CSV writes paths with slashes, the database with colons and a leading colon:
        // a/b/c.mp3 is looked up as :a:b:c.mp3.
        QString path = row[col("Filename")];
        const TSong* found =
            byFile.value(QLatin1Char(':') + path.replace(QLatin1Char('/'), QLatin1Char(':')));
        ASSERT_NE(found, nullptr);
        const TSong& s = *found;
        // The CSV trims its texts and keeps titles whole; the table keeps 100 code units.
        const QString csvTitle = row[col("Song Title")];
        EXPECT_LE(s.title.size(), 100);
        if (s.title.size() < 100)
            EXPECT_EQ(s.title.trimmed(), csvTitle);
        else
            EXPECT_TRUE(csvTitle.startsWith(s.title.trimmed()));
        EXPECT_EQ(s.artist, row[col("Artist")]);
        EXPECT_EQ(s.album, row[col("Album")]);
        EXPECT_EQ(s.Genre, row[col("Genre")]);
        EXPECT_EQ(s.Composer, row[col("Composer")]);
        EXPECT_EQ(s.Comment.trimmed(), row[col("Comment")]); // the CSV trims
        EXPECT_TRUE(s.filesize.isEmpty());                   // no player mounted
        EXPECT_EQ(s.playcount, row[col("Play count")].toInt());
        const QString rating = row[col("Rating")]; // "No rating" or "3 / 5 (...)"
        // A rating of n stars is held as n times 20, so "3 / 5 (...)" must give 60 and "No rating"
        // 0.
        EXPECT_EQ(s.rating, rating.startsWith(QLatin1String("No")) ? 0 : rating.left(1).toInt() * 20);
    }
    // The playlist list holds one entry fewer than playlistcount. Every song id that any playlist
    // names must belong to a loaded song.
    EXPECT_GE(ipod.playlistcount, 1);
    EXPECT_EQ(ipod.playlists.size(), ipod.playlistcount - 1);
    for (const Tplaylist& p : ipod.playlists)
        for (int32_t id : p.songs)
            EXPECT_TRUE(std::any_of(ipod.Songs.begin(), ipod.Songs.end(),
                                    [&](const TSong& s) { return s.songid == id; }))
                << p.name.toStdString() << " names unknown song " << id;
}

// Compressed at zlib's best, as the player software may, a real database inflates well within
// the bound a compressed load keeps to, and loads as the plain one does.
TEST_P(RealMusicDatabase, CompressedLoadsTheSame) {
    const QString dir = test::realSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real player databases on this machine (set KORVID_REAL_SAMPLES)";
    const QString path = dir + QLatin1Char('/') + QLatin1String(GetParam().file);
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    // The plain database is packed and written as iTunesCDB. loadtunes reads the packed copy and
    // loadtunes_b30 the plain file, and the two song lists must be equal song by song.
    const QByteArray packed = sampleplayer::compressITunesDB(plain.readAll());
    const QString cdb = test::freshDir(QStringLiteral("realcdb")) + QStringLiteral("/iTunesCDB");
    sampleplayer::writeFile(cdb, packed);
    TiPod fromPlain, fromPacked;
    fromPlain.loadtunes_b30(path);
    fromPacked.loadtunes(cdb);
    EXPECT_EQ(fromPacked.Songs.size(), fromPlain.Songs.size());
    EXPECT_EQ(fromPacked.Songs, fromPlain.Songs);
}

INSTANTIATE_TEST_SUITE_P(
    Players, RealMusicDatabase,
    ::testing::Values(RealCase{"2023-08-29_iTunesDB-2", 142}, RealCase{"2024-11-06_iTunesDB-3", 133},
                      RealCase{"2025-08-16_iTunesDB-6", 10}),
    [](const auto& info) {
        // Parameter names may hold only letters, digits and underscores, so the hyphens in the
        // file names become underscores: 2023-08-29_iTunesDB-2 gives 2023_08_29_iTunesDB_2.
        return QString::fromLatin1(info.param.file).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

} // namespace
