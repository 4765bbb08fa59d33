// ipod-export as scripts run it: sample, Mac-image and libgpod-written players, interruption,
// dry runs and usage.

#include "ExportFixture.h"
#include "ExportRun.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace korvid;
using exporttest::readAll;
using exporttest::runExport;
using exporttest::treeDigest;

namespace {

QMap<QString, QString> withoutRecord(QMap<QString, QString> tree) {
    tree.remove(QString::fromLatin1(exporting::kJournalName));
    return tree;
}

QString playerFile(const QString& player, const QString& colonPath) {
    // Sample players write some names in another case than the database: look without case.
    QString dir = player;
    for (const QString& part : colonPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto it = std::find_if(names.begin(), names.end(), [&](const QString& n) {
            return n.compare(part, Qt::CaseInsensitive) == 0;
        });
        if (it == names.end())
            return {};
        dir += QLatin1Char('/') + *it;
    }
    return dir;
}

// Every copied song is byte for byte the player's file; every playlist entry names a file.
void checkExport(const QString& player, const QString& dest, const QList<QJsonObject>& lines, int songs,
                 int playlists) {
    int songLines = 0, playlistLines = 0;
    for (const QJsonObject& line : lines) {
        ASSERT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("copied"))
            << QJsonDocument(line).toJson().toStdString();
        const QString target = dest + QLatin1Char('/') + line.value(QStringLiteral("target")).toString();
        const QString source = line.value(QStringLiteral("source")).toString();
        if (!source.isEmpty()) {
            ++songLines;
            EXPECT_EQ(readAll(target), readAll(playerFile(player, source))) << target.toStdString();
            continue;
        }
        ++playlistLines;
        const QList<QByteArray> rows = readAll(target).split('\n');
        ASSERT_EQ(rows.value(0), QByteArray("#EXTM3U"));
        int entries = 0;
        for (const QByteArray& row : rows) {
            if (row.isEmpty() || row.startsWith('#'))
                continue;
            ++entries;
            const QString resolved = QFileInfo(target).dir().filePath(QString::fromUtf8(row));
            EXPECT_TRUE(QFileInfo(resolved).isFile()) << row.toStdString();
            EXPECT_TRUE(QDir::cleanPath(resolved).startsWith(dest + QLatin1Char('/')));
        }
        EXPECT_GT(entries, 0);
    }
    EXPECT_EQ(songLines, songs);
    EXPECT_EQ(playlistLines, playlists);
}

TEST(ExportTool, SamplePlayerAndItsMacImageExportTheSameTree) {
    const QString root = test::freshDir(QStringLiteral("tool"));
    const QString player = root + QStringLiteral("/player");
    const QString image = root + QStringLiteral("/player.img");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("40")});
    QByteArray err;
    ASSERT_EQ(test::runTool(
                  QStringLiteral("sample-player"),
                  {QStringLiteral("mac"), QStringLiteral("--out"), image, QStringLiteral("--tree"), player},
                  nullptr, &err),
              0)
        << err.toStdString();
    const auto playerBefore = treeDigest(player);
    const QByteArray imageBefore = readAll(image);

    QList<QJsonObject> fromDrive, fromImage;
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), QStringLiteral("--json"), player,
                         root + QStringLiteral("/a")},
                        &fromDrive, &err),
              0)
        << err.toStdString();
    checkExport(player, root + QStringLiteral("/a"), fromDrive, 40, 2);
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), QStringLiteral("--json"), image,
                         root + QStringLiteral("/b")},
                        &fromImage, &err),
              0)
        << err.toStdString();
    checkExport(player, root + QStringLiteral("/b"), fromImage, 40, 2);
    EXPECT_EQ(withoutRecord(treeDigest(root + QStringLiteral("/a"))),
              withoutRecord(treeDigest(root + QStringLiteral("/b"))));
    EXPECT_EQ(treeDigest(player), playerBefore);
    EXPECT_EQ(readAll(image), imageBefore);

    // Nothing to do the second time.
    QList<QJsonObject> again;
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), QStringLiteral("--json"), image,
                         root + QStringLiteral("/b")},
                        &again),
              0);
    ASSERT_EQ(again.size(), 42);
    for (const QJsonObject& line : again)
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));
}

TEST(ExportTool, LibgpodWrittenPlayer) {
    if (!QFileInfo::exists(test::binDir() + QStringLiteral("/gpod-music-peer")))
        GTEST_SKIP() << "gpod-music-peer is not built (libgpod missing)";
    const QString root = test::freshDir(QStringLiteral("gpod"));
    const QString player = root + QStringLiteral("/player");
    QByteArray out, err;
    ASSERT_EQ(test::runTool(QStringLiteral("gpod-music-peer"), {QStringLiteral("write"), player}, &out, &err),
              0)
        << err.toStdString();
    const QJsonArray tracks = QJsonDocument::fromJson(out).object().value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), 200);
    // libgpod wrote the database; the song files are any bytes of the track's size.
    for (const QJsonValue& t : tracks) {
        const QString location = t.toObject().value(QStringLiteral("location")).toString();
        const QString path = player + QString(location).replace(':', '/');
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(int(t.toObject().value(QStringLiteral("id")).toInt() % 97 + 500), 'a') +
                location.toUtf8());
    }
    const auto before = treeDigest(player);
    QList<QJsonObject> lines;
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), QStringLiteral("--json"), player,
                         root + QStringLiteral("/out")},
                        &lines, &err),
              0)
        << err.toStdString();
    checkExport(player, root + QStringLiteral("/out"), lines, 200, 2);
    EXPECT_EQ(treeDigest(player), before);
}

TEST(ExportTool, KilledMidFileResumesToTheSameTree) {
    const QString root = test::freshDir(QStringLiteral("killed"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::fillSongs(
        player, exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("5")}),
        12000000);
    const auto before = treeDigest(player);
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), player, root + QStringLiteral("/reference")}), 0);

    QProcess p;
    p.start(test::binDir() + QStringLiteral("/ipod-export"), {QStringLiteral("--playlists"), player, dest});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until a file is being written, well into it, and pull the plug.
    bool midFile = false;
    for (int i = 0; i < 6000 && !midFile && p.state() == QProcess::Running; ++i) {
        QDirIterator it(dest, {QStringLiteral(".ipod-export-*.part")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            midFile = midFile || QFileInfo(it.next()).size() > 4000000;
        if (!midFile)
            QThread::msleep(1);
    }
    ASSERT_TRUE(midFile) << "the export ended before it could be interrupted";
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();

    // Whatever has its final name is whole.
    const auto reference = withoutRecord(treeDigest(root + QStringLiteral("/reference")));
    for (auto [path, digest] : withoutRecord(treeDigest(dest)).asKeyValueRange()) {
        if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) {
            EXPECT_EQ(digest, reference.value(path)) << path.toStdString();
        }
    }

    QByteArray err;
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), player, dest}, nullptr, &err), 0)
        << err.toStdString();
    EXPECT_EQ(withoutRecord(treeDigest(dest)), reference);
    EXPECT_EQ(treeDigest(player), before);
}

TEST(ExportTool, DryRunWritesNothing) {
    const QString root = test::freshDir(QStringLiteral("dry"));
    const QString player = root + QStringLiteral("/player");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("10")});
    const QString fresh = root + QStringLiteral("/none");
    QList<QJsonObject> lines;
    ASSERT_EQ(runExport({QStringLiteral("--dry-run"), QStringLiteral("--json"), QStringLiteral("--playlists"),
                         player, fresh},
                        &lines),
              0);
    EXPECT_EQ(lines.size(), 12);
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("would copy"));
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // Against a finished export with one file gone: it says so and leaves everything as it is.
    const QString dest = root + QStringLiteral("/dest");
    QList<QJsonObject> done;
    ASSERT_EQ(runExport({QStringLiteral("--json"), player, dest}, &done), 0);
    ASSERT_TRUE(QFile::remove(dest + QLatin1Char('/') + done[3].value(QStringLiteral("target")).toString()));
    const auto before = treeDigest(dest);
    lines.clear();
    ASSERT_EQ(runExport({QStringLiteral("--dry-run"), QStringLiteral("--json"), player, dest}, &lines), 0);
    int wouldCopy = 0;
    for (const QJsonObject& line : lines)
        wouldCopy += line.value(QStringLiteral("status")).toString() == QStringLiteral("would copy");
    EXPECT_EQ(wouldCopy, 1);
    EXPECT_EQ(treeDigest(dest), before);
}

TEST(ExportTool, UsageAndFailures) {
    const QString root = test::freshDir(QStringLiteral("usage"));
    QByteArray out, err;
    EXPECT_EQ(runExport({}, nullptr, &err), 2);
    EXPECT_EQ(runExport({QStringLiteral("only-one")}, nullptr, &err), 2);
    EXPECT_EQ(
        runExport({QStringLiteral("--template"), QStringLiteral("../{title}"), root, root}, nullptr, &err),
        2);
    EXPECT_TRUE(err.contains("ERROR: bad --template")) << err.toStdString();
    EXPECT_EQ(runExport({QStringLiteral("--no-such-option"), root, root}), 2);
    EXPECT_EQ(test::runTool(QStringLiteral("ipod-export"), {QStringLiteral("--help")}, &out), 0);
    EXPECT_TRUE(out.contains("--dry-run"));
    EXPECT_EQ(runExport({root + QStringLiteral("/missing"), root + QStringLiteral("/d")}, nullptr, &err), 1);
    EXPECT_TRUE(err.startsWith("ERROR: ")) << err.toStdString();

    // A song whose file is gone: listed, the rest copied, exit 1.
    const QString player = root + QStringLiteral("/player");
    const QJsonObject description =
        exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("4")});
    const QString gone = description.value(QStringLiteral("tracks"))
                             .toArray()[0]
                             .toObject()
                             .value(QStringLiteral("diskPath"))
                             .toString();
    ASSERT_TRUE(QFile::remove(player + QLatin1Char('/') + gone));
    QList<QJsonObject> lines;
    EXPECT_EQ(runExport({QStringLiteral("--json"), player, root + QStringLiteral("/dest")}, &lines), 1);
    int copied = 0, failed = 0;
    for (const QJsonObject& line : lines) {
        copied += line.value(QStringLiteral("status")).toString() == QStringLiteral("copied");
        failed += line.value(QStringLiteral("status")).toString() == QStringLiteral("failed") &&
                  !line.value(QStringLiteral("reason")).toString().isEmpty();
    }
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(failed, 1);
}

} // namespace
