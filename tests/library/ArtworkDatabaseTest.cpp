// The album art database: read through the Photo Database's walks, joined to the tracks as the
// player joins them, its largest picture decoded by the player's cover formats.

#include "ArtworkDatabase.h"
#include "ArtworkSample.h"
#include "MusicFixture.h"
#include "PhotoFixture.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace korvid;

namespace {

struct ArtPlayer {
    test::MusicFixture music;
    sampleplayer::MusicSample sample;
    sampleplayer::SampleArt art;
    ArtworkDatabase db;

    explicit ArtPlayer(const QString& model, int songs = 40) {
        sampleplayer::MusicSampleOptions o;
        o.songs = songs;
        o.playlists = 0;
        sample = sampleplayer::makeMusicSample(o);
        art = sampleplayer::addSampleArt(sample, model);
        music.write(sample);
        music.load();
        db = ArtworkDatabase::parse(art.files.value(QStringLiteral("iPod_Control/Artwork/ArtworkDB")));
    }
    QByteArray pictureBytes(const ArtworkPicture& p) const {
        const QByteArray store = art.files.value(QStringLiteral("iPod_Control/Artwork") +
                                                 QString(p.name).replace(QLatin1Char(':'), QLatin1Char('/')));
        return store.mid(p.offset, p.size);
    }
};

// The stored picture went through 5-6-5: the decode gives each channel's top bits exactly.
void expectSameAs565(const QImage& decoded, const QImage& stored) {
    ASSERT_EQ(decoded.size(), stored.size());
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb want = stored.pixel(x, y);
            const Rgb got = test::pixelAt(decoded, x, y);
            ASSERT_EQ(got, (Rgb{uint8_t(qRed(want) & 0xF8), uint8_t(qGreen(want) & 0xFC),
                                uint8_t(qBlue(want) & 0xF8)}))
                << "at " << x << "," << y;
        }
}

class ArtworkModels : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ArtworkModels, EachTrackFindsItsArtAndItsLargestPictureDecodes) {
    const auto [model, largestSide] = GetParam();
    ArtPlayer p(QString::fromLatin1(model));
    const PlayerFamily family = playerFamilyOfModel(QString::fromLatin1(model));
    ASSERT_EQ(p.music.ipod.Songs.size(), p.sample.tracks.size());
    int withArt = 0;
    for (int i = 0; i < p.sample.tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const ArtworkImage* image = p.db.imageOf(p.music.ipod.Songs[i]);
        const QImage& expected = p.art.trackArt[i];
        ASSERT_EQ(image != nullptr, !expected.isNull());
        if (!image)
            continue;
        ++withArt;
        const ArtworkPicture* largest = largestArtworkPicture(*image, family);
        ASSERT_NE(largest, nullptr);
        EXPECT_EQ(chooseArtworkDecode(*largest, family).format->width, largestSide);
        QImage bitmap;
        ASSERT_TRUE(decodeArtworkPicture(*largest, p.pictureBytes(*largest), family, bitmap));
        expectSameAs565(bitmap, expected);
    }
    EXPECT_GT(withArt, 10);
}

INSTANTIATE_TEST_SUITE_P(Players, ArtworkModels,
                         ::testing::Values(std::pair{"MA450", 200}, std::pair{"MB029", 320}));

TEST(ArtworkDatabase, ALinkToAnImageThatIsNotThereIsNoArtEvenWhenTheDbidWouldFindOne) {
    ArtPlayer p(QStringLiteral("MA450"));
    TSong song;
    song.dbid = p.db.images().first().songDbid;
    EXPECT_EQ(p.db.imageOf(song), &p.db.images().first());
    song.artworkid = 0xDEAD;
    EXPECT_EQ(p.db.imageOf(song), nullptr);
    song.artworkid = p.db.images().last().id;
    EXPECT_EQ(p.db.imageOf(song), &p.db.images().last());
    // A track without a dbid is no track any image names.
    EXPECT_EQ(p.db.imageOf(TSong{}), nullptr);
}

TEST(ArtworkDatabase, DecodeChoice) {
    const auto pic = [](int32_t number, int32_t size) {
        ArtworkPicture p;
        p.formatNumber = number;
        p.size = size;
        return p;
    };
    struct Case {
        const char* name;
        ArtworkPicture picture;
        PlayerFamily family;
        int format; // the store decoding it, 0: the size table or nothing
        int mode;   // the size table's mode, 0: none
    };
    const Case cases[] = {
        {"classic 320 x 320", pic(1060, 204800), PlayerFamily::Classic, 1060, 0},
        {"the same on a player that does not say", pic(1060, 204800), PlayerFamily::Unknown, 1060, 0},
        {"a store of another family's", pic(1060, 204800), PlayerFamily::Video, 0, 0},
        {"video 200 x 200", pic(1029, 80000), PlayerFamily::Video, 1029, 0},
        {"a store whose record holds other bytes", pic(1029, 20000), PlayerFamily::Video, 0, 8},
        {"an unknown store of a size the table knows", pic(4711, 39200), PlayerFamily::Unknown, 0, 6},
        {"the phone's padded 56 x 56", pic(3006, 8192), PlayerFamily::Touch, 3006, 0},
        {"nothing known", pic(4711, 12345), PlayerFamily::Classic, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThumbnailDecodeChoice choice = chooseArtworkDecode(c.picture, c.family);
        EXPECT_EQ(choice.format ? choice.format->number : 0, c.format);
        EXPECT_EQ(choice.geometry ? choice.geometry->mode : 0, c.mode);
    }
}

// The database is outside input: a cut or damaged one keeps the images before the damage, and an
// image whose own children are damaged keeps the walk going behind it.
TEST(ArtworkDatabase, DamageEndsWhereItLies) {
    ArtPlayer p(QStringLiteral("MB029"), 20);
    const QByteArray whole = p.art.files.value(QStringLiteral("iPod_Control/Artwork/ArtworkDB"));
    const int images = int(p.db.images().size());
    ASSERT_GE(images, 4);
    int last = 0;
    for (qsizetype cut = 0; cut <= whole.size(); cut += 61) {
        const ArtworkDatabase db = ArtworkDatabase::parse(whole.left(cut));
        EXPECT_LE(db.images().size(), images);
        EXPECT_GE(int(db.images().size()), last - 1); // a longer cut never loses a whole image
        last = int(db.images().size());
    }
    EXPECT_EQ(ArtworkDatabase::parse(whole).images().size(), images);

    // The second image's first child claims to run past its image: that image has no pictures,
    // the others keep theirs.
    QByteArray bent = whole;
    qsizetype second = bent.indexOf("mhii");
    second = bent.indexOf("mhii", second + 4);
    const qsizetype child = bent.indexOf("mhod", second);
    qToLittleEndian<uint32_t>(0x7FFFFF00, bent.data() + child + 8);
    const ArtworkDatabase db = ArtworkDatabase::parse(bent);
    ASSERT_EQ(db.images().size(), images);
    EXPECT_TRUE(db.images()[1].pictures.isEmpty());
    EXPECT_EQ(db.images()[2].pictures.size(), 4);

    // A count of two thousand million images in a file of a few kilobytes: no more entries than
    // the bytes can hold, each at least an image's fields.
    QByteArray counted = whole;
    qToLittleEndian<uint32_t>(0x7FFFFFFF, counted.data() + counted.indexOf("mhli") + 8);
    EXPECT_LE(ArtworkDatabase::parse(counted).images().size(), whole.size() / 20);
}

} // namespace
