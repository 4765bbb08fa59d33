// The copy itself, in process, against drive players written by the sample generator.

#include "ExportRun.h"
#include "ExportFixture.h"
#include "ExportPlan.h"
#include "ExportSource.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

using namespace korvid;
using namespace korvid::exporting;
using exporttest::readAll;
using exporttest::treeDigest;

namespace {

QJsonObject object(int type, const QString& text) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
}

// A player whose songs carry the given (artist, album, title) tags; song i lives in
// iPod_Control/Music/F00/S<i>.mp3.
QJsonObject hostileDescription(const QVector<QStringList>& tags) {
    QJsonArray tracks, ids;
    for (int i = 0; i < tags.size(); ++i) {
        const QString disk = QStringLiteral("iPod_Control/Music/F00/S%1.mp3").arg(i);
        tracks.append(QJsonObject{
            {QStringLiteral("id"), 100 + i},
            {QStringLiteral("fileSize"), 5000 + i},
            {QStringLiteral("diskPath"), disk},
            {QStringLiteral("objects"),
             QJsonArray{object(1, tags[i][2]), object(2, QLatin1Char(':') + QString(disk).replace('/', ':')),
                        object(3, tags[i][1]), object(4, tags[i][0])}}});
        ids.append(100 + i);
    }
    return {{QStringLiteral("tracks"), tracks},
            {QStringLiteral("playlists"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("iPod")},
                                    {QStringLiteral("master"), true},
                                    {QStringLiteral("ids"), ids}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("../Mix\n")},
                                    {QStringLiteral("ids"), ids}}}}};
}

struct Loaded {
    std::unique_ptr<ExportSource> source;
    TiPod ipod;
    ExportPlan plan;
};

std::unique_ptr<Loaded> load(const QString& player, bool playlists = true) {
    auto l = std::make_unique<Loaded>();
    l->source = ExportSource::open(player);
    l->source->loadLibrary(l->ipod);
    PlanOptions options;
    options.playlists = playlists;
    l->plan = planExport(l->ipod, options);
    return l;
}

QMap<QString, FileResult> run(Loaded& l, const QString& dest, RunOptions options = {}) {
    QMap<QString, FileResult> results;
    options.fileDone = [&](const FileResult& r) {
        results.insert(r.source.isEmpty() ? r.target : r.source, r);
    };
    runExport(l.plan, *l.source, dest, options);
    return results;
}

bool hasTemporary(const QString& dest) {
    for (const QString& path : treeDigest(dest).keys()) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String(kTempPrefix)) && name.endsWith(QLatin1String(kTempSuffix)))
            return true;
    }
    return false;
}

TEST(ExportRun, HostileTagsNeverWriteOutsideOrOverAnything) {
    const QString root = test::freshDir(QStringLiteral("hostile"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    const QString outside = root + QStringLiteral("/outside");
    exporttest::writeSamplePlayerFrom(
        player, hostileDescription({
                    {QStringLiteral("../../outside"), QStringLiteral(".."), QStringLiteral("../x")},
                    {QStringLiteral("Evil"), QStringLiteral("Album"), QStringLiteral("Song")},
                    {QString(), QString(), QString()},
                    {QStringLiteral("a\x01/b"), QString(300, QChar(0x6771)), QStringLiteral("t\nu")},
                    {QStringLiteral("CASE"), QStringLiteral("x"), QStringLiteral("y")},
                    {QStringLiteral("case"), QStringLiteral("X"), QStringLiteral("Y")},
                }));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/Unknown Artist/Unknown Album")));
    const QString foreign = dest + QStringLiteral("/Unknown Artist/Unknown Album/Unknown Title.mp3");
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    ASSERT_TRUE(QFile::link(outside, dest + QStringLiteral("/Evil")));
    const auto playerBefore = treeDigest(player);

    auto l = load(player);
    auto results = run(*l, dest);

    EXPECT_TRUE(treeDigest(outside).isEmpty());
    EXPECT_EQ(readAll(foreign), QByteArray("the user's own file"));
    EXPECT_EQ(treeDigest(player), playerBefore);
    const FileResult evil = results.value(QStringLiteral(":iPod_Control:Music:F00:S1.mp3"));
    EXPECT_EQ(evil.status, FileResult::Failed);
    EXPECT_TRUE(evil.reason.contains(QStringLiteral("not a plain folder"))) << evil.reason.toStdString();

    int copied = 0;
    for (const FileResult& r : results) {
        if (r.status != FileResult::Copied)
            continue;
        ++copied;
        const QString written = QDir::cleanPath(dest + QLatin1Char('/') + r.target);
        EXPECT_TRUE(written.startsWith(dest + QLatin1Char('/'))) << written.toStdString();
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        if (!r.source.isEmpty()) {
            EXPECT_EQ(readAll(written), readAll(player + QString(r.source).replace(':', '/')));
        }
    }
    EXPECT_EQ(copied, 6); // five songs and the playlist
    EXPECT_TRUE(results.contains(QStringLiteral("Playlists/Mix.m3u8")));
    EXPECT_EQ(results.value(QStringLiteral(":iPod_Control:Music:F00:S2.mp3")).target,
              QStringLiteral("Unknown Artist/Unknown Album/Unknown Title(1).mp3"));
    EXPECT_EQ(results.value(QStringLiteral(":iPod_Control:Music:F00:S5.mp3")).target,
              QStringLiteral("CASE/x/Y(1).mp3"));
    EXPECT_FALSE(hasTemporary(dest));
}

TEST(ExportRun, SecondRunCopiesOnlyWhatChangedAndNeverReplacesForeignFiles) {
    const QString root = test::freshDir(QStringLiteral("resume"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("12")});
    auto l = load(player);
    auto first = run(*l, dest);
    ASSERT_EQ(first.size(), l->plan.items.size());
    for (const FileResult& r : first)
        ASSERT_EQ(r.status, FileResult::Copied) << r.target.toStdString() << ": " << r.reason.toStdString();

    QStringList songs;
    for (const ExportItem& item : l->plan.items)
        if (!item.isPlaylist())
            songs.append(item.source);
    // In place, same size: the export's own file, damaged.
    const QString damaged = dest + QLatin1Char('/') + first.value(songs[0]).target;
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(10);
        f.write("XXXX");
    }
    // Replaced by another file: no longer the export's own, so it stays.
    const QString replaced = dest + QLatin1Char('/') + first.value(songs[1]).target;
    ASSERT_TRUE(QFile::remove(replaced));
    {
        QFile f(replaced);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine now");
    }
    // The player's file changed: the export's file is brought up to date under its name.
    const QString changedSource = player + QString(songs[2]).replace(':', '/');
    {
        QFile f(changedSource);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more bytes");
    }
    const auto playerBefore = treeDigest(player);

    auto l2 = load(player);
    auto second = run(*l2, dest);
    EXPECT_EQ(treeDigest(player), playerBefore);
    int copied = 0;
    for (const FileResult& r : second)
        copied += r.status == FileResult::Copied;
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(second.value(songs[0]).status, FileResult::Copied);
    EXPECT_EQ(readAll(damaged), readAll(player + QString(songs[0]).replace(':', '/')));
    EXPECT_EQ(readAll(replaced), QByteArray("mine now"));
    EXPECT_NE(second.value(songs[1]).target, first.value(songs[1]).target);
    EXPECT_EQ(readAll(dest + QLatin1Char('/') + second.value(songs[1]).target),
              readAll(player + QString(songs[1]).replace(':', '/')));
    EXPECT_EQ(second.value(songs[2]).target, first.value(songs[2]).target);
    EXPECT_EQ(readAll(dest + QLatin1Char('/') + second.value(songs[2]).target), readAll(changedSource));

    auto third = run(*load(player), dest);
    for (const FileResult& r : third)
        EXPECT_EQ(r.status, FileResult::UpToDate) << r.target.toStdString();
}

TEST(ExportRun, UnreadableSourcesAreReportedAndTheRunGoesOn) {
    const QString root = test::freshDir(QStringLiteral("unreadable"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("6")});
    auto l = load(player, false);
    ASSERT_EQ(l->plan.items.size(), 6);
    const QString gone = player + QString(l->plan.items[0].source).replace(':', '/');
    const QString linked = player + QString(l->plan.items[1].source).replace(':', '/');
    const QString secret = root + QStringLiteral("/secret");
    QFile(secret).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(secret, linked));

    auto l2 = load(player, false);
    auto results = run(*l2, dest);
    ASSERT_EQ(results.size(), 6);
    EXPECT_EQ(results.value(l2->plan.items[0].source).status, FileResult::Failed);
    EXPECT_EQ(results.value(l2->plan.items[0].source).reason, QStringLiteral("not found on the player"));
    EXPECT_EQ(results.value(l2->plan.items[1].source).status, FileResult::Failed);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(results.value(l2->plan.items[i].source).status, FileResult::Copied);
}

TEST(ExportRun, StopLeavesNoPartAndTheNextRunFinishes) {
    const QString root = test::freshDir(QStringLiteral("stop"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::fillSongs(
        player, exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("8")}),
        9000000);
    auto l = load(player, false);
    std::atomic<bool> stop{false};
    RunOptions options;
    options.stop = &stop;
    Progress last;
    bool monotonic = true;
    options.progress = [&](const Progress& p) {
        monotonic = monotonic && p.bytesDone >= last.bytesDone && p.bytesDone <= p.bytesTotal;
        last = p;
        if (p.filesDone == 2 && p.bytesDone > 2 * 9000000 + 4000000) // in the middle of the third
            stop = true;
    };
    QMap<QString, FileResult> results;
    options.fileDone = [&](const FileResult& r) {
        results.insert(r.source, r);
    };
    const RunSummary s = runExport(l->plan, *l->source, dest, options);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.copied, 2);
    EXPECT_TRUE(monotonic);
    EXPECT_FALSE(hasTemporary(dest));

    const RunSummary again = runExport(l->plan, *l->source, dest, {});
    EXPECT_EQ(again.copied, 6);
    EXPECT_EQ(again.upToDate, 2);
    EXPECT_FALSE(again.stopped);
}

TEST(ExportRun, RefusesAFolderOnThePlayer) {
    const QString player = test::freshDir(QStringLiteral("onplayer")) + QStringLiteral("/player");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("2")});
    auto l = load(player);
    const auto before = treeDigest(player);
    EXPECT_THROW(runExport(l->plan, *l->source, player + QStringLiteral("/Export"), {}), std::runtime_error);
    EXPECT_EQ(treeDigest(player), before);
}

} // namespace

namespace {

TEST(ExportRun, LeavesAFileNamedLikeItsRecordAlone) {
    const QString root = test::freshDir(QStringLiteral("record"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("2")});
    ASSERT_TRUE(QDir().mkpath(dest));
    {
        QFile f(dest + QLatin1Char('/') + QLatin1String(kJournalName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my own notes\n");
    }
    const auto before = treeDigest(dest);
    auto l = load(player);
    EXPECT_THROW(runExport(l->plan, *l->source, dest, {}), std::runtime_error);
    EXPECT_EQ(treeDigest(dest), before);
}

} // namespace
