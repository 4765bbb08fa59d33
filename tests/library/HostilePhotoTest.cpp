// Photo databases built to exhaust memory, and player files that lead off the player or block:
// a load builds no more than its bytes can hold, and only regular files on the player are read.

#include "CraftedDb.h"
#include "PhotoFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <functional>

#include <sys/stat.h>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

struct HostilePhoto {
    const char* name;
    std::function<QByteArray()> bytes;
};

void PrintTo(const HostilePhoto& c, std::ostream* os) {
    *os << c.name;
}

class HostilePhotoDatabase : public ::testing::TestWithParam<HostilePhoto> {};

TEST_P(HostilePhotoDatabase, BuildsNoMoreThanItsBytesCanHold) {
    PhotoFixture f;
    const QByteArray db = GetParam().bytes();
    f.writeBytes(db);
    f.ipod.read_photodatabase();

    qint64 text = 0;
    for (const QString& name : f.ipod.PhotoAlbums)
        text += 2 * name.size();
    qint64 entries = f.ipod.photoImageIds().size();
    for (const QStringList& album : f.ipod.PhotoAlbumsItems)
        entries += album.size();
    EXPECT_LE(text, 4 * db.size());
    EXPECT_LE(entries, db.size() / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HostilePhotoDatabase,
    ::testing::Values(
        // 2,000 albums naming one 64 KiB text: a reader that copies it per album builds 256 MB.
        HostilePhoto{"AlbumsSharingOneName",
                     [] {
                         return crafted::photoAlbumsSharingOneName(2000, 1 << 16);
                     }},
        // Images four bytes apart: an image takes at least its 20 bytes of fields.
        HostilePhoto{"FourByteImages",
                     [] {
                         return crafted::photoRepeatedImages(4, 1 << 16);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

enum class PlayerFile { Database, Store, FullResolution };
enum class Kind { Regular, LinkOffThePlayer, Fifo };

struct FileCase {
    const char* name;
    PlayerFile file;
    Kind kind;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PlayerFiles, OnlyRegularFilesOnThePlayerAreRead) {
    const FileCase& c = GetParam();
    PhotoFixture f;
    PhotoImage& im = f.image(1);
    f.record(im, 5, 5).name = QStringLiteral(":Full Resolution:IMG_1.jpg");
    f.thumb(im, 2, pixels16(geometryOfMode(2)->size, 2 * geometryOfMode(2)->width, rowColumn));
    f.write();
    writeFile(f.root + QStringLiteral("/Photos/Full Resolution/IMG_1.jpg"), "jpeg");

    QString path;
    if (c.file == PlayerFile::Database) {
        path = f.dbPath();
    } else if (c.file == PlayerFile::FullResolution) {
        path = f.root + QStringLiteral("/Photos/Full Resolution/IMG_1.jpg");
    } else {
        QDirIterator stores(f.root + QStringLiteral("/Photos/Thumbs"), QDir::Files);
        ASSERT_TRUE(stores.hasNext());
        path = stores.next();
    }
    // The same file, moved off the player and linked back; or a FIFO in its place.
    const QString outside = freshDir(QStringLiteral("computer")) + QStringLiteral("/file");
    if (c.kind != Kind::Regular) {
        ASSERT_TRUE(QFile::rename(path, outside));
        if (c.kind == Kind::LinkOffThePlayer)
            ASSERT_TRUE(QFile::link(outside, path));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const bool read = c.kind == Kind::Regular;

    crafted::withoutBlocking(path, [&] {
        f.ipod.read_photodatabase();
        if (c.file == PlayerFile::Database) {
            EXPECT_EQ(f.ipod.photoImageIds().size(), read ? 1 : 0);
            return;
        }
        int32_t mode = 2;
        QImage bitmap;
        QString full;
        f.ipod.ReadImageByIDAndMode(1, mode, bitmap, full, c.file == PlayerFile::FullResolution);
        if (c.file == PlayerFile::FullResolution) {
            EXPECT_EQ(full.isEmpty(), !read);
        } else {
            EXPECT_EQ(bitmap.isNull(), !read);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerFiles,
    ::testing::Values(FileCase{"Database", PlayerFile::Database, Kind::Regular},
                      FileCase{"DatabaseLinkedOffThePlayer", PlayerFile::Database, Kind::LinkOffThePlayer},
                      FileCase{"DatabaseFifo", PlayerFile::Database, Kind::Fifo},
                      FileCase{"Store", PlayerFile::Store, Kind::Regular},
                      FileCase{"StoreLinkedOffThePlayer", PlayerFile::Store, Kind::LinkOffThePlayer},
                      FileCase{"StoreFifo", PlayerFile::Store, Kind::Fifo},
                      FileCase{"FullResolution", PlayerFile::FullResolution, Kind::Regular},
                      FileCase{"FullResolutionLinkedOffThePlayer", PlayerFile::FullResolution,
                               Kind::LinkOffThePlayer},
                      FileCase{"FullResolutionFifo", PlayerFile::FullResolution, Kind::Fifo}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
