// Every player model libgpod writes photo libraries for: libgpod writes a library from the same
// JPEGs, and every stored thumbnail decoded by the suite matches libgpod's own decode of it,
// pixel by pixel (5-6-5 exactly, YCbCr within 1 per channel).

#include "GpodPhotoLibrary.h"
#include "iPodcomponent.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <cstring>
#include <set>

using namespace korvid;
using namespace korvid::peer;

namespace {

struct Model {
    const char* name;
    const char* model; // SysInfo's ModelNumStr
    PlayerFamily family;
    std::set<int32_t> stores; // the numbers libgpod writes for it
};

// Per channel: ours is blue, green, red in memory, libgpod's red, green, blue.
int channelDifference(const uchar* ours, const uchar* theirs) {
    return std::max(
        {std::abs(ours[2] - theirs[0]), std::abs(ours[1] - theirs[1]), std::abs(ours[0] - theirs[2])});
}

struct Comparison {
    qint64 pixels = 0;
    int worst = 0;
    QString where;
};

// Compares from the top-left corner over what both show. libgpod gives an odd pixel of a UYVY
// pair the red of the even one (it takes luma from the wrong sample); that channel is compared
// against our even pixel's red.
Comparison compare(const QImage& ours, const QImage& theirs, bool uyvy) {
    Comparison c;
    const int w = std::min(ours.width(), theirs.width()), h = std::min(ours.height(), theirs.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar mine[3];
            std::memcpy(mine, ours.constScanLine(y) + 3 * x, 3);
            if (uyvy && x % 2 == 1)
                mine[2] = ours.constScanLine(y)[3 * (x - 1) + 2];
            const int d = channelDifference(mine, theirs.constScanLine(y) + 3 * x);
            if (d > c.worst) {
                c.worst = d;
                c.where = QStringLiteral("%1,%2").arg(x).arg(y);
            }
            ++c.pixels;
        }
    return c;
}

class GpodModel : public ::testing::TestWithParam<Model> {};

TEST_P(GpodModel, EveryStoredThumbnailDecodesAsLibgpodDecodesIt) {
    const Model& m = GetParam();
    const QString mount = test::freshDir(QStringLiteral("gpod-model"));
    const QString failure = writeGpodPhotoLibrary(
        mount, m.model, writeSampleJpegs(test::freshDir(QStringLiteral("jpegs")), 4, 11), {});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const GpodLibrary gpod = readGpodPhotoLibrary(mount, true);
    ASSERT_EQ(gpod.photos.size(), 3);

    TiPod ipod;
    ipod.setDrive(mount);
    ipod.read_photodatabase();
    EXPECT_EQ(ipod.photoPlayerFamily(), m.family);
    std::set<int32_t> stores;
    for (const GpodPhoto& photo : gpod.photos) {
        const auto id = int32_t(photo.id);
        const QVector<TiPod::PhotoThumbnail> thumbnails = ipod.photoThumbnails(id);
        ASSERT_EQ(thumbnails.size(), photo.thumbnails.size()) << m.name;
        for (int i = 0; i < thumbnails.size(); ++i) {
            const TiPod::PhotoThumbnail& t = thumbnails[i];
            const std::string what =
                std::string(m.name) + " photo " + std::to_string(id) + " F" + std::to_string(t.formatNumber);
            stores.insert(t.formatNumber);
            // Every store of these players is in the table, whether or not it changes the decode.
            const ThumbnailFormat* known = findThumbnailFormat(t.formatNumber, m.family);
            ASSERT_NE(known, nullptr) << what;
            QImage ours;
            ASSERT_TRUE(ipod.decodePhotoThumbnail(id, i, ours)) << what;
            // libgpod shows the stored frame as it lies; the suite turns it upright.
            if (known->rotation != 0)
                ours = ours.transformed(QTransform().rotate(-known->rotation));
            const QImage& theirs = photo.thumbnails[i];
            const bool ycbcr =
                known->pixels == StorePixels::UyvyInterlaced || known->pixels == StorePixels::Planar420;
            const Comparison c = compare(ours, theirs, known->pixels == StorePixels::UyvyInterlaced);
            // Both cut the record's paddings from the same corner; where a bar is odd the suite
            // shows one row or column more.
            EXPECT_GE(ours.width(), theirs.width()) << what;
            EXPECT_LE(ours.width(), theirs.width() + 1) << what;
            EXPECT_GE(ours.height(), theirs.height()) << what;
            EXPECT_LE(ours.height(), theirs.height() + 1) << what;
            EXPECT_EQ(c.pixels, qint64(theirs.width()) * theirs.height()) << what;
            EXPECT_LE(c.worst, ycbcr ? 1 : 0) << what << " worst at " << c.where.toStdString();
        }
    }
    EXPECT_EQ(stores, m.stores) << m.name;
}

INSTANTIATE_TEST_SUITE_P(
    Players, GpodModel,
    ::testing::Values(Model{"Photo", "M9829", PlayerFamily::Photo, {1009, 1013, 1015, 1019}},
                      Model{"Nano1", "MA099", PlayerFamily::Nano1, {1023, 1032}},
                      Model{"Nano2", "MA477", PlayerFamily::Nano2, {1023, 1032}},
                      Model{"Nano3", "MA978", PlayerFamily::Nano3, {1024, 1066, 1067}},
                      Model{"Nano4", "MB598", PlayerFamily::Nano4, {1024, 1066, 1079, 1083}},
                      Model{"Nano5", "MC031", PlayerFamily::Nano5, {1066, 1079, 1087}},
                      Model{"Video", "MA450", PlayerFamily::Video, {1015, 1019, 1024, 1036}},
                      Model{"Classic", "MB029", PlayerFamily::Classic, {1024, 1066, 1067}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
