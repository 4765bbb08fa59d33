#include "MacImageFixture.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace korvid::test;

namespace {

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;

    // The "report:" lines, which stand for the messages to the music window.
    QStringList reports() const {
        QStringList r;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("report: ")))
                r << line.mid(8);
        return r;
    }
};

ProgramRun extractor(const QStringList& args) {
    QProcess p;
    p.start(binDir() + QStringLiteral("/AppleMobileBackup"), args);
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString copyDataLine(int code, const QString& text) {
    return QStringLiteral("send WM_COPYDATA code %1 text \"%2\" (%3 bytes) to TFormMain \"korvidtunedrain\"")
        .arg(code)
        .arg(text)
        .arg(2 * text.size() + 2);
}

class ExtractorProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { image_ = new QString(writeMacImage(sample())); }
    static void TearDownTestSuite() { delete image_; }
    static MacSample sample() { return MacSample{}; }

    static QString* image_;
};
QString* ExtractorProgram::image_ = nullptr;

TEST_F(ExtractorProgram, ASongExtractionWritesTheFileUnderItsOwnNameWhateverTheCaseOfThePattern) {
    const auto expected = sample().expectedFiles();
    // A song whose name on the disk is in another case than in the database.
    QString path;
    for (const auto& [p, f] : expected)
        if (p.contains(QLatin1String("/Music/")) &&
            p.section(QLatin1Char('/'), -1) != p.section(QLatin1Char('/'), -1).toUpper())
            path = p;
    ASSERT_FALSE(path.isEmpty());
    const QString pattern =
        QStringLiteral("*\\") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toUpper();
    const QString target = freshDir(QStringLiteral("target")) + QStringLiteral("/My Music/");
    // The folder still carries its quotation marks, as when a shell passed them on.
    const ProgramRun r = extractor({QStringLiteral("e"), *image_, QStringLiteral("-r"), QStringLiteral("-y"),
                                    QStringLiteral("-bd"), QStringLiteral("-o\"%1\"").arg(target), pattern});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const QString written = target + path.section(QLatin1Char('/'), -1);
    EXPECT_EQ(readAll(written), expected.at(path).bytes);
    EXPECT_EQ(QFileInfo(written).lastModified().toSecsSinceEpoch(), 1709294400) << "the file keeps its date";
    EXPECT_TRUE(r.out.contains(path)) << "a person sees what was extracted";
}

TEST_F(ExtractorProgram, NeverChangesTheDrive) {
    const QString copy = freshDir(QStringLiteral("ro")) + QStringLiteral("/ro.img");
    ASSERT_TRUE(QFile::copy(*image_, copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray before = QCryptographicHash::hash(readAll(copy), QCryptographicHash::Sha256);
    const QDateTime modified = QFileInfo(copy).lastModified();

    EXPECT_EQ(extractor({QStringLiteral("l"), copy}).code, 0);
    EXPECT_EQ(extractor({QStringLiteral("e"), copy, QStringLiteral("-y"), QStringLiteral("-o") + freshDir(),
                         QStringLiteral("*")})
                  .code,
              0);
    EXPECT_EQ(QCryptographicHash::hash(readAll(copy), QCryptographicHash::Sha256), before);
    EXPECT_EQ(QFileInfo(copy).lastModified(), modified);
}

TEST_F(ExtractorProgram, KeepsExistingFilesUnlessToldToReplaceThem) {
    const QString out = freshDir(QStringLiteral("keep"));
    writeAll(out + QStringLiteral("/iTunesDB"), "mine");
    const ProgramRun kept =
        extractor({QStringLiteral("e"), *image_, QStringLiteral("-o") + out, QStringLiteral("*iTunesDB")});
    EXPECT_EQ(kept.code, 1);
    EXPECT_TRUE(kept.err.contains(QLatin1String("-y"))) << qPrintable(kept.err);
    EXPECT_EQ(readAll(out + QStringLiteral("/iTunesDB")), QByteArray("mine"));
    EXPECT_EQ(kept.reports().back(), copyDataLine(102, QStringLiteral("-1")));

    const ProgramRun replaced = extractor({QStringLiteral("e"), *image_, QStringLiteral("-y"),
                                           QStringLiteral("-o") + out, QStringLiteral("*iTunesDB")});
    EXPECT_EQ(replaced.code, 0);
    EXPECT_EQ(readAll(out + QStringLiteral("/iTunesDB")),
              sample().expectedFiles().at(QStringLiteral("iPod_Control/iTunes/iTunesDB")).bytes);
}

TEST_F(ExtractorProgram, ListsForAPersonAndAnswersBadCommandLinesWithUsage) {
    const ProgramRun list = extractor({QStringLiteral("l"), *image_});
    ASSERT_EQ(list.code, 0);
    static const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  file +(\d+)  iPod_Control/iTunes/iTunesDB$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(list.out);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(list.out);
    EXPECT_EQ(m.captured(1).toLongLong(),
              sample().expectedFiles().at(QStringLiteral("iPod_Control/iTunes/iTunesDB")).size);
    EXPECT_TRUE(list.out.contains(QLatin1String("Apple partition map"))) << qPrintable(list.out);

    const ProgramRun usage = extractor({QStringLiteral("e"), *image_, QStringLiteral("-q")});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.contains(QLatin1String("Usage:")));
    EXPECT_EQ(usage.reports(), QStringList{copyDataLine(102, QStringLiteral("-1"))})
        << "the music window waits for the completion even then";
    EXPECT_EQ(extractor({QStringLiteral("--help")}).code, 0);
    EXPECT_EQ(extractor({}).code, 2);
}

} // namespace
