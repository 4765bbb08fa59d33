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
#include <QJsonDocument>
#include <QProcess>

#include <sys/stat.h>

using namespace korvid;
using namespace korvid::exporting;
using exporttest::readAll;
using exporttest::treeDigest;

namespace {

struct Loaded {
    std::unique_ptr<ExportSource> source;
    TiPod ipod;
    ExportPlan plan;
};

// Opens the player at `player`, reads its library into `ipod`, and only then plans the export from
// that library. With `playlists` false, the plan holds songs alone: six songs plan to six items.
// With it true, the sample playlist is added: four songs plan to five items.
std::unique_ptr<Loaded> load(const QString& player, bool playlists = true) {
    auto l = std::make_unique<Loaded>();
    l->source = ExportSource::open(player);
    l->source->loadLibrary(l->ipod);
    PlanOptions options;
    options.playlists = playlists;
    l->plan = planExport(l->ipod, options);
    return l;
}

// Runs the plan into `dest` and returns every reported result, keyed by its player path. Results
// without a player path, such as the playlist, are keyed by their target instead. Any `fileDone`
// the caller set in `options` is replaced by this collector. A later result with the same key
// overwrites the earlier one.
QMap<QString, FileResult> run(Loaded& l, const QString& dest, RunOptions options = {}) {
    QMap<QString, FileResult> results;
    // The collector captures `results` by reference, which is sound because `runExport` returns
    // before `results` goes out of scope.
    options.fileDone = [&](const FileResult& r) {
        results.insert(r.source.isEmpty() ? r.target : r.source, r);
    };
    runExport(l.plan, *l.source, dest, options);
    return results;
}

// Walks the paths `treeDigest` lists below `dest` and reports whether any file name has both the
// temporary prefix and the temporary suffix, which is how a partial copy would show. Only the file
// name is tested, not the folder it sits in.
bool hasTemporary(const QString& dest) {
    for (const QString& path : treeDigest(dest).keys()) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String(kTempPrefix)) && name.endsWith(QLatin1String(kTempSuffix)))
            return true;
    }
    return false;
}

// Each song's tags try a different way to escape or clobber: climbing `..` parts, a folder that is
// a link, empty tags, control characters with a 300-character album, and two artists differing
// only in case.
TEST(ExportRun, HostileTagsNeverWriteOutsideOrOverAnything) {
    const QString root = test::freshDir(QStringLiteral("hostile"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    const QString outside = root + QStringLiteral("/outside");
    // Tracks become S0 to S5 in this order, so the Evil song is S1, the all-empty one S2, and the
    // lower-case "case" one S5, as the lookups below rely on.
    exporttest::writeSamplePlayerFrom(
        player, exporttest::taggedPlayer({
                    {QStringLiteral("../../outside"), QStringLiteral(".."), QStringLiteral("../x")},
                    {QStringLiteral("Evil"), QStringLiteral("Album"), QStringLiteral("Song")},
                    {QString(), QString(), QString()},
                    {QStringLiteral("a\x01/b"), QString(300, QChar(0x6771)), QStringLiteral("t\nu")},
                    {QStringLiteral("CASE"), QStringLiteral("x"), QStringLiteral("y")},
                    {QStringLiteral("case"), QStringLiteral("X"), QStringLiteral("Y")},
                }));
    ASSERT_TRUE(QDir().mkpath(outside));
    // A file of the user's is placed at the exact path the empty-tag song would fall back to, so
    // the run has to pick another name rather than write over it.
    ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/Unknown Artist/Unknown Album")));
    const QString foreign = dest + QStringLiteral("/Unknown Artist/Unknown Album/Unknown Title.mp3");
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    // The folder the Evil artist would use is a link to `outside`; writing through it would put
    // files outside `dest`.
    ASSERT_TRUE(QFile::link(outside, dest + QStringLiteral("/Evil")));
    // Taken before the run so the test can prove the player is only read, never written.
    const auto playerBefore = treeDigest(player);

    auto l = load(player);
    auto results = run(*l, dest);

    EXPECT_TRUE(treeDigest(outside).isEmpty());
    EXPECT_EQ(readAll(foreign), QByteArray("the user's own file"));
    EXPECT_EQ(treeDigest(player), playerBefore);
    // S1 is the Evil song; because its artist folder is a link, it is expected to fail with a
    // reason naming a folder that is not plain.
    const FileResult evil = results.value(QStringLiteral(":iPod_Control:Music:F00:S1.mp3"));
    EXPECT_EQ(evil.status, FileResult::Failed);
    EXPECT_TRUE(evil.reason.contains(QStringLiteral("not a plain folder"))) << evil.reason.toStdString();

    int copied = 0;
    for (const FileResult& r : results) {
        if (r.status != FileResult::Copied)
            continue;
        ++copied;
        // `cleanPath` folds away any `..` still in the target, so a name that climbed out would
        // fail the `startsWith` check on the next line.
        const QString written = QDir::cleanPath(dest + QLatin1Char('/') + r.target);
        EXPECT_TRUE(written.startsWith(dest + QLatin1Char('/'))) << written.toStdString();
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        if (!r.source.isEmpty()) {
            // Source paths are colon-separated from the player root, so
            // ":iPod_Control:Music:F00:S1.mp3" is read from player +
            // "/iPod_Control/Music/F00/S1.mp3". The copy made by `QString(r.source)` keeps
            // `r.source` itself unchanged.
            EXPECT_EQ(readAll(written), readAll(player + QString(r.source).replace(':', '/')));
        }
    }
    // Six songs minus the failed S1 leaves five, and the playlist makes six.
    EXPECT_EQ(copied, 6); // five songs and the playlist
    EXPECT_TRUE(results.contains(QStringLiteral("Playlists/Mix.m3u8")));
    // The all-empty song maps to the Unknown names, and since the user's file already holds that
    // name it is numbered "(1)".
    EXPECT_EQ(results.value(QStringLiteral(":iPod_Control:Music:F00:S2.mp3")).target,
              QStringLiteral("Unknown Artist/Unknown Album/Unknown Title(1).mp3"));
    // S5 ("case", "X", "Y") collides, ignoring case, with S4's CASE/x/y.mp3. It reuses the folder
    // spellings already written and takes "(1)" on its title.
    EXPECT_EQ(results.value(QStringLiteral(":iPod_Control:Music:F00:S5.mp3")).target,
              QStringLiteral("CASE/x/Y(1).mp3"));
    EXPECT_FALSE(hasTemporary(dest));
}

// One full export of twelve songs is followed by three kinds of change in the destination or on
// the player. The second run must copy exactly those three songs, each handled by its own rule,
// and a third run must find everything current.
TEST(ExportRun, SecondRunCopiesOnlyWhatChangedAndNeverReplacesForeignFiles) {
    const QString root = test::freshDir(QStringLiteral("resume"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("12")});
    auto l = load(player);
    auto first = run(*l, dest);
    // On an empty destination, every plan item must yield one result and all of them must be
    // copied.
    ASSERT_EQ(first.size(), l->plan.items.size());
    for (const FileResult& r : first)
        ASSERT_EQ(r.status, FileResult::Copied) << r.target.toStdString() << ": " << r.reason.toStdString();

    // Collects the song sources in plan order and skips playlists, so `songs[0]`, `songs[1]` and
    // `songs[2]` name three distinct songs.
    QStringList songs;
    for (const ExportItem& item : l->plan.items)
        if (!item.isPlaylist())
            songs.append(item.source);
    // Changed in place (a tag editor, say): no longer the bytes the export wrote, so it is the
    // user's now and stays; the export's copy gets a name of its own.
    const QString damaged = dest + QLatin1Char('/') + first.value(songs[0]).target;
    // Computes what the damaged file will hold: the exported bytes with the four bytes at offset
    // 10 replaced by "XXXX". The replacement keeps the length, matching the in-place write made
    // just after.
    const QByteArray damagedBytes = [&] {
        QFile f(damaged);
        f.open(QIODevice::ReadOnly);
        QByteArray b = f.readAll();
        b.replace(10, 4, "XXXX");
        return b;
    }();
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(10);
        f.write("XXXX");
    }
    // Replaced by another file: no longer the export's own, so it stays.
    const QString replaced = dest + QLatin1Char('/') + first.value(songs[1]).target;
    // Removing and recreating gives a different file under the export's name, with other bytes,
    // rather than an edit of the same file.
    ASSERT_TRUE(QFile::remove(replaced));
    {
        QFile f(replaced);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine now");
    }
    // The player's file changed: the export's file is brought up to date under its name.
    const QString changedSource = player + QString(songs[2]).replace(':', '/');
    {
        // Appending changes the size of the player's file, so the second run has to see this song
        // as changed on the player.
        QFile f(changedSource);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more bytes");
    }
    // Taken after the edits so the second run alone is checked for leaving the player untouched.
    const auto playerBefore = treeDigest(player);

    auto l2 = load(player);
    auto second = run(*l2, dest);
    EXPECT_EQ(treeDigest(player), playerBefore);
    int copied = 0;
    for (const FileResult& r : second)
        copied += r.status == FileResult::Copied;
    // Songs 0 and 1 each get a copy under a new name, and song 2 is copied again under its old
    // name. The other nine songs and the playlist are up to date.
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(second.value(songs[0]).status, FileResult::Copied);
    EXPECT_EQ(readAll(damaged), damagedBytes);
    EXPECT_NE(second.value(songs[0]).target, first.value(songs[0]).target);
    EXPECT_EQ(readAll(dest + QLatin1Char('/') + second.value(songs[0]).target),
              readAll(player + QString(songs[0]).replace(':', '/')));
    EXPECT_EQ(readAll(replaced), QByteArray("mine now"));
    EXPECT_NE(second.value(songs[1]).target, first.value(songs[1]).target);
    EXPECT_EQ(readAll(dest + QLatin1Char('/') + second.value(songs[1]).target),
              readAll(player + QString(songs[1]).replace(':', '/')));
    // Song 2's exported file was still the export's own, so it is refreshed in place under the
    // same target.
    EXPECT_EQ(second.value(songs[2]).target, first.value(songs[2]).target);
    EXPECT_EQ(readAll(dest + QLatin1Char('/') + second.value(songs[2]).target), readAll(changedSource));

    // A fresh load and third run must find every item up to date, including the copies the second
    // run placed under new names.
    auto third = run(*load(player), dest);
    for (const FileResult& r : third)
        EXPECT_EQ(r.status, FileResult::UpToDate) << r.target.toStdString();
}

TEST(ExportRun, UnreadableSourcesAreReportedAndTheRunGoesOn) {
    const QString root = test::freshDir(QStringLiteral("unreadable"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("6")});
    // Playlists are off, so the plan holds exactly the six songs and plan indexes match songs.
    auto l = load(player, false);
    ASSERT_EQ(l->plan.items.size(), 6);
    // The first song's file will be deleted and the second's replaced by a link to a file outside
    // the player.
    const QString gone = player + QString(l->plan.items[0].source).replace(':', '/');
    const QString linked = player + QString(l->plan.items[1].source).replace(':', '/');
    const QString secret = root + QStringLiteral("/secret");
    // Creates the empty file the link will point to; only its existence matters.
    QFile(secret).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(secret, linked));

    // The plan is rebuilt after the changes, and the items are assumed to come in the same order,
    // so index 0 and index 1 still name the changed songs.
    auto l2 = load(player, false);
    auto results = run(*l2, dest);
    // All six songs are reported, so the two failures do not end the run.
    ASSERT_EQ(results.size(), 6);
    EXPECT_EQ(results.value(l2->plan.items[0].source).status, FileResult::Failed);
    EXPECT_EQ(results.value(l2->plan.items[0].source).reason, QStringLiteral("not found on the player"));
    // The song whose file became a link must fail; its reason is not pinned here.
    EXPECT_EQ(results.value(l2->plan.items[1].source).status, FileResult::Failed);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(results.value(l2->plan.items[i].source).status, FileResult::Copied);
}

TEST(ExportRun, StopLeavesNoPartAndTheNextRunFinishes) {
    const QString root = test::freshDir(QStringLiteral("stop"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    // Eight songs, each made 9000000 bytes long by `fillSongs`, which is the size the stop
    // threshold below assumes.
    exporttest::fillSongs(
        player, exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("8")}),
        9000000);
    auto l = load(player, false);
    std::atomic<bool> stop{false};
    RunOptions options;
    options.stop = &stop;
    Progress last;
    bool monotonic = true;
    // Checks on every report that `bytesDone` never goes down and never passes `bytesTotal`, then
    // keeps the report for the next comparison.
    options.progress = [&](const Progress& p) {
        monotonic = monotonic && p.bytesDone >= last.bytesDone && p.bytesDone <= p.bytesTotal;
        last = p;
        // 2 * 9000000 + 4000000 = 22000000 bytes, which with two files done means 4000000 bytes
        // into the third file.
        if (p.filesDone == 2 && p.bytesDone > 2 * 9000000 + 4000000) // in the middle of the third
            stop = true;
    };
    QMap<QString, FileResult> results;
    options.fileDone = [&](const FileResult& r) {
        results.insert(r.source, r);
    };
    const RunSummary s = runExport(l->plan, *l->source, dest, options);
    EXPECT_TRUE(s.stopped);
    // Only the two finished files count as copied; the third, cut off mid-way, does not.
    EXPECT_EQ(s.copied, 2);
    EXPECT_TRUE(monotonic);
    // The third file was being written when the stop came, and it must leave no temporary file
    // behind.
    EXPECT_FALSE(hasTemporary(dest));

    // The same plan run again without options: the two earlier files are up to date and the
    // remaining six, the cut-off third included, are copied (2 + 6 = 8).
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
    // A destination inside the player makes `runExport` throw `std::runtime_error`, and the
    // unchanged digest shows nothing was written first.
    EXPECT_THROW(runExport(l->plan, *l->source, player + QStringLiteral("/Export"), {}), std::runtime_error);
    EXPECT_EQ(treeDigest(player), before);
}

// Every item of the plan gets exactly one result, at its own index and in plan order, whatever
// settles first: songs without a file and files gone from the player included.
TEST(ExportRun, EveryItemGetsOneResultInPlanOrder) {
    const QString root = test::freshDir(QStringLiteral("order"));
    const QString player = root + QStringLiteral("/player");
    // Four songs with playlists on give five plan items; the fifth is the sample playlist, whose
    // title is checked below.
    QJsonObject description = exporttest::taggedPlayer(
        {{"A", "B", "Zero"}, {"A", "B", "One"}, {"A", "B", "Two"}, {"A", "B", "Three"}});
    // "One" has no file at all; "Two"'s file is gone.
    QJsonArray tracks = description.value(QStringLiteral("tracks")).toArray();
    // Qt's JSON types are values, so the track is copied out, edited, written back into `tracks`,
    // and `tracks` is put back into `description`.
    QJsonObject one = tracks[1].toObject();
    one.remove(QStringLiteral("diskPath"));
    // "One" loses its disk path and keeps only a tag object carrying its title, so the database
    // lists a song with no file at all.
    one.insert(QStringLiteral("objects"), QJsonArray{exporttest::tagObject(1, QStringLiteral("One"))});
    tracks[1] = one;
    description.insert(QStringLiteral("tracks"), tracks);
    exporttest::writeSamplePlayerFrom(player, description);
    // Two's file, S2.mp3, is deleted after the player is written, so the database still names a
    // file that is gone.
    ASSERT_TRUE(QFile::remove(player + QStringLiteral("/iPod_Control/Music/F00/S2.mp3")));

    auto l = load(player);
    ASSERT_EQ(l->plan.items.size(), 5);
    QList<FileResult> results;
    RunOptions options;
    options.fileDone = [&](const FileResult& r) {
        results.append(r);
    };
    const RunSummary s = runExport(l->plan, *l->source, root + QStringLiteral("/dest"), options);
    ASSERT_EQ(results.size(), 5);
    const FileResult::Status expected[] = {FileResult::Copied, FileResult::Failed, FileResult::Failed,
                                           FileResult::Copied, FileResult::Copied};
    // Titles come back as the database holds them, even the playlist's "../Mix\n" with its
    // climbing part and newline. Only targets are made into safe names.
    const char* titles[] = {"Zero", "One", "Two", "Three", "../Mix\n"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i].index, i);
        EXPECT_EQ(results[i].status, expected[i]) << i;
        EXPECT_EQ(results[i].title, QString::fromUtf8(titles[i]));
    }
    EXPECT_EQ(results[1].reason, QStringLiteral("no file on the player"));
    EXPECT_EQ(results[2].reason, QStringLiteral("not found on the player"));
    EXPECT_EQ(results[3].target, QStringLiteral("A/B/Three.mp3"));
    // Two failures mean the run is not complete, and the summary counts both.
    EXPECT_FALSE(s.complete());
    EXPECT_EQ(s.failed, 2);
}

// A copy of the export folder, or the same disk under another device number or with new inode
// numbers (vfat and exFAT give new ones at every mount), is still the export's own.
TEST(ExportRun, ACopiedOrRemountedExportResumesInPlace) {
    // Eight songs are exported once; each `cp` variant then makes its own copy of that finished
    // export.
    const QString root = test::freshDir(QStringLiteral("moved"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("8")});
    auto l = load(player);
    for (const FileResult& r : run(*l, dest))
        ASSERT_EQ(r.status, FileResult::Copied) << r.reason.toStdString();
    // cp -a keeps the change times, cp -r does not: either way the bytes are the export's.
    for (const char* how : {"-a", "-r"}) {
        const QString copy = root + QStringLiteral("/copy") + QLatin1String(how);
        // `QProcess::execute` returns `cp`'s exit code, so 0 means the copy succeeded.
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QLatin1String(how), dest, copy}), 0);
        const auto before = treeDigest(copy);
        // The first pass must already find all files up to date despite the new numbers. Passing
        // twice shows that what the first pass records does not turn the second into copies.
        for (int pass = 0; pass < 2; ++pass) { // the second pass finds the numbers recorded anew
            const auto results = run(*l, copy);
            ASSERT_EQ(results.size(), l->plan.items.size());
            for (const FileResult& r : results)
                EXPECT_EQ(r.status, FileResult::UpToDate) << how << " " << r.target.toStdString();
        }
        // Removes the record from a digest, since the runs may rewrite it; every other file in the
        // copy must be left as it was.
        auto withoutRecord = [](QMap<QString, QString> tree) {
            tree.remove(QString::fromLatin1(kJournalName));
            return tree;
        };
        EXPECT_EQ(withoutRecord(treeDigest(copy)), withoutRecord(before)) << how;
    }
}

// The record in the chosen folder is outside input: someone else may have written or edited it.
// Each row edits a finished export (or a fresh folder), then runs again; what the user had
// stays as it was.
TEST(ExportRun, ARecordWrittenBySomeoneElseChangesNothingOfTheUsers) {
    // One case per row. `fresh` skips the first export, so the row starts from an empty folder.
    // `setAside` says whether the run is expected to move the existing record to a name of its
    // own.
    struct Row {
        const char* name;
        // Prepares `dest` (already exported unless `fresh`) and returns the files that must
        // keep their bytes, by path below dest.
        std::function<QMap<QString, QByteArray>(const QString& dest, Loaded& l)> edit;
        bool fresh = false;
        bool setAside = true;
    };
    // Creates missing parent folders first, then writes `bytes` as the whole file.
    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Adds one line to the record; record lines are single JSON objects separated by newlines, as
    // the split in the third row also shows.
    auto appendRecord = [](const QString& dest, const QByteArray& line) {
        QFile f(dest + QLatin1Char('/') + QLatin1String(kJournalName));
        EXPECT_TRUE(f.open(QIODevice::Append));
        f.write(line + '\n');
    };
    // With playlists off in these rows, item 0 is always a song.
    auto songItem = [](Loaded& l) -> const ExportItem& {
        return l.plan.items[0];
    };
    const Row rows[] = {
        {"a record that names a file of the user's as a song's",
         [&](const QString& dest, Loaded& l) {
             // Forges a record line that points the first song's key at notes.txt. The size,
             // change time (seconds * 1000000000 + nanoseconds, so 1 s and 5 ns becomes
             // 1000000005), device and inode all match the user's real file.
             writeFile(dest + QStringLiteral("/notes.txt"), "my notes");
             const QFileInfo notes(dest + QStringLiteral("/notes.txt"));
             struct stat st {};
             ::stat(QFile::encodeName(notes.filePath()).constData(), &st);
             const QJsonObject forged{
                 {QStringLiteral("k"), songItem(l).key},
                 {QStringLiteral("t"), QStringLiteral("notes.txt")},
                 {QStringLiteral("ss"), QStringLiteral("1")},
                 {QStringLiteral("sm"), QStringLiteral("1")},
                 {QStringLiteral("h"), QStringLiteral("0")},
                 {QStringLiteral("ts"), QString::number(st.st_size)},
                 {QStringLiteral("tm"),
                  QString::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)},
                 {QStringLiteral("dv"), QString::number(st.st_dev)},
                 {QStringLiteral("in"), QString::number(st.st_ino)}};
             appendRecord(dest, QJsonDocument(forged).toJson(QJsonDocument::Compact));
             return QMap<QString, QByteArray>{{QStringLiteral("notes.txt"), "my notes"}};
         }},
        {"leftover records naming the record itself and a user's file",
         [&](const QString& dest, Loaded&) {
             // The user's file starts like the record's name, and each appended line names, under
             // "tmp", either the record itself or that user file; the user file must survive.
             writeFile(dest + QStringLiteral("/.ipod-export-notes"), "mine");
             appendRecord(dest, R"({"tmp":".ipod-export-journal"})");
             appendRecord(dest, R"({"tmp":".ipod-export-notes"})");
             return QMap<QString, QByteArray>{{QStringLiteral(".ipod-export-notes"), "mine"}};
         }},
        {"a record of tags that are not the export's signature",
         [&](const QString& dest, Loaded&) {
             // Copies the first line of the finished export's record and adds a "tg" field to it.
             // No file needs keeping, but the record must still be set aside and no song may fail.
             const QByteArray first =
                 readAll(dest + QLatin1Char('/') + QLatin1String(kJournalName)).split('\n').value(0);
             QJsonObject record = QJsonDocument::fromJson(first).object();
             record.insert(QStringLiteral("tg"), QStringLiteral("r20\x01p1"));
             appendRecord(dest, QJsonDocument(record).toJson(QJsonDocument::Compact));
             return QMap<QString, QByteArray>{};
         }},
        {"a file of the user's under the record's name",
         [&](const QString& dest, Loaded&) {
             // In a fresh folder the record's name is already taken by a plain file of the user's;
             // it must be set aside whole, not read or overwritten.
             writeFile(dest + QLatin1Char('/') + QLatin1String(kJournalName), "my own notes\n");
             return QMap<QString, QByteArray>{};
         },
         true},
        {"an unrecorded file with the song's very bytes under its planned name",
         [&](const QString& dest, Loaded& l) {
             // A fresh folder with no record holds a file with the song's exact bytes at its
             // planned target. Nothing is set aside, and the file must keep those bytes even after
             // the song changes on the player.
             const QString target = songItem(l).target;
             const QByteArray bytes =
                 readAll(l.source->location() + QString(songItem(l).source).replace(':', '/'));
             writeFile(dest + QLatin1Char('/') + target, bytes);
             return QMap<QString, QByteArray>{{target, bytes}};
         },
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own fresh root, so the rows cannot see each other's files.
        const QString root = test::freshDir(QStringLiteral("forged"));
        const QString player = root + QStringLiteral("/player");
        const QString dest = root + QStringLiteral("/dest");
        exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("3")});
        auto l = load(player, false);
        if (!row.fresh)
            run(*l, dest);
        const QMap<QString, QByteArray> kept = row.edit(dest, *l);
        // Read before the run so a set-aside record can be checked to hold the same bytes.
        const QByteArray recordBefore = readAll(dest + QLatin1Char('/') + QLatin1String(kJournalName));

        RunSummary summary;
        QMap<QString, FileResult> results;
        RunOptions options;
        options.fileDone = [&](const FileResult& r) {
            results.insert(r.source, r);
        };
        summary = runExport(l->plan, *l->source, dest, options);
        // `recordSetAside` is a name relative to `dest`, empty when nothing was moved aside.
        EXPECT_EQ(!summary.recordSetAside.isEmpty(), row.setAside);
        if (row.setAside) { // set aside whole, under a name of its own
            EXPECT_EQ(readAll(dest + QLatin1Char('/') + summary.recordSetAside), recordBefore);
        }
        // Whatever the record said, every song must end copied or up to date, never failed.
        for (const FileResult& r : results) {
            EXPECT_TRUE(r.status == FileResult::Copied || r.status == FileResult::UpToDate)
                << r.reason.toStdString();
        }

        // The song changes on the player: the export brings its own copy up to date, nothing else.
        QFile changed(player + QString(songItem(*l).source).replace(':', '/'));
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write("a newer version");
        changed.close();
        auto l2 = load(player, false);
        runExport(l2->plan, *l2->source, dest, {});
        for (auto [path, bytes] : kept.asKeyValueRange())
            EXPECT_EQ(readAll(dest + QLatin1Char('/') + path), bytes) << path.toStdString();
    }
}

// A record is followed only to a plain file reached without links below the chosen folder.
TEST(ExportRun, ARecordIsNotFollowedThroughALink) {
    const QString root = test::freshDir(QStringLiteral("linked"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("2")});
    auto l = load(player, false);
    const auto first = run(*l, dest);
    // The artist's folder moves out, a link takes its place: the same files, by another way.
    const QString artist = first.first().target.section(QLatin1Char('/'), 0, 0);
    // The artist folder moves outside `dest` and a link takes its old name, so the recorded files
    // are still reachable, but only through the link.
    ASSERT_TRUE(QDir().rename(dest + QLatin1Char('/') + artist, root + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), dest + QLatin1Char('/') + artist));
    const auto outside = treeDigest(root + QStringLiteral("/elsewhere"));
    // Only results below the linked artist folder are checked, and each must fail as something "in
    // the way".
    for (const FileResult& r : run(*l, dest)) {
        if (!r.target.startsWith(artist + QLatin1Char('/')))
            continue;
        EXPECT_EQ(r.status, FileResult::Failed) << r.target.toStdString();
        EXPECT_TRUE(r.reason.contains(QLatin1String("in the way"))) << r.reason.toStdString();
    }
    // Nothing reachable through the link may change.
    EXPECT_EQ(treeDigest(root + QStringLiteral("/elsewhere")), outside);
}

// Playlists name the files as written, and a dry run the names its copies would get.
TEST(ExportRun, PlaylistsAndDryRunsNameTheFilesAsWritten) {
    const QString root = test::freshDir(QStringLiteral("written"));
    const QString player = root + QStringLiteral("/player");
    const QString dest = root + QStringLiteral("/dest");
    exporttest::writeSamplePlayerFrom(
        player, exporttest::taggedPlayer({{"Art", "Alb", "Two"}, {"Art", "Alb", "Three"}}));
    // A file of the user's already holds the name that "Two" would take.
    ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/Art/Alb")));
    {
        QFile mine(dest + QStringLiteral("/Art/Alb/Two.mp3"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own Two");
    }
    auto l = load(player);
    QMap<QString, FileResult> dry;
    RunOptions dryRun;
    dryRun.dryRun = true;
    dryRun.fileDone = [&](const FileResult& r) {
        // Keys by source, or by title for the playlist, so dry and real results can be paired
        // afterwards.
        dry.insert(r.source.isEmpty() ? r.title : r.source, r);
    };
    const RunSummary planned = runExport(l->plan, *l->source, dest, dryRun);
    // Both songs and the playlist would be copied. Their bytes are the two songs' sizes, which the
    // test expects to be 5000 and 5001, plus the playlist's own size from its dry result.
    EXPECT_EQ(planned.wouldCopy, 3);
    EXPECT_EQ(planned.bytesWouldCopy, 5000 + 5001 + dry.value(QStringLiteral("../Mix\n")).bytes);

    const auto results = run(*l, dest);
    const FileResult two = results.value(QStringLiteral(":iPod_Control:Music:F00:S0.mp3"));
    // S0 is "Two"; with the user's Two.mp3 in place it takes Two(1).mp3, and the user's file keeps
    // its bytes.
    EXPECT_EQ(two.target, QStringLiteral("Art/Alb/Two(1).mp3"));
    EXPECT_EQ(readAll(dest + QStringLiteral("/Art/Alb/Two.mp3")), QByteArray("the user's own Two"));
    // The dry run must have named every target exactly as the real run wrote it.
    for (const FileResult& r : results)
        EXPECT_EQ(dry.value(r.source.isEmpty() ? r.title : r.source).target, r.target);
    const QByteArray mix = readAll(dest + QStringLiteral("/Playlists/Mix.m3u8"));
    // Entries are relative to the Playlists folder, hence "../", and must name the numbered file
    // actually written.
    EXPECT_TRUE(mix.contains("\n../Art/Alb/Two(1).mp3\n")) << mix.toStdString();
    EXPECT_FALSE(mix.contains("\n../Art/Alb/Two.mp3\n")) << mix.toStdString();
}

// The player's files are looked at before anything is copied; that shows, and a stop is heard
// there too, not only once copying starts.
TEST(ExportRun, TheLookAtThePlayersFilesShowsAndStops) {
    // Wraps a real source, forwards every call to it, and counts `stat` calls, which is how the
    // test sees how many player files were looked at.
    class Counting : public ExportSource {
    public:
        explicit Counting(std::unique_ptr<ExportSource> inner) : inner_(std::move(inner)) {}
        void loadLibrary(TiPod& ipod) override { inner_->loadLibrary(ipod); }
        std::unique_ptr<SourceFile> open(const QString& p, QString& e) override { return inner_->open(p, e); }
        bool stat(const QString& p, qint64& s, qint64& m) override {
            ++stats;
            return inner_->stat(p, s, m);
        }
        QString location() const override { return inner_->location(); }
        int stats = 0;

    private:
        std::unique_ptr<ExportSource> inner_;
    };
    const QString root = test::freshDir(QStringLiteral("checking"));
    const QString player = root + QStringLiteral("/player");
    exporttest::writeSamplePlayer(player, {QStringLiteral("--songs"), QStringLiteral("20")});
    auto l = load(player, false);
    // The plan comes from `l`, but the run reads through this wrapper around a second opening of
    // the same player.
    Counting source(ExportSource::open(player));
    std::atomic<bool> stop{false};
    int checkingReports = 0;
    RunOptions options;
    options.stop = &stop;
    // Only reports from the checking phase count. Each must carry the full 20 files, and the stop
    // is asked for once five files have been checked.
    options.progress = [&](const Progress& p) {
        if (!p.checking)
            return;
        ++checkingReports;
        EXPECT_EQ(p.filesTotal, 20);
        if (p.filesDone == 5)
            stop = true;
    };
    QList<FileResult> results;
    options.fileDone = [&](const FileResult& r) {
        results.append(r);
    };
    const RunSummary s = runExport(l->plan, source, root + QStringLiteral("/dest"), options);
    EXPECT_GE(checkingReports, 5);
    // Five files were checked before the stop, and at most one more `stat` may happen before the
    // stop is heard.
    EXPECT_LE(source.stats, 6);
    EXPECT_TRUE(s.stopped);
    // The stop came before any copying, so all 20 songs are not reached, yet each still gets its
    // own result.
    EXPECT_EQ(s.notReached, 20);
    ASSERT_EQ(results.size(), 20);
    for (const FileResult& r : results)
        EXPECT_EQ(r.status, FileResult::NotReached);
}

} // namespace
