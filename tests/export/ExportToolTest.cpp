// ipod-export as scripts run it: sample, Mac-image and libgpod-written players, interruption,
// dry runs and usage.

#include "ExportFixture.h"
#include "ExportRun.h"
#include "ProgressLine.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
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

// The record may differ between runs or copies, so it is left out of tree comparisons.
QMap<QString, QString> withoutRecord(QMap<QString, QString> tree) {
    tree.remove(QString::fromLatin1(exporting::kJournalName));
    return tree;
}

// Resolves a colon path below `player`, matching each part ignoring case. `SkipEmptyParts` drops
// the empty piece before the leading colon. If any part is missing it returns an empty string,
// whose read then fails to match.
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
        // Every line must be copied. An `ASSERT` failing inside this void helper returns from the
        // helper only, not from the calling test.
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
        // A playlist must begin with the "#EXTM3U" header line.
        ASSERT_EQ(rows.value(0), QByteArray("#EXTM3U"));
        int entries = 0;
        for (const QByteArray& row : rows) {
            if (row.isEmpty() || row.startsWith('#'))
                continue;
            ++entries;
            // Entries are resolved from the playlist's own folder, so "../Art/x.mp3" in Playlists
            // points to Art/x.mp3 below `dest`.
            const QString resolved = QFileInfo(target).dir().filePath(QString::fromUtf8(row));
            EXPECT_TRUE(QFileInfo(resolved).isFile()) << row.toStdString();
            EXPECT_TRUE(QDir::cleanPath(resolved).startsWith(dest + QLatin1Char('/')));
        }
        EXPECT_GT(entries, 0);
    }
    EXPECT_EQ(songLines, songs);
    EXPECT_EQ(playlistLines, playlists);
}

// A forty-song sample player and a Mac disk image built from it must export to identical trees,
// apart from the record. Neither source may be changed, and a second run from the image copies
// nothing.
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
    // The image is checked against the drive's files, since both hold the same songs.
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
    // Forty songs plus two playlists make 42 lines, every one up to date.
    ASSERT_EQ(again.size(), 42);
    for (const QJsonObject& line : again)
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("up to date"));
}

// Needs the peer tool built with libgpod; without it the test is skipped, not failed.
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
        // Each file gets (id % 97 + 500) bytes of 'a' followed by its location's UTF-8, so id 100
        // gives 503 'a's and files differ in size and content.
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

// Five songs of 12000000 bytes each; a first export to "reference" gives the tree every later run
// is compared with.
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
    // Nobody reads its progress here: a full pipe would hold the export before the file grows.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(test::binDir() + QStringLiteral("/ipod-export"), {QStringLiteral("--playlists"), player, dest});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until a file is being written, well into it, and pull the plug.
    bool midFile = false;
    const QDeadlineTimer patience(std::chrono::seconds(60));
    // Scans for a temporary file of the export over 4000000 bytes. It gives up after 60 seconds or
    // once the process has ended, sleeping 1 ms between scans.
    while (!midFile && !patience.hasExpired() && p.state() == QProcess::Running) {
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
    // Paths whose file name starts with '.', such as the temporary file, are skipped; every other
    // file already at its final name must match the reference.
    for (auto [path, digest] : withoutRecord(treeDigest(dest)).asKeyValueRange()) {
        if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) {
            EXPECT_EQ(digest, reference.value(path)) << path.toStdString();
        }
    }

    QByteArray err;
    ASSERT_EQ(runExport({QStringLiteral("--playlists"), player, dest}, nullptr, &err), 0)
        << err.toStdString();
    // One more run must finish the interrupted export to exactly the reference tree.
    EXPECT_EQ(withoutRecord(treeDigest(dest)), reference);
    EXPECT_EQ(treeDigest(player), before);
}

TEST(ExportTool, DryRunWritesNothing) {
    const QString root = test::freshDir(QStringLiteral("dry"));
    const QString player = root + QStringLiteral("/player");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("10")});
    const QString fresh = root + QStringLiteral("/none");
    QByteArray said;
    ASSERT_EQ(test::runTool(QStringLiteral("ipod-export"),
                            {QStringLiteral("--dry-run"), QStringLiteral("--playlists"), player, fresh},
                            &said),
              0);
    // Ten songs and two playlists give 12 lines, but the first stands at the start of output with
    // no newline before it, so 11 are counted.
    EXPECT_EQ(said.count("\nwould copy: "), 11) << said.toStdString(); // 12 lines, the first at the start
    EXPECT_TRUE(said.contains("dry run: would copy 12 files (")) << said.toStdString();
    // The summary must not report a size of zero bytes.
    EXPECT_FALSE(said.contains("(0 B)")) << said.toStdString();
    QList<QJsonObject> lines;
    ASSERT_EQ(runExport({QStringLiteral("--dry-run"), QStringLiteral("--json"), QStringLiteral("--playlists"),
                         player, fresh},
                        &lines),
              0);
    EXPECT_EQ(lines.size(), 12);
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("would copy"));
    // A dry run does not even create the destination folder.
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // Against a finished export with one file gone: it says so and leaves everything as it is.
    const QString dest = root + QStringLiteral("/dest");
    QList<QJsonObject> done;
    ASSERT_EQ(runExport({QStringLiteral("--json"), player, dest}, &done), 0);
    // Without playlists there are ten lines, one per song; the fourth song's exported file is
    // deleted.
    ASSERT_TRUE(QFile::remove(dest + QLatin1Char('/') + done[3].value(QStringLiteral("target")).toString()));
    const auto before = treeDigest(dest);
    lines.clear();
    ASSERT_EQ(runExport({QStringLiteral("--dry-run"), QStringLiteral("--json"), player, dest}, &lines), 0);
    int wouldCopy = 0;
    for (const QJsonObject& line : lines)
        wouldCopy += line.value(QStringLiteral("status")).toString() == QStringLiteral("would copy");
    // Only the deleted file would be copied again, and the dry run changes nothing in `dest`.
    EXPECT_EQ(wouldCopy, 1);
    EXPECT_EQ(treeDigest(dest), before);
}

TEST(ExportTool, UsageAndFailures) {
    const QString root = test::freshDir(QStringLiteral("usage"));
    QByteArray out, err;
    // Exit code 2 is for usage errors: no arguments, one argument, a template that climbs with
    // "..", or an unknown option.
    EXPECT_EQ(runExport({}, nullptr, &err), 2);
    EXPECT_EQ(runExport({QStringLiteral("only-one")}, nullptr, &err), 2);
    EXPECT_EQ(
        runExport({QStringLiteral("--template"), QStringLiteral("../{title}"), root, root}, nullptr, &err),
        2);
    EXPECT_TRUE(err.contains("ERROR: bad --template")) << err.toStdString();
    EXPECT_EQ(runExport({QStringLiteral("--no-such-option"), root, root}), 2);
    EXPECT_EQ(test::runTool(QStringLiteral("ipod-export"), {QStringLiteral("--help")}, &out), 0);
    EXPECT_TRUE(out.contains("--dry-run"));
    // A player path that does not exist exits 1 with an "ERROR: " line, unlike the usage errors.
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
    // `diskPath` is relative to the player with no leading slash, hence the '/' added here.
    ASSERT_TRUE(QFile::remove(player + QLatin1Char('/') + gone));
    QList<QJsonObject> lines;
    EXPECT_EQ(runExport({QStringLiteral("--json"), player, root + QStringLiteral("/dest")}, &lines), 1);
    int copied = 0, failed = 0;
    for (const QJsonObject& line : lines) {
        copied += line.value(QStringLiteral("status")).toString() == QStringLiteral("copied");
        failed += line.value(QStringLiteral("status")).toString() == QStringLiteral("failed") &&
                  !line.value(QStringLiteral("reason")).toString().isEmpty();
    }
    // Three songs are copied, and exactly one failure carries a non-empty reason.
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(failed, 1);
}

// A song the database lists without a file, and one whose file is gone: each has its line with
// the reason (in --json too) and the exit code says not everything is there. Tags and paths
// with lone surrogate halves come out as U+FFFD, which strict JSON readers take.
TEST(ExportTool, EverySongIsAccountedForInWellFormedJson) {
    // U+D800 alone is a lone high surrogate, which cannot be encoded as valid UTF-8.
    const QString root = test::freshDir(QStringLiteral("accounted"));
    const QString player = root + QStringLiteral("/player");
    const QString lone(QChar(0xD800));
    QJsonObject description =
        exporttest::taggedPlayer({{"A", "B", "Here"}, {"A", "B", "Gone" + lone}, {"A", "B", "Lost"}});
    QJsonArray tracks = description.value(QStringLiteral("tracks")).toArray();
    QJsonObject gone = tracks[1].toObject();
    gone.remove(QStringLiteral("diskPath"));
    gone.insert(QStringLiteral("objects"), QJsonArray{exporttest::tagObject(1, "Gone" + lone)});
    tracks[1] = gone;
    QJsonObject lost = tracks[2].toObject();
    lost.remove(QStringLiteral("diskPath"));
    lost.insert(QStringLiteral("objects"),
                QJsonArray{exporttest::tagObject(1, QStringLiteral("Lost")),
                           exporttest::tagObject(2, ":iPod_Control:Music:F00:" + lone + ".mp3")});
    tracks[2] = lost;
    description.insert(QStringLiteral("tracks"), tracks);
    exporttest::writeSamplePlayerFrom(player, description);

    QByteArray out, err;
    EXPECT_EQ(test::runTool(QStringLiteral("ipod-export"),
                            {QStringLiteral("--json"), player, root + QStringLiteral("/a")}, &out, &err),
              1)
        << err.toStdString();
    // The output must carry no escaped surrogate. "\xef\xbf\xbd" is UTF-8 for U+FFFD, expected
    // twice.
    EXPECT_FALSE(out.contains("\\ud800")) << out.toStdString();
    EXPECT_EQ(out.count("\xef\xbf\xbd"), 2) << out.toStdString();
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    // Each line must parse as JSON, and there must be exactly three.
    ASSERT_EQ(lines.size(), 3) << out.toStdString();
    EXPECT_EQ(lines[0].value(QStringLiteral("status")).toString(), QStringLiteral("copied"));
    EXPECT_EQ(lines[1].value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(lines[1].value(QStringLiteral("title")).toString(), QStringLiteral("Gone\uFFFD"));
    EXPECT_EQ(lines[1].value(QStringLiteral("reason")).toString(), QStringLiteral("no file on the player"));
    EXPECT_EQ(lines[2].value(QStringLiteral("reason")).toString(), QStringLiteral("not found on the player"));
    // `toInt(-1)` turns a missing index into -1, so a line without an index fails.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].value(QStringLiteral("index")).toInt(-1), i);

    // Without --json: each is a line of its own on stderr.
    err.clear();
    EXPECT_EQ(runExport({player, root + QStringLiteral("/b")}, nullptr, &err), 1);
    // Without `--json` the failures go to stderr, each with its title and reason.
    EXPECT_TRUE(err.contains("failed: \"Gone")) << err.toStdString();
    EXPECT_TRUE(err.contains(": no file on the player")) << err.toStdString();
    EXPECT_TRUE(err.contains(": not found on the player")) << err.toStdString();
}

// DEST on the player, the player itself, or a folder that holds the player (also by a link):
// refused before anything is written, whatever a song's tags would make of it.
TEST(ExportTool, TheTargetAndThePlayerNeverOverlap) {
    // The player lives at media/PLAYER, and its only artist is also named "PLAYER", so exporting
    // into media would write into the player.
    const QString root = test::freshDir(QStringLiteral("overlap"));
    const QString media = root + QStringLiteral("/media");
    const QString player = media + QStringLiteral("/PLAYER");
    ASSERT_TRUE(QDir().mkpath(media));
    // An artist named like the player's folder: exported above the player, it would land in it.
    exporttest::writeSamplePlayerFrom(player, exporttest::taggedPlayer({{"PLAYER", "Album", "Song"}}));
    // The link leads to media, so the same player can be named by a path that does not look like
    // it.
    ASSERT_TRUE(QFile::link(media, root + QStringLiteral("/link")));
    const struct {
        const char* name;
        QString dest;
        const char* says;
    } rows[] = {
        {"on the player", player + QStringLiteral("/Export"), "lies on the player"},
        {"the player itself", player, "lies on the player"},
        {"the player through a link", root + QStringLiteral("/link/PLAYER/Export"), "lies on the player"},
        {"above the player", media, "holds the player"},
        {"above the player through a link", root + QStringLiteral("/link"), "holds the player"},
    };
    const auto before = treeDigest(root);
    // Each destination must exit 1 with an "ERROR: " line carrying the row's message, and nothing
    // under root may change.
    for (const auto& row : rows) {
        QByteArray err;
        EXPECT_EQ(runExport({QStringLiteral("--playlists"), player, row.dest}, nullptr, &err), 1) << row.name;
        EXPECT_TRUE(err.startsWith("ERROR: ") && err.contains(row.says))
            << row.name << ": " << err.toStdString();
        EXPECT_EQ(treeDigest(root), before) << row.name;
    }
}

// A full disk ends the run at the first file that does not fit: the rest are not read from the
// player, each is listed as not copied, the files copied stay whole and recorded, and a run with
// room (here a copy of the folder on another disk) copies only the rest. The small disk is a
// tmpfs mounted in a user namespace of the test's own.
TEST(ExportTool, AFullDiskEndsTheRunAtTheFirstFileThatDoesNotFit) {
    // Probes whether unprivileged user and mount namespaces work by running `true` inside one.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-Urm"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no user namespaces here (unshare -Urm), so no small disk can be mounted";
    const QString root = test::freshDir(QStringLiteral("full"));
    const QString player = root + QStringLiteral("/player");
    const QString mount = root + QStringLiteral("/small");
    const QString kept = root + QStringLiteral("/kept");
    ASSERT_TRUE(QDir().mkpath(mount) && QDir().mkpath(kept));
    // Eight songs of 1000000 bytes each, so the songs alone need 8000000 bytes, more than a 3 MiB
    // disk holds.
    exporttest::fillSongs(
        player, exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("8")}),
        1000000);
    const auto playerBefore = treeDigest(player);

    QProcess p;
    // Inside the namespace, `$1` is the mount point, `$2` the tool, `$3` the player and `$4` kept.
    // Exit 99 means the mount failed and 98 means the copy out failed; otherwise the tool's own
    // exit code is returned.
    p.start(
        QStringLiteral("unshare"),
        {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs -o size=3m tmpfs \"$1\" || exit 99; \"$2\" --json --playlists \"$3\" "
                        "\"$1/dest\"; rc=$?; cp -a \"$1/dest\" \"$4/\" || exit 98; exit $rc"),
         QStringLiteral("sh"), mount, test::binDir() + QStringLiteral("/ipod-export"), player, kept});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    ASSERT_NE(p.exitCode(), 99) << "the small disk could not be mounted: " << err.toStdString();
    ASSERT_NE(p.exitCode(), 98) << err.toStdString();
    // `cp -a` saved the small disk's content to `kept`, so it survives the namespace's end and can
    // be checked afterwards.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("ERROR: the disk of DEST is full")) << err.toStdString();
    QMap<QString, int> statuses;
    QStringList copied;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        // Empty lines, and lines that are not JSON objects, give empty objects and are skipped.
        ++statuses[o.value(QStringLiteral("status")).toString()];
        if (o.value(QStringLiteral("status")).toString() == QStringLiteral("copied"))
            copied << o.value(QStringLiteral("target")).toString();
        if (o.value(QStringLiteral("status")).toString() == QStringLiteral("failed")) {
            EXPECT_EQ(o.value(QStringLiteral("reason")).toString(),
                      QStringLiteral("no space left on the disk"));
        }
    }
    EXPECT_GE(statuses.value(QStringLiteral("copied")), 1);
    // Exactly one file fails, the one that did not fit.
    EXPECT_EQ(statuses.value(QStringLiteral("failed")), 1);
    // The rest and the two playlists: not tried, each said so.
    EXPECT_EQ(statuses.value(QStringLiteral("not copied")),
              10 - 1 - statuses.value(QStringLiteral("copied")));
    const QString dest = kept + QStringLiteral("/dest");
    // Each copied song is whole at 1000000 bytes, and no `.part` file remains.
    for (const QString& target : copied)
        EXPECT_EQ(QFileInfo(dest + QLatin1Char('/') + target).size(), 1000000) << target.toStdString();
    for (const QString& path : treeDigest(dest).keys())
        EXPECT_FALSE(path.endsWith(QLatin1String(".part"))) << path.toStdString();

    QList<QJsonObject> again;
    // On a disk with room, the items copied before are up to date and the rest are copied, so the
    // run exits 0.
    ASSERT_EQ(runExport({QStringLiteral("--json"), QStringLiteral("--playlists"), player, dest}, &again), 0);
    int upToDate = 0;
    for (const QJsonObject& o : again)
        upToDate += o.value(QStringLiteral("status")).toString() == QStringLiteral("up to date");
    EXPECT_EQ(upToDate, copied.size());
    EXPECT_EQ(treeDigest(player), playerBefore);
}

} // namespace

// 3 << 20 and 10 << 20 are 3 MiB and 10 MiB, matching "3.0 MiB of 10 MiB".
TEST(ExportProgressLine, TheLastLineOfARunSaysNoTimeLeft) {
    korvid::exporting::Progress p;
    p.filesDone = 3;
    p.filesTotal = 10;
    p.bytesDone = 3 << 20;
    p.bytesTotal = 10 << 20;
    using ipodexport::ProgressLine;
    // A throttled line during a run ends with an estimate of the time left.
    EXPECT_TRUE(
        ProgressLine::text(p, 3 << 20, 3000, ProgressLine::Throttled).endsWith(QLatin1String("0:08 left")));
    // A stopped run ends with files not copied: its last line has nothing left to wait for.
    EXPECT_EQ(ProgressLine::text(p, 3 << 20, 3000, ProgressLine::Final),
              QStringLiteral("3/10 files, 3.0 MiB of 10 MiB, 1.0 MiB/s"));
    // In the checking phase the line shows only the file count, with no bytes or rate.
    p.checking = true;
    EXPECT_EQ(ProgressLine::text(p, 0, 3000, ProgressLine::Throttled),
              QStringLiteral("checking the player's files: 3/10"));
}
