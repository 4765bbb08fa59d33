#include "PhotoWriters.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using korvid::test::freshDir;
using photo::ImageFileFormat;

namespace {

QImage bgrImage(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_BGR888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<uchar>(random.bounded(256));
    }
    return image;
}

// Smooth content, as photos have: JPEG's error stays small on it.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y,
                                QColor(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                                       (x + y) * 127 / std::max(1, width + height - 2)));
    return image;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The frame header of the first frame: SOF0 (baseline) or another SOFn, with its components.
struct JpegFrame {
    int marker = 0;
    int components = 0;
    QByteArray sampling; // one byte per component: horizontal << 4 | vertical
};

JpegFrame firstFrame(const QByteArray& jpeg) {
    JpegFrame frame;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frame.marker = marker;
            frame.components = uchar(jpeg[at + 9]);
            for (int c = 0; c < frame.components; ++c)
                frame.sampling += jpeg[at + 10 + c * 3 + 1];
            return frame;
        }
        at += 2 + length;
    }
    return frame;
}

TEST(PhotoJpeg, DecodesBackAsABaselineColourPicture) {
    const QString dir = freshDir();
    for (const QSize size : {QSize(1, 1), QSize(17, 9), QSize(320, 240), QSize(75, 101)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage picture = gradient(size.width(), size.height());
        const QString target = dir + QStringLiteral("/42.jpg");
        QString error;
        ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Jpeg, target, &error))
            << error.toStdString();
        EXPECT_TRUE(error.isEmpty());

        const QByteArray bytes = readAll(target);
        const JpegFrame frame = firstFrame(bytes);
        EXPECT_EQ(frame.marker, 0xC0) << "not a baseline frame";
        ASSERT_EQ(frame.components, 3);
        EXPECT_EQ(frame.sampling, QByteArray("\x22\x11\x11", 3)) << "not 4:2:0";

        QImage decoded(target, "JPEG");
        ASSERT_FALSE(decoded.isNull());
        ASSERT_EQ(decoded.size(), picture.size());
        decoded = decoded.convertToFormat(QImage::Format_BGR888);
        qint64 total = 0;
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() * 3; ++x) {
                const int d = std::abs(int(picture.constScanLine(y)[x]) - int(decoded.constScanLine(y)[x]));
                total += d;
                worst = std::max(worst, d);
            }
        EXPECT_LE(double(total) / (picture.width() * picture.height() * 3), 3.0);
        EXPECT_LE(worst, 40);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("42.jpg")});
    }
}

TEST(PhotoJpeg, QualitySetsTheTradeOff) {
    const QString dir = freshDir();
    const QImage picture = bgrImage(64, 64, 7);
    ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Jpeg, dir + "/low.jpg", nullptr, 10));
    ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Jpeg, dir + "/high.jpg", nullptr, 100));
    EXPECT_LT(QFileInfo(dir + "/low.jpg").size() * 2, QFileInfo(dir + "/high.jpg").size());
}

TEST(PhotoBmp, QImageReadsBackTheExactPixels) {
    const QString dir = freshDir();
    for (const QSize size :
         {QSize(1, 1), QSize(2, 3), QSize(3, 2), QSize(5, 7), QSize(64, 3), QSize(101, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage picture =
            bgrImage(size.width(), size.height(), quint32(size.width() * 1000 + size.height()));
        const QString target = dir + QStringLiteral("/7.bmp");
        QString error;
        ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Bmp, target, &error))
            << error.toStdString();

        const QByteArray bytes = readAll(target);
        const int rowBytes = (size.width() * 3 + 3) / 4 * 4;
        ASSERT_EQ(bytes.size(), 54 + rowBytes * size.height());
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), 24);
        EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 22), size.height()) << "not bottom-up";
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 30), 0u) << "compressed";

        const QImage decoded = QImage(target, "BMP").convertToFormat(QImage::Format_BGR888);
        EXPECT_EQ(decoded, picture);
    }
}

TEST(PhotoBmp, OtherPixelFormatsAreWrittenAsTheirColours) {
    const QString dir = freshDir();
    QImage picture(9, 4, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    picture.setPixelColor(8, 3, QColor(250, 1, 128));
    ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Bmp, dir + "/x.bmp", nullptr));
    EXPECT_EQ(QImage(dir + "/x.bmp").convertToFormat(QImage::Format_RGB888),
              picture.convertToFormat(QImage::Format_RGB888));
}

TEST(PhotoWriters, ReplaceAnEarlierExportAndLeaveNothingElse) {
    const QString dir = freshDir();
    const QString target = dir + QStringLiteral("/9.bmp");
    writeBytes(target, "an earlier export");
    const QImage picture = bgrImage(5, 5, 1);
    ASSERT_TRUE(photo::writeImageFile(picture, ImageFileFormat::Bmp, target, nullptr));
    EXPECT_EQ(QImage(target).convertToFormat(QImage::Format_BGR888), picture);

    const QString source = dir + QStringLiteral("/source.bin");
    QByteArray original(3 * (1 << 20) + 12345, '\0');
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(original.data()), original.size() / 4);
    writeBytes(source, original);
    const QString copy = dir + QStringLiteral("/IMG_0001.JPG");
    writeBytes(copy, "an earlier copy");
    QString error;
    ASSERT_TRUE(photo::copyFileReplacing(source, copy, &error)) << error.toStdString();
    EXPECT_EQ(readAll(copy), original);
    ASSERT_TRUE(photo::copyFileReplacing(dir + "/9.bmp", dir + "/empty-next", &error)) << error.toStdString();
    writeBytes(source, QByteArray());
    ASSERT_TRUE(photo::copyFileReplacing(source, copy, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(copy).size(), 0);
    EXPECT_EQ(entries(dir), (QStringList{"9.bmp", "IMG_0001.JPG", "empty-next", "source.bin"}));
}

// The keeping writers never replace: a taken name, a dangling link under it included, gives the
// next free name, which the caller learns.
TEST(PhotoWriters, KeepingWritersTakeTheNextFreeName) {
    const QString dir = freshDir();
    writeBytes(dir + "/src", "full resolution");
    writeBytes(dir + "/IMG_0001.JPG", "the user's own");
    ASSERT_TRUE(QFile::link(dir + "/nowhere", dir + "/7.jpg"));
    QString error;
    QString copy = dir + "/IMG_0001.JPG";
    ASSERT_TRUE(photo::copyFileKeeping(dir + "/src", copy, &error)) << error.toStdString();
    EXPECT_EQ(copy, dir + "/IMG_0001(1).JPG");
    EXPECT_EQ(readAll(copy), "full resolution");
    QString picture = dir + "/7.jpg";
    ASSERT_TRUE(photo::writeImageFileKeeping(bgrImage(4, 4, 2), ImageFileFormat::Jpeg, picture, &error))
        << error.toStdString();
    EXPECT_EQ(picture, dir + "/7(1).jpg");
    QString fresh = dir + "/8.bmp";
    ASSERT_TRUE(photo::writeImageFileKeeping(bgrImage(4, 4, 2), ImageFileFormat::Bmp, fresh, &error));
    EXPECT_EQ(fresh, dir + "/8.bmp");
    EXPECT_EQ(readAll(dir + "/IMG_0001.JPG"), "the user's own");
    EXPECT_EQ(entries(dir),
              (QStringList{"7(1).jpg", "7.jpg", "8.bmp", "IMG_0001(1).JPG", "IMG_0001.JPG", "src"}));
}

TEST(PhotoWriters, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    const QString dir = freshDir();
    const QString outside = freshDir() + QStringLiteral("/victim");
    writeBytes(outside, "keep me");
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/.5.jpg.part")));
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/.6.part")));
    writeBytes(dir + "/src", "full resolution");
    QString error;
    ASSERT_TRUE(photo::writeImageFile(bgrImage(4, 4, 2), ImageFileFormat::Jpeg, dir + "/5.jpg", &error))
        << error.toStdString();
    ASSERT_TRUE(photo::copyFileReplacing(dir + "/src", dir + "/6", &error)) << error.toStdString();
    EXPECT_EQ(readAll(outside), "keep me");
    EXPECT_EQ(readAll(dir + "/6"), "full resolution");
    EXPECT_EQ(entries(dir), (QStringList{".5.jpg.part", ".6.part", "5.jpg", "6", "src"}));
}

// A tmpfs of the given size, mounted for the test's life; only root can have one.
class SmallDisk {
public:
    explicit SmallDisk(const QString& options) : path_(freshDir(QStringLiteral("disk"))) {
        if (::geteuid() != 0) {
            why_ = "not running as root";
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0,
                    options.toLatin1().constData()) != 0) {
            why_ = "cannot mount a tmpfs here: " + qt_error_string(errno).toStdString();
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    bool remountReadOnly() {
        return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    std::string why_;
    bool mounted_ = false;
};

struct FailureCase {
    const char* name;
    // Prepares the folder (an earlier export named "old.jpg" is already in it) and gives the target.
    std::function<QString(const QString& dir)> setUp;
    bool needsRoot = false;
};

// Every failure leaves the folder as it was: the earlier export whole, no temporary file.
void expectCleanFailure(const QString& dir, const QString& target, const QByteArray& big) {
    const QStringList before = entries(dir);
    const QByteArray old = readAll(dir + "/old.jpg");
    QString error;
    EXPECT_FALSE(photo::writeImageFile(bgrImage(600, 600, 3), ImageFileFormat::Bmp, target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(photo::writeImageFile(bgrImage(600, 600, 3), ImageFileFormat::Jpeg, target, &error, 100));
    EXPECT_FALSE(error.isEmpty());
    const QString source = freshDir() + QStringLiteral("/full.jpg");
    writeBytes(source, big);
    error.clear();
    EXPECT_FALSE(photo::copyFileReplacing(source, target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entries(dir), before);
    EXPECT_EQ(readAll(dir + "/old.jpg"), old);
}

TEST(PhotoWriters, FailuresLeaveNoPartialFileAndTheEarlierExportWhole) {
    QByteArray big(2 << 20, 'x');
    const FailureCase cases[] = {
        {"target folder missing",
         [](const QString& dir) {
             return dir + "/missing/old.jpg";
         }},
        {"target is a folder",
         [](const QString& dir) {
             QDir(dir).mkpath("taken.jpg");
             writeBytes(dir + "/taken.jpg/inside", "x");
             return dir + "/taken.jpg";
         }},
        {"no file name",
         [](const QString& dir) {
             return dir + "/";
         }},
        {"name \"..\"",
         [](const QString& dir) {
             return dir + "/..";
         }},
        {"folder not writable",
         [](const QString& dir) {
             ::chmod(QFile::encodeName(dir).constData(), 0555);
             return dir + "/old.jpg";
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = freshDir();
        writeBytes(dir + "/old.jpg", "an earlier export");
        const QString target = c.setUp(dir);
        if (QByteArray(c.name) == "folder not writable" && ::geteuid() == 0) {
            // Root writes anyway; the read-only mount below covers it.
            ::chmod(QFile::encodeName(dir).constData(), 0755);
            continue;
        }
        expectCleanFailure(dir, target, big);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    }
}

TEST(PhotoWriters, AFullDiskLeavesNoPartialFile) {
    SmallDisk disk(QStringLiteral("size=128k"));
    if (!disk.mounted())
        GTEST_SKIP() << "full disk not tested: " << disk.why();
    writeBytes(disk.path() + "/old.jpg", "an earlier export");
    expectCleanFailure(disk.path(), disk.path() + "/old.jpg", QByteArray(2 << 20, 'x'));
    expectCleanFailure(disk.path(), disk.path() + "/new.bmp", QByteArray(2 << 20, 'x'));
}

TEST(PhotoWriters, AReadOnlyFolderLeavesTheEarlierExportWhole) {
    SmallDisk disk(QStringLiteral("size=1m"));
    if (!disk.mounted())
        GTEST_SKIP() << "read-only folder not tested: " << disk.why();
    writeBytes(disk.path() + "/old.jpg", "an earlier export");
    ASSERT_TRUE(disk.remountReadOnly());
    expectCleanFailure(disk.path(), disk.path() + "/old.jpg", "small");
}

TEST(PhotoCopy, RefusesWhatIsNotARegularFileOnThePlayer) {
    const QString player = freshDir();
    writeBytes(player + "/real.jpg", "secret");
    ASSERT_TRUE(QFile::link(player + "/real.jpg", player + "/link.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(player + "/fifo.jpg").constData(), 0644), 0);
    QDir(player).mkdir("folder.jpg");
    const QString out = freshDir();
    writeBytes(out + "/old.jpg", "an earlier export");
    for (const char* name : {"link.jpg", "fifo.jpg", "folder.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(photo::copyFileReplacing(player + "/" + name, out + "/old.jpg", &error));
        EXPECT_TRUE(error.contains(player + "/" + name)) << error.toStdString();
        EXPECT_EQ(entries(out), QStringList{"old.jpg"});
        EXPECT_EQ(readAll(out + "/old.jpg"), "an earlier export");
    }
}

TEST(PhotoCopy, CopiesAcrossFileSystems) {
    SmallDisk disk(QStringLiteral("size=8m"));
    if (!disk.mounted())
        GTEST_SKIP() << "copy between file systems not tested: " << disk.why();
    QByteArray original(5 * (1 << 20) + 7, '\0');
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(original.data()), original.size() / 4);
    writeBytes(disk.path() + "/F1.jpg", original);
    const QString out = freshDir();
    QString error;
    ASSERT_TRUE(photo::copyFileReplacing(disk.path() + "/F1.jpg", out + "/F1.jpg", &error))
        << error.toStdString();
    EXPECT_EQ(readAll(out + "/F1.jpg"), original);
}

TEST(PhotoNames, PlainFileNameTable) {
    const QString longStem = QString(300, QChar(0xE9)); // two UTF-8 bytes each
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"F12_1234.jpg", "F12_1234.jpg"},
        {"../../etc/passwd", "....etcpasswd"},
        {"/", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"./.", ""},
        {"/./", ""},
        {QString::fromUtf8("a\0b", 3), "ab"},
        {"tab\there\nnew\x7f" + QString(QChar(0x85)), "tabherenew"},
        {"\x01\x02", ""},
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00), "x"},
        {QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg"),
         QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg")},
        {"back\\slash:colon", "back\\slash:colon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photo::plainFileName(c.in), c.out) << c.in.toStdString();

    // Long names: cut to 255 bytes on a character boundary, the extension kept.
    const QString cut = photo::plainFileName(longStem + ".jpg");
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_GE(cut.toUtf8().size(), 254);
    EXPECT_TRUE(cut.endsWith(".jpg"));
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x93\xB7");
    const QString cutPairs = photo::plainFileName(emoji);
    EXPECT_EQ(cutPairs.toUtf8().size(), 252); // 63 whole four-byte characters
    EXPECT_FALSE(cutPairs.back().isHighSurrogate());
    const QString longExtension = photo::plainFileName("a." + QString(300, 'x'));
    EXPECT_EQ(longExtension.toUtf8().size(), 255);
    EXPECT_TRUE(longExtension.startsWith("a.xxx"));
    // A cut name still works as a target.
    const QString dir = freshDir();
    QString error;
    EXPECT_TRUE(photo::writeImageFile(bgrImage(2, 2, 4), ImageFileFormat::Bmp, dir + "/" + cut, &error))
        << error.toStdString();
}

} // namespace
