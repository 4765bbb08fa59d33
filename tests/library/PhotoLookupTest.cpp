// Finding an image's pictures: the size table, the device path for the connecter, and the
// decoded thumbnails with their mode search, paddings and full-resolution files.

#include "PhotoFixture.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

// GetWidthHeightMode maps a store's byte size to a picture's size and mode. Its outputs come in
// the order height, width, mode. Most sizes are width*height*2 (720*480*2 = 691200), but not every
// one: mode 14's 307208 is 8 bytes more than 480*320*2. An exact match is required, so 307200, 0
// and a negative size all give 0, 0, 0, overwriting the -1 starting values.
TEST(GetWidthHeightMode, KnowsExactlyTheTableSizes) {
    const struct {
        int32_t size, width, height, mode;
    } table[] = {
        {691200, 720, 480, 1}, {153600, 320, 240, 2},  {80000, 200, 200, 3},   {77440, 220, 176, 4},
        {46464, 176, 132, 5},  {39200, 140, 140, 6},   {22880, 130, 88, 7},    {20000, 100, 100, 8},
        {6272, 56, 56, 9},     {4100, 50, 41, 10},     {3528, 42, 42, 11},     {3108, 37, 37, 12},
        {2520, 42, 30, 13},    {307208, 480, 320, 14}, {8192, 64, 64, 15},     {6160, 55, 55, 16},
        {12640, 76, 76, 17},   {38400, 160, 120, 18},  {614400, 640, 480, 19}, {524288, 512, 512, 20},
        {307200, 0, 0, 0},     {0, 0, 0, 0},           {-691200, 0, 0, 0}};
    for (const auto& row : table) {
        int32_t h = -1, w = -1, m = -1;
        TiPod::GetWidthHeightMode(row.size, h, w, m);
        EXPECT_EQ(std::tuple(w, h, m), std::tuple(row.width, row.height, row.mode)) << row.size;
    }
}

// Sentinel starting values show which outputs a call leaves untouched.
struct Detail {
    QString path = QStringLiteral("unset");
    int32_t offset = -1, size = -1, vp = -1, hp = -1;
};

Detail detail(TiPod& ipod, int32_t id, int32_t mode) {
    Detail d;
    ipod.readImageDetailByIDAndMode(id, mode, d.path, d.offset, d.size, d.vp, d.hp);
    return d;
}

TEST(ImageDetail, FindsTheWantedStoreAndGivesItsDevicePath) {
    PhotoFixture f;
    PhotoImage& a = f.image(10);
    // A type-5 record is not taken as the mode-19 picture, even though its size is that mode's
    // table size.
    f.record(a, 614400, 5); // an original of a table size is never taken
    f.thumb(a, 16, {}, 3, 1);
    f.thumb(a, 18, {}, 4, 2);
    PhotoImage& b = f.image(11);
    f.thumb(b, 16);
    f.thumb(b, 18);
    f.load();

    // The path is relative to the drive root, starts with a slash and uses slashes; the paddings
    // come from the chosen picture.
    const Detail d = detail(f.ipod, 10, 3); // 3 + 15: mode 18
    EXPECT_EQ(d.path, QStringLiteral("/Photos/Thumbs/F3009_1.ithmb"));
    EXPECT_EQ(d.offset, 0);
    EXPECT_EQ(d.size, 38400);
    EXPECT_EQ(std::pair(d.vp, d.hp), std::pair(4, 2));
    EXPECT_FALSE(f.ipod.IsiPhoneFullResolution);

    // The second image's mode-16 picture lies behind the first's in the store.
    EXPECT_EQ(detail(f.ipod, 11, 1).offset, 6160);
    // An identifier that is not there gives the first image.
    EXPECT_EQ(detail(f.ipod, 4242, 1).offset, 0);
    // Asked mode 1 is looked up as mode 16. The fallback image 10's mode-16 picture is a whole
    // 6160-byte table entry.
    EXPECT_EQ(detail(f.ipod, 4242, 1).size, 6160);
    // No picture of the kind: the results keep the caller's values, the paddings are the last seen.
    const Detail none = detail(f.ipod, 10, 5);
    // Mode 5 would be looked up as mode 20, which neither image has.
    EXPECT_EQ(none.path, QStringLiteral("unset"));
    EXPECT_EQ(none.size, -1);
    EXPECT_EQ(std::pair(none.vp, none.hp), std::pair(4, 2));
}

TEST(ImageDetail, FullResolutionIsTheFlaggedPictureElseTheLargestStore) {
    PhotoFixture f;
    PhotoImage& plain = f.image(1);
    f.thumb(plain, 16);
    f.thumb(plain, 19);
    PhotoImage& flagged = f.image(2);
    f.thumb(flagged, 16);
    PhotoChild& full = f.record(flagged, 2345678);
    full.fullResolutionFlag = 1;
    full.name = QStringLiteral(":Full Resolution:IMG_0002.JPG");
    f.thumb(flagged, 19);
    f.load();

    // Mode 985 asks for the original. With no flagged record, the largest store wins: here mode
    // 19's 614400 bytes, with no extension recorded.
    const Detail a = detail(f.ipod, 1, 985);
    EXPECT_EQ(a.size, 614400);
    EXPECT_FALSE(f.ipod.IsiPhoneFullResolution);
    EXPECT_TRUE(f.ipod.iPhoneFullResFileExt.isEmpty());

    const Detail b = detail(f.ipod, 2, 985);
    // The flagged record's colon-separated name becomes the device path, and its extension is kept
    // as written.
    EXPECT_EQ(b.path, QStringLiteral("/Photos/Full Resolution/IMG_0002.JPG"));
    EXPECT_EQ(b.size, 2345678);
    EXPECT_TRUE(f.ipod.IsiPhoneFullResolution);
    EXPECT_EQ(f.ipod.iPhoneFullResFileExt, QStringLiteral(".JPG"));
}

// Without a loaded database, the call leaves every output as the caller set it.
TEST(ImageDetail, WithoutADatabaseChangesNothing) {
    TiPod ipod;
    const Detail d = detail(ipod, 1, 3);
    EXPECT_EQ(d.path, QStringLiteral("unset"));
    EXPECT_EQ(d.offset, -1);
}

struct Read {
    int32_t mode;
    QImage bitmap;
    QString file;
};

// `mode` is both input and output: it comes back as the mode actually reached.
Read readImage(TiPod& ipod, int32_t id, int32_t mode, bool copy = false, QImage bitmap = {}) {
    Read r{mode, std::move(bitmap), {}};
    ipod.ReadImageByIDAndMode(id, r.mode, r.bitmap, r.file, copy);
    return r;
}

// A 3x3 bitmap of colour (1, 2, 3): finding it afterwards proves that nothing was decoded into it.
QImage marked(int w = 3, int h = 3) {
    QImage m(w, h, kBitmapFormat);
    m.fill(QColor(1, 2, 3));
    return m;
}

struct SearchCase {
    const char* name;
    QVector<int> modes; // pictures the image has
    int32_t asked;
    int32_t reached;
    QSize size; // empty: nothing decoded
};

class ModeSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ModeSearch, TakesTheWantedModeOrTheNextAbove) {
    const SearchCase& c = GetParam();
    PhotoFixture f;
    PhotoImage& a = f.image(1);
    // Its size equals mode 2's table size, yet it must not satisfy a request for mode 2.
    f.record(a, 153600, 5); // an original of mode 2's size is no thumbnail
    for (int m : c.modes)
        f.thumb(a, m);
    f.load();
    const Read r = readImage(f.ipod, 1, c.asked, false, marked());
    EXPECT_EQ(r.mode, c.reached);
    // An empty expected size means the marked 3x3 bitmap must remain.
    EXPECT_EQ(r.bitmap.size(), c.size.isEmpty() ? QSize(3, 3) : c.size);
    EXPECT_TRUE(r.file.isEmpty());
}

// The search walks upwards from the asked mode to the first mode the image has. Asking for 2 with
// {9, 5} reaches 5. It stops at 19: with only 20 present, asking for 2 ends at 19 with nothing
// decoded, and the same happens with no pictures at all. Mode 20 is read only when asked for
// directly. A mode below the table (-5) starts at 1.
INSTANTIATE_TEST_SUITE_P(Table, ModeSearch,
                         ::testing::Values(SearchCase{"Exact", {9, 5}, 9, 9, {56, 56}},
                                           SearchCase{"NextAbove", {9, 5}, 2, 5, {176, 132}},
                                           SearchCase{"OnlyTwenty", {20}, 2, 19, {}},
                                           SearchCase{"TwentyAsked", {20}, 20, 20, {512, 512}},
                                           SearchCase{"BelowTheTable", {1}, -5, 1, {720, 480}},
                                           SearchCase{"NoPictures", {}, 3, 19, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadImage, UnknownIdentifierReadsTheFirstImage) {
    PhotoFixture f;
    // 260 bytes per row is 130 pixels of 2 bytes. In RGB565, 0xF800 is full red and 0x001F full
    // blue, which widen to 248.
    f.thumb(f.image(1), 7, pixels16(22880, 260, [](int, int) { return uint16_t(0xF800); }));
    f.thumb(f.image(2), 7, pixels16(22880, 260, [](int, int) { return uint16_t(0x001F); }));
    f.load();
    EXPECT_EQ(pixelAt(readImage(f.ipod, 2, 7).bitmap, 0, 0), (Rgb{0, 0, 248}));
    // Identifier 77 does not exist, so the first image, the red one, is read.
    EXPECT_EQ(pixelAt(readImage(f.ipod, 77, 7).bitmap, 0, 0), (Rgb{248, 0, 0}));
}

// A full-resolution file is matched without regard to case (':Full Resolution:2024:IMG_1.jpg'
// finds 'full resolution/2024/img_1.JPG'). It is returned only when copying and
// BackupFullResulution is set. Otherwise, and when the file is missing, the thumbnail is decoded.
TEST(ReadImage, FullResolutionFileOnlyForCopies) {
    PhotoFixture f;
    PhotoImage& a = f.image(1);
    f.record(a, 5, 5).name = QStringLiteral(":Full Resolution:2024:IMG_1.jpg");
    f.thumb(a, 2);
    PhotoImage& b = f.image(2);
    f.record(b, 5, 5).name = QStringLiteral(":Full Resolution:2024:IMG_2.jpg"); // not on the player
    f.thumb(b, 2);
    f.write();
    writeFile(f.root + QStringLiteral("/Photos/full resolution/2024/img_1.JPG"), "jpeg");
    f.load();

    const Read copy = readImage(f.ipod, 1, 2, true, marked());
    EXPECT_EQ(copy.file, f.root + QStringLiteral("/Photos/full resolution/2024/img_1.JPG"));
    EXPECT_EQ(copy.bitmap.size(), QSize(3, 3));
    // When a file is returned, the caller's bitmap is left untouched.
    EXPECT_EQ(pixelAt(copy.bitmap, 1, 1), (Rgb{1, 2, 3}));

    const Read show = readImage(f.ipod, 1, 2, false);
    EXPECT_TRUE(show.file.isEmpty());
    EXPECT_EQ(show.bitmap.size(), QSize(320, 240));

    f.ipod.BackupFullResulution = false;
    EXPECT_TRUE(readImage(f.ipod, 1, 2, true).file.isEmpty());
    f.ipod.BackupFullResulution = true;

    const Read missing = readImage(f.ipod, 2, 2, true);
    EXPECT_TRUE(missing.file.isEmpty());
    EXPECT_EQ(missing.bitmap.size(), QSize(320, 240));
}

struct PaddingCase {
    uint16_t vp, hp;
    QSize size;
};

class Paddings : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(Paddings, UnusableOnesCountAsZero) {
    const PaddingCase& c = GetParam();
    PhotoFixture f;
    f.thumb(f.image(1), 2, pixels16(153600, 640, rowColumn), c.vp, c.hp);
    f.load();
    const Read r = readImage(f.ipod, 1, 2);
    ASSERT_EQ(r.bitmap.size(), c.size);
    // Padding trims vp rows from the top and bottom and hp columns from each side. The first shown
    // pixel is therefore stored pixel (hp, vp), which rowColumn makes recognisable: 320 − 312 = 8
    // gives hp 4.
    const int vp = (240 - c.size.height()) / 2, hp = (320 - c.size.width()) / 2;
    EXPECT_EQ(pixelAt(r.bitmap, 0, 0), expand565(rowColumn(hp, vp)));
}

// Each axis is judged on its own. A value above 1000 counts as zero. 1000 itself passes that
// limit, but 240 − 2000 is negative, so it also counts as zero, while hp 7 still trims the width
// to 320 − 14 = 306.
INSTANTIATE_TEST_SUITE_P(Table, Paddings,
                         ::testing::Values(PaddingCase{2, 4, {312, 236}}, // from stored row 2, pixel 4
                                           PaddingCase{0xFFFF, 0xFFFF, {320, 240}}, // above 1000
                                           PaddingCase{1001, 3, {314, 240}},
                                           // Under 1000 but more than half the picture: a negative
                                           // size that the reader treats as no padding.
                                           PaddingCase{121, 161, {320, 240}},
                                           PaddingCase{1000, 7, {306, 240}}));

TEST(ReadImage, PicturesOutsideTheirStoreAreNotRead) {
    PhotoFixture f;
    PhotoImage& a = f.image(1);
    f.thumb(a, 2);
    f.thumb(a, 9);
    f.write();
    // The mode-9 store loses its last byte; the mode-2 record points past its store's end.
    const QString store9 = f.root + QLatin1Char('/') + photosPath(storeName(9));
    // 6271 is one byte short of the 6272-byte mode-9 picture. Offset 1 makes the 153600-byte
    // mode-2 picture end past its store.
    writeFile(store9, QByteArray(6271, '\0'));
    f.db.images[0].children[0].offset = 1;
    f.load();
    // Rewritten because load() writes the full stores again.
    writeFile(store9, QByteArray(6271, '\0'));

    Read r = readImage(f.ipod, 1, 2, false, marked());
    // Neither read falls back to another mode, and the bitmap keeps its marked size.
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.bitmap.size(), QSize(3, 3));
    r = readImage(f.ipod, 1, 9, false, marked());
    EXPECT_EQ(r.mode, 9);
    EXPECT_EQ(r.bitmap.size(), QSize(3, 3));

    // With a negative offset, even a store twice the picture's size is not read from.
    f.db.images[0].children[1].offset = -6272; // a negative offset
    f.load();
    writeFile(store9, QByteArray(2 * 6272, '\0'));
    EXPECT_EQ(readImage(f.ipod, 1, 9, false, marked()).bitmap.size(), QSize(3, 3));
}

// The touch copies sit under the data folder: pdbp.ant holds the database, pdaq.ant the mode-18
// store and pdap.ant the mode-16 store. F3009_1 moves the asked mode up by 17 (1→18, 2→19, 7→24),
// and F3004_1 moves it up by 15 (1→16).
TEST(TouchStores, DecodeTheirOwnModeAndOnlySizeTheBitmapForOthers) {
    PhotoFixture f;
    PhotoImage& a = f.image(64);
    f.thumb(a, 16, pixels16(6160, 112, rowColumn), 5, 0);
    f.thumb(a, 18, pixels16(38400, 320, rowColumn), 7, 0);
    f.thumb(a, 19);
    f.write();
    writeFile(f.data + QStringLiteral("pdbp.ant"), f.bytes());
    writeFile(f.data + QStringLiteral("pdaq.ant"), f.stores.files().value(photosPath(storeName(18))));
    writeFile(f.data + QStringLiteral("pdap.ant"), f.stores.files().value(photosPath(storeName(16))));
    f.ipod.read_photodatabasefortouch();

    int32_t mode = 1;
    QImage bitmap;
    f.ipod.ReadImageFrom_F3009_1(64, mode, bitmap);
    EXPECT_EQ(mode, 18);
    // The whole 160x120 picture is decoded in 5-5-5, so its last pixel is stored pixel (159, 119).
    ASSERT_EQ(bitmap.size(), QSize(160, 120)); // paddings are not used here
    EXPECT_EQ(pixelAt(bitmap, 159, 119), expand555(rowColumn(159, 119)));

    mode = 1;
    f.ipod.ReadImageFrom_F3004_1(64, mode, bitmap);
    EXPECT_EQ(mode, 16);
    ASSERT_EQ(bitmap.size(), QSize(55, 55));
    EXPECT_EQ(pixelAt(bitmap, 54, 54), expand555(rowColumn(54, 54)));

    // Mode 2 looks for a mode-19 picture: the bitmap takes its size and keeps its pixels.
    mode = 2;
    bitmap = marked(640, 480);
    f.ipod.ReadImageFrom_F3009_1(64, mode, bitmap);
    EXPECT_EQ(mode, 19);
    ASSERT_EQ(bitmap.size(), QSize(640, 480));
    EXPECT_EQ(pixelAt(bitmap, 639, 479), (Rgb{1, 2, 3}));

    // No such mode: nothing changes.
    mode = 7;
    bitmap = marked();
    f.ipod.ReadImageFrom_F3009_1(64, mode, bitmap);
    // Mode 24 has no picture, yet the raised mode is still returned.
    EXPECT_EQ(mode, 24);
    EXPECT_EQ(bitmap.size(), QSize(3, 3));
}

// A slot is 28828 bytes: 120 rows of 240 bytes, plus 28 zero bytes that pixels16 leaves after the
// last whole row. Only the top-left 115x115 is decoded. The slot number sits in each pixel's top 4
// bits, to prove that the right slot was read.
TEST(CameraRollStore, DecodesSlotsAndRaisesForMissingOnes) {
    PhotoFixture f;
    TiPod& ipod = f.ipod;
    QImage bitmap;
    EXPECT_THROW(ipod.ReadImageFrom_120x120(0, bitmap), TiPodError); // no store

    QByteArray store;
    for (int slot = 0; slot < 3; ++slot)
        store +=
            pixels16(28828, 240, [slot](int x, int y) { return uint16_t(slot << 12 | rowColumn(x, y)); });
    writeFile(f.data + QStringLiteral("pdst.ant"), store);
    ipod.ReadImageFrom_120x120(2, bitmap);
    ASSERT_EQ(bitmap.size(), QSize(115, 115));
    EXPECT_EQ(pixelAt(bitmap, 0, 0), expand555(uint16_t(2 << 12)));
    EXPECT_EQ(pixelAt(bitmap, 114, 114), expand555(uint16_t(2 << 12 | rowColumn(114, 114))));

    // Slot 3 is past the three slots, -1 is negative, and a store one byte short leaves slot 2
    // incomplete: each throws.
    EXPECT_THROW(ipod.ReadImageFrom_120x120(3, bitmap), TiPodError);
    EXPECT_THROW(ipod.ReadImageFrom_120x120(-1, bitmap), TiPodError);
    writeFile(f.data + QStringLiteral("pdst.ant"), store.left(3 * 28828 - 1));
    EXPECT_THROW(ipod.ReadImageFrom_120x120(2, bitmap), TiPodError);
}

} // namespace
