// The photo library database of an iPod touch in its layouts: the asset table of iOS 14 on
// (ZASSET) and the generic-asset table before it, read with the journal applied; the oldest
// "Photo" table; columns a file lacks; files that are no library.

#include "PhotoLibraryReader.h"
#include "TestEnv.h"
#include "TiPodError.h"
#include "TouchDock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sqlite3.h>

using korvid::PhotoAssetTable;
using korvid::PhotoLibraryReader;

namespace {

// The device's database copied as the connecter names it, journal files beside it.
QString localCopy(const QString& root) {
    // Copies the device's database and its `-wal` and `-shm` journal files under the name
    // `pdsq.ant`. QFile::copy returns false and creates nothing when a source is absent, so a
    // sample without journal files still gives a usable copy.
    const QString copy = korvid::test::freshDir(QStringLiteral("copy")) + QStringLiteral("/pdsq.ant");
    for (const char* s : {"", "-wal", "-shm"})
        QFile::copy(root + QStringLiteral("/PhotoData/Photos.sqlite") + QLatin1String(s),
                    copy + QLatin1String(s));
    return copy;
}

// Builds a database from the given SQL. Failures are recorded as non-fatal expectations, so the
// path is still returned and the reader's own handling of a half-made file stays visible;
// `sqlite3_errmsg` names the statement that failed.
QString madeDatabase(const char* sql) {
    const QString path = korvid::test::freshDir(QStringLiteral("made")) + QStringLiteral("/pdsq.ant");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return path;
}

// The reader must see rows that live only in the `-wal` file, so the database has to be opened
// with its journal beside it.
TEST(PhotoLibrary, TheAssetTableOfIos14IsReadWithItsJournal) {
    const QString root = korvid::test::freshDir(QStringLiteral("ios15"));
    const auto made = sampleplayer::writeModernTouchPhotos(root, 6, 320);
    PhotoLibraryReader library(localCopy(root));
    EXPECT_FALSE(library.hasPhotoTable());
    ASSERT_EQ(library.assetTable(), PhotoAssetTable::Asset);
    const auto rows = library.assets();
    ASSERT_EQ(rows.size(), made.library.size());
    int journalRows = 0;
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& want = made.library[i];
        EXPECT_EQ(rows[i].directory, want.directory);
        EXPECT_EQ(rows[i].filename, want.filename);
        EXPECT_EQ(rows[i].kind, want.kind);
        EXPECT_EQ(rows[i].savedAssetType, want.savedAssetType);
        // In the sample a negative `thumbnailIndex` means none; the reader gives `nullopt` for it.
        EXPECT_EQ(rows[i].thumbnailIndex,
                  want.thumbnailIndex >= 0 ? std::optional<int>(want.thumbnailIndex) : std::nullopt);
        EXPECT_EQ(QSize(rows[i].width, rows[i].height), want.size);
        // 978307200 is the Unix time of the reference moment that the sample's `created` counts
        // seconds from, so the reader must add it to give epoch seconds.
        EXPECT_EQ(rows[i].created.toSecsSinceEpoch(), 978307200 + qint64(want.created));
        journalRows += want.inJournalOnly;
    }
    // Guards the test itself: without journal-only rows, the journal reading above would go
    // unchecked.
    EXPECT_GT(journalRows, 0) << "the sample keeps rows in its journal only";
}

TEST(PhotoLibrary, TheGenericAssetTableIsReadAsBefore) {
    const QString root = korvid::test::freshDir(QStringLiteral("ios9"));
    sampleplayer::TouchDockOptions options;
    const auto made = sampleplayer::writeTouchPhotos(root, options);
    PhotoLibraryReader library(localCopy(root));
    ASSERT_EQ(library.assetTable(), PhotoAssetTable::GenericAsset);
    // The sample writes its journal's rows last; the table keeps them in that order.
    auto want = made.library;
    // stable_partition keeps the relative order inside both groups: rows A(journal), B,
    // C(journal), D become B, D, A, C.
    std::stable_partition(want.begin(), want.end(), [](const auto& r) { return !r.inJournalOnly; });
    const auto rows = library.assets();
    ASSERT_EQ(rows.size(), want.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].directory + u'/' + rows[i].filename, want[i].directory + u'/' + want[i].filename);
        EXPECT_EQ(rows[i].savedAssetType, want[i].savedAssetType);
        EXPECT_EQ(rows[i].thumbnailIndex, want[i].thumbnailIndex);
        // A missing kind column reads as -1, and a missing date as an invalid QDateTime.
        EXPECT_EQ(rows[i].kind, -1) << "this layout's sample has no kind column";
        EXPECT_FALSE(rows[i].created.isValid());
    }
}

TEST(PhotoLibrary, ValuesAreTakenAsTheFileGivesThem) {
    // Both tables are present, and each holds values of the wrong type: text for a number, a
    // negative number stored as text, a huge date, a blob directory and an integer filename.
    PhotoLibraryReader library(
        madeDatabase("create table Photo(title, directory, filename, thumbnailIndex);"
                     "insert into Photo values('IMG_0001.JPG', 'DCIM/100APPLE', 'x', 1);"
                     "insert into Photo values('IMG_0002.JPG', 'DCIM/100APPLE', 'x', 'two');"
                     "insert into Photo values('IMG_0003.JPG', 'DCIM/100APPLE', 'x', '-4');"
                     // Only the columns a reader needs; no kind, type, size or date.
                     "create table ZASSET(ZDIRECTORY, ZFILENAME, ZDATECREATED);"
                     "insert into ZASSET values('DCIM/100APPLE', 'IMG_0004.HEIC', 1e300);"
                     "insert into ZASSET values(x'00', 7, NULL);"));
    ASSERT_TRUE(library.hasPhotoTable());
    const auto photos = library.photoTableRows();
    ASSERT_EQ(photos.size(), 3);
    EXPECT_EQ(photos[0].title, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(photos[0].thumbnailIndex, 1);
    EXPECT_EQ(photos[1].thumbnailIndex, std::nullopt); // not a number
    // '-4' converts to a number but a negative one, so it is rejected just like 'two'.
    EXPECT_EQ(photos[2].thumbnailIndex, std::nullopt); // below 0
    const auto assets = library.assets();
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(assets[0].filename, QStringLiteral("IMG_0004.HEIC"));
    // Missing columns give defaults: kind -1, savedAssetType 0.
    EXPECT_EQ(assets[0].kind, -1);
    EXPECT_EQ(assets[0].savedAssetType, 0);
    // 1e300 seconds is far outside any representable date, so `created` stays invalid instead of
    // overflowing.
    EXPECT_FALSE(assets[0].created.isValid()) << "a date no camera wrote";
    // The integer 7 is taken as text; the blob row is kept, not dropped.
    EXPECT_EQ(assets[1].filename, QStringLiteral("7"));
}

// Junk bytes and a missing path both throw, so the reader neither accepts a non-SQLite file nor
// creates an empty database. A real database with no known table loads without error but reports
// no tables and no assets.
TEST(PhotoLibrary, AFileThatIsNoLibraryThrows) {
    const QString dir = korvid::test::freshDir(QStringLiteral("bad"));
    QFile junk(dir + QStringLiteral("/pdsq.ant"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    EXPECT_THROW(PhotoLibraryReader{junk.fileName()}, korvid::TiPodError);
    EXPECT_THROW(PhotoLibraryReader{dir + QStringLiteral("/missing")}, korvid::TiPodError);
    PhotoLibraryReader other(madeDatabase("create table Other(a);"));
    EXPECT_FALSE(other.hasAssetTable());
    EXPECT_FALSE(other.hasPhotoTable());
    EXPECT_TRUE(other.assets().isEmpty());
}

} // namespace
