// Cross-checks with independent HFS+ implementations: volumes written by xorriso are read by
// the extractor; volumes written by sample-player are read by libfshfs and the hfsplus tools.

#include "MacImageFixture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>
#include <unistd.h>

using namespace korvid::test;

namespace {

// Outcome of one external tool run; code stays -1, with out and err empty, when the tool is not on
// PATH, overruns the timeout or does not exit normally.
struct Peer {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 120000 ms (two minutes). A non-empty home replaces HOME in a copy of the system
// environment, so calls given the same folder share whatever the tool keeps there.
Peer runPeer(const QString& program, const QStringList& args, const QString& home = QString()) {
    Peer r;
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return r;
    QProcess p;
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        p.setProcessEnvironment(env);
    }
    // Stdin is the null device, so a tool that reads input sees end of input at once instead of
    // blocking until the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(exe, args);
    // After a timeout the process is killed and waited for again, so it has ended before QProcess
    // goes out of scope.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Skips the calling test when the program is not on PATH. program must be a string literal,
// because the message joins it to the next literal.
#define REQUIRE_PEER(program)                                                                                \
    if (QStandardPaths::findExecutable(QStringLiteral(program)).isEmpty())                                   \
    GTEST_SKIP() << program " is not installed (scripts/install-deps installs it)"

// Contents of a written folder, keyed by paths relative to its root; ordered containers let
// whole-container EXPECT_EQ compare them.
struct Tree {
    std::map<QString, QByteArray> files; // path → content
    std::set<QString> folders;
};

// A player folder from the sample writer plus names a Mac volume must carry through.
Tree writeTree(const QString& root) {
    // EXPECT is used because ASSERT cannot return from a function that returns Tree; a failure is
    // recorded and the walk below still runs.
    EXPECT_EQ(runTool(QStringLiteral("sample-player"),
                      {QStringLiteral("music"), QStringLiteral("--out"), root, QStringLiteral("--with-files"),
                       QStringLiteral("--songs"), QStringLiteral("25"), QStringLiteral("--seed"),
                       QStringLiteral("4"), QStringLiteral("--max-size"), QStringLiteral("300000")}),
              0);
    // Calendars stays empty, so every reader must also report an empty folder.
    QDir().mkpath(root + QStringLiteral("/Calendars"));
    QDir().mkpath(root + QStringLiteral("/Notes/Old notes"));
    writeAll(root + QString::fromUtf8("/Café ünï.txt"), "café");
    writeAll(root + QStringLiteral("/Notes/read me.txt"), QByteArray(5000, 'n'));
    // A second name of the same file.
    EXPECT_EQ(::link(QFile::encodeName(root + QStringLiteral("/Notes/read me.txt")).constData(),
                     QFile::encodeName(root + QStringLiteral("/Notes/Old notes/same.txt")).constData()),
              0);
    // The walk reads back what is on disk, so the writer's files and the additions above all land
    // in the Tree. Hidden brings in dot files, and both hard-linked names appear as separate files
    // with the same bytes.
    Tree t;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir())
            t.folders.insert(relative);
        else
            t.files[relative] = readAll(it.filePath());
    }
    return t;
}

// Hex MD5 of the bytes, compared with the first column of fshfsinfo's bodyfile.
QByteArray md5(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex();
}

// Files and folders of the extractor's listing.
void listWithExtractor(const QString& image, std::map<QString, qint64>& files, std::set<QString>& folders) {
    // An ASSERT here returns only from this helper; the caller's checks still run on whatever was
    // collected.
    QByteArray out, err;
    ASSERT_EQ(runTool(QStringLiteral("AppleMobileBackup"), {QStringLiteral("l"), image}, &out, &err), 0)
        << err.constData();
    // Matches rows of a timestamp, 'dir ' or 'file', a size or '-', two spaces, then the path;
    // other lines are skipped. A row ending 'file   5000  Notes/read me.txt' yields
    // files["Notes/read me.txt"] = 5000.
    static const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (dir |file) +(\d+|-)  (.+)$)"),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == QLatin1String("dir "))
            folders.insert(m.captured(3));
        else
            files[m.captured(3)] = m.captured(2).toLongLong();
    }
}

TEST(XorrisoVolumes, TheExtractorListsTheSameTreeAndExtractsTheSameBytes) {
    REQUIRE_PEER("xorriso");
    const QString work = freshDir(QStringLiteral("xorriso"));
    const Tree tree = writeTree(work + QStringLiteral("/tree"));
    const QString image = work + QStringLiteral("/player.iso");
    const Peer made =
        runPeer(QStringLiteral("xorriso"),
                {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-hfsplus"),
                 QStringLiteral("-apm-block-size"), QStringLiteral("2048"), QStringLiteral("-quiet"),
                 QStringLiteral("-o"), image, work + QStringLiteral("/tree")});
    ASSERT_EQ(made.code, 0) << made.err.constData();

    std::map<QString, qint64> files;
    std::set<QString> folders;
    listWithExtractor(image, files, folders);
    std::map<QString, qint64> expected;
    for (const auto& [path, bytes] : tree.files)
        expected[path] = bytes.size();
    EXPECT_EQ(files, expected);
    EXPECT_EQ(folders, tree.folders);

    const QString out = work + QStringLiteral("/out");
    QByteArray log, err;
    ASSERT_EQ(runTool(QStringLiteral("AppleMobileBackup"),
                      {QStringLiteral("e"), image, QStringLiteral("-r"), QStringLiteral("-y"),
                       QStringLiteral("-bd"), QStringLiteral("-o") + out, QStringLiteral("*")},
                      &log, &err),
              0)
        << err.constData();
    // Each file is read by its last path component directly under out, so this check holds only
    // while the tree's file names are distinct.
    for (const auto& [path, bytes] : tree.files)
        EXPECT_EQ(readAll(out + QLatin1Char('/') + path.section(QLatin1Char('/'), -1)), bytes)
            << qPrintable(path);
}

// fshfsinfo's bodyfile: path → (size, MD5) of the files, and the folders.
void readWithFshfsinfo(const QString& image, qint64 offset,
                       std::map<QString, std::pair<qint64, QByteArray>>& files, std::set<QString>& folders) {
    const QString body = freshDir(QStringLiteral("body")) + QStringLiteral("/body.txt");
    const Peer r = runPeer(QStringLiteral("fshfsinfo"),
                           {QStringLiteral("-o"), QString::number(offset), QStringLiteral("-H"),
                            QStringLiteral("-d"), QStringLiteral("-B"), body, image});
    ASSERT_EQ(r.code, 0) << r.out.constData() << r.err.constData();
    // Fields split on '|' are used as 0 MD5, 1 path, 3 mode, 6 size. Lines with fewer than seven
    // fields, such as the empty one after the last newline, are skipped.
    for (const QByteArray& line : readAll(body).split('\n')) {
        const QList<QByteArray> f = line.split('|');
        // The volume's own folder of hard-link data is not part of the tree.
        if (f.size() < 7 || f[1] == "/" || f[1].contains("HFS+ Private Data"))
            continue;
        // The volume keeps names decomposed; the folder it was written from has them composed.
        const QString path = QString::fromUtf8(f[1]).mid(1).normalized(QString::NormalizationForm_C);
        // A mode starting with 'd' marks a folder; everything else counts as a file, including
        // both names of the hard-linked file.
        if (f[3].startsWith('d'))
            folders.insert(path);
        else
            files[path] = {f[6].toLongLong(), f[0]};
    }
}

TEST(FshfsinfoReadsOurVolumes, TheSameTreeAndContentsAsTheFolderItWasWrittenFrom) {
    REQUIRE_PEER("fshfsinfo");
    const QString work = freshDir(QStringLiteral("fshfs"));
    const Tree tree = writeTree(work + QStringLiteral("/tree"));
    const QString image = work + QStringLiteral("/ours.img");
    ASSERT_EQ(
        runTool(QStringLiteral("sample-player"), {QStringLiteral("mac"), QStringLiteral("--out"), image,
                                                  QStringLiteral("--tree"), work + QStringLiteral("/tree")}),
        0);
    std::map<QString, std::pair<qint64, QByteArray>> files, expected;
    std::set<QString> folders;
    // 1 << 20 = 1048576 bytes is the offset handed to fshfsinfo for a volume written by
    // sample-player's mac mode.
    readWithFshfsinfo(image, 1 << 20, files, folders);
    for (const auto& [path, bytes] : tree.files)
        expected[path] = {bytes.size(), md5(bytes)};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(folders, tree.folders);
}

TEST(FshfsinfoReadsOurVolumes, AManyLevelCatalogAndAFragmentedFile) {
    REQUIRE_PEER("fshfsinfo");
    const MacSample sample{2000, 6, 100, 3000};
    const QString image = writeMacImage(sample);
    std::map<QString, std::pair<qint64, QByteArray>> files, expected;
    std::set<QString> folders;
    readWithFshfsinfo(image, 1 << 20, files, folders);
    QString largest;
    for (const auto& [path, f] : sample.expectedFiles()) {
        expected[path] = {f.size, md5(f.bytes)};
        // expected[largest] is read only once largest is set, after that entry was inserted, so
        // the lookup never adds an entry.
        if (largest.isEmpty() || f.size > expected[largest].first)
            largest = path;
    }
    EXPECT_EQ(files, expected);
    // A lookup by path walks the index nodes down by key order, without regard to case.
    const Peer r = runPeer(QStringLiteral("fshfsinfo"),
                           {QStringLiteral("-o"), QString::number(1 << 20), QStringLiteral("-F"),
                            QLatin1Char('/') + largest.toUpper(), image});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // The path is uppercased, folders included, so this passes only if fshfsinfo finds the file by
    // a case-blind key lookup and reports its size.
    EXPECT_TRUE(r.out.contains("Size\t\t\t: " + QByteArray::number(expected[largest].first)))
        << r.out.constData();
}

// hfsplus reads the second header from 512-byte sector 1 of whatever it opens (it takes every
// device for three sectors long), so every volume, xorriso's included, fails there. The copy
// it checks carries the header in that sector too; nothing else is changed.
QString copyForHfsplus(const QString& image) {
    // The replacement is also 512 bytes, so the size and every other offset stay unchanged; the
    // image must be at least 1536 bytes.
    QByteArray bytes = readAll(image);
    bytes.replace(512, 512, bytes.mid(1024, 512));
    const QString copy = freshDir(QStringLiteral("hfsplus")) + QStringLiteral("/volume.img");
    writeAll(copy, bytes);
    return copy;
}

TEST(HfsplusReadsOurVolumes, HeaderCheckIsCleanAndTheToolsReadTheTreeAndTheFragmentedFile) {
    REQUIRE_PEER("hpfsck");
    const MacSample sample{40, 8, 4096, 250000};
    const QString volume =
        copyForHfsplus(writeMacImage(sample, {QStringLiteral("--layout"), QStringLiteral("bare")}));

    // hpfsck compares record offsets before swapping their bytes on this machine's byte order,
    // so its B-tree pass stops on any volume with a few records; its volume header checks run.
    const Peer check = runPeer(QStringLiteral("hpfsck"), {volume});
    const QString report = QString::fromUtf8(check.out);
    // Only the report before the Extents B-tree heading is judged. ASSERT_GT also fails when the
    // heading is missing (-1).
    const qsizetype trees = report.indexOf(QLatin1String("*** Checking Extents Btree:"));
    ASSERT_GT(trees, 0) << qPrintable(report);
    // Accepted lines are the two header headings, the last-mount line and the '0.01' line, a
    // total-blocks complaint ending 'expected 0', 'Done ***' lines and blank lines; any other
    // message fails.
    static const QRegularExpression known(QStringLiteral(
        R"(^\*\*\* Checking (Backup )?Volume Header:$|^Volume was last Mounted by unknnown implemenatation: $|^0\.01$|)"
        R"(^Invalid total blocks [0-9A-F]+, expected 0\s+Done \*\*\*$|^\s*Done \*\*\*$|^$)"));
    for (const QString& line : report.left(trees).split(QLatin1Char('\n')))
        EXPECT_TRUE(known.match(line).hasMatch()) << "hpfsck: " << qPrintable(line);

    // Every later hp* call gets this home, so it works on the volume hpmount opened and the folder
    // hpcd last entered.
    const QString home = freshDir(QStringLiteral("home"));
    ASSERT_EQ(runPeer(QStringLiteral("hpmount"), {QStringLiteral("-r"), volume}, home).code, 0);
    const Peer listing = runPeer(QStringLiteral("hpls"), {QStringLiteral("-R")}, home);
    ASSERT_EQ(listing.code, 0) << listing.err.constData();
    std::set<QString> seen;
    QString folder;
    // hpls -R prints a './path:' heading before each folder's entries, and entries before the
    // first heading belong to the root. A heading './a/b:' makes later entries 'a/b/<name>'.
    for (const QString& line : QString::fromUtf8(listing.out).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("./")) && line.endsWith(QLatin1Char(':')))
            folder = line.mid(2, line.size() - 3) + QLatin1Char('/');
        else if (!line.isEmpty())
            seen.insert(folder + line);
    }
    const std::map<QString, ExpectedFile> expected = sample.expectedFiles();
    // Only presence is checked; seen may also hold folders.
    for (const auto& [path, f] : expected)
        EXPECT_TRUE(seen.count(path)) << qPrintable(path);

    QString largest;
    for (const auto& [path, f] : expected)
        if (largest.isEmpty() || f.size > expected.at(largest).size)
            largest = path;
    // Enters up to three components, then copies by the last one, so this relies on the largest
    // file lying exactly three folders deep.
    for (const QString& name : largest.split(QLatin1Char('/')).mid(0, 3))
        ASSERT_EQ(runPeer(QStringLiteral("hpcd"), {name}, home).code, 0) << qPrintable(name);
    const QString copied = home + QStringLiteral("/copied");
    ASSERT_EQ(runPeer(QStringLiteral("hpcopy"),
                      {QStringLiteral("-r"), largest.section(QLatin1Char('/'), -1), copied}, home)
                  .code,
              0);
    EXPECT_EQ(readAll(copied), expected.at(largest).bytes) << "hpcopy follows the extents overflow file too";
    // Unmounting is cleanup; its result is not checked.
    runPeer(QStringLiteral("hpumount"), {}, home);
}

} // namespace
