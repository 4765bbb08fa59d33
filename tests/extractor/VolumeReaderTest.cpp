/*
 * Checks that volume images made by the sample writer, or crafted by the fixture, open through
 * DriveSession and give the expected catalog: each entry's path, size and folder flag, and each
 * file's bytes read through its data fork. A parameterised suite runs the same check over every
 * partition layout and the hfsx variant. Other tests cover a fragmented file whose extents spill
 * into overflow records, decomposed names that come back composed, hard links that read their
 * shared data, and paths past the depth or length limits that are dropped with warnings. Each test
 * writes and opens its own image, so the tests share no state.
 */
#include "MacImageFixture.h"

#include "DriveSession.h"
#include "HfsVolume.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

#include <unistd.h>

using namespace extractor;
using namespace korvid::test;

namespace {

// Builds the fork from the entry's extent record and owner, then reads the whole logical size from
// offset 0 into a buffer sized beforehand; a zero-size file gives an empty array.
QByteArray readFile(const DriveSession& s, const CatalogEntry& e) {
    const Fork fork = s.volume->fork(e.dataFork.data(), e.dataFork.size(), e.forkOwner);
    QByteArray bytes(qsizetype(fork.logicalSize), '\0');
    s.volume->readFork(fork, 0, reinterpret_cast<uint8_t*>(bytes.data()), size_t(bytes.size()));
    return bytes;
}

// DriveSession takes ownership of the FileSource through the unique_ptr, so the source lives as
// long as the session.
DriveSession openImage(const QString& path) {
    return DriveSession::open(std::make_unique<FileSource>(path));
}

// One layout to try: name is the suffix of the test name, options go to writeMacImage, scheme is
// the text expected in the session's location, and hfsx is what isHfsx must report.
struct LayoutCase {
    const char* name;
    QStringList options;
    const char* scheme;
    bool hfsx;
};

class EveryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EveryLayout, FindsTheVolumeAndReadsEveryFileAsWritten) {
    const MacSample sample;
    const DriveSession s = openImage(writeMacImage(sample, GetParam().options));
    EXPECT_EQ(s.location.scheme, QString::fromLatin1(GetParam().scheme));
    EXPECT_EQ(s.volume->isHfsx(), GetParam().hfsx);
    EXPECT_EQ(s.volume->blockSize(), 4096u);
    EXPECT_EQ(s.catalog.volumeName, QStringLiteral("iPod"));
    // Any catalog warning fails the test, and the message prints every warning, one per line.
    EXPECT_TRUE(s.catalog.warnings.isEmpty()) << qPrintable(s.catalog.warnings.join(QLatin1Char('\n')));

    const std::map<QString, ExpectedFile> expected = sample.expectedFiles();
    std::map<QString, qint64> files;
    QStringList folders;
    // Folders are only collected. Each file must be one the sample expects, and its bytes must
    // match that expected file.
    for (const CatalogEntry& e : s.catalog.entries) {
        if (e.folder) {
            folders << e.path;
            continue;
        }
        files[e.path] = qint64(e.size);
        const auto it = expected.find(e.path);
        // ASSERT stops the test at the first unexpected path, so find's end iterator is never
        // dereferenced.
        ASSERT_NE(it, expected.end()) << qPrintable(e.path);
        EXPECT_EQ(readFile(s, e), it->second.bytes) << qPrintable(e.path);
    }
    std::map<QString, qint64> expectedSizes;
    for (const auto& [path, f] : expected)
        expectedSizes[path] = f.size;
    // Comparing whole maps reports missing and extra files as well as wrong sizes.
    EXPECT_EQ(files, expectedSizes);
    // These folders must be present; other folders are allowed.
    for (const char* f : {"Calendars", "Contacts", "Notes", "iPod_Control", "iPod_Control/Device",
                          "iPod_Control/iTunes", "iPod_Control/Music"})
        EXPECT_TRUE(folders.contains(QString::fromLatin1(f))) << f;
}

// The lambda names each instance after its case, so a failure reads like
// Layouts/EveryLayout.FindsTheVolumeAndReadsEveryFileAsWritten/gpt.
INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryLayout,
    ::testing::Values(LayoutCase{"apm", {}, "Apple partition map", false},
                      LayoutCase{"mbr", {QStringLiteral("--layout"), QStringLiteral("mbr")}, "MBR", false},
                      LayoutCase{"gpt", {QStringLiteral("--layout"), QStringLiteral("gpt")}, "GPT", false},
                      LayoutCase{
                          "bare", {QStringLiteral("--layout"), QStringLiteral("bare")}, "bare volume", false},
                      LayoutCase{"hfsx", {QStringLiteral("--hfsx")}, "Apple partition map", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeReader, FollowsTheExtentsOverflowFileForAFragmentedFile) {
    const MacSample sample;
    const DriveSession s =
        openImage(writeMacImage(sample, {QStringLiteral("--fragments"), QStringLiteral("20")}));
    const CatalogEntry* largest = nullptr;
    // The strict comparison keeps the first of several equally large files.
    for (const CatalogEntry& e : s.catalog.entries)
        if (!e.folder && (!largest || e.size > largest->size))
            largest = &e;
    ASSERT_NE(largest, nullptr);
    const Fork fork = s.volume->fork(largest->dataFork.data(), largest->dataFork.size(), largest->forkOwner);
    EXPECT_EQ(fork.extents.size(), 20u) << "eight in the file record, twelve from two overflow records";
    EXPECT_EQ(readFile(s, *largest), sample.expectedFiles().at(largest->path).bytes);
}

// Names written with combining marks must come back equal to the composed UTF-8 literals, and a
// folder with nothing in it must still be listed.
TEST(VolumeReader, ComposesDecomposedNamesAndKeepsFolderContent) {
    const QString tree = freshDir(QStringLiteral("tree"));
    const QString cafe = QString::fromUtf8("Café ünï.txt");
    const QString tokyo = QString::fromUtf8("東京/Ärger 1.mp3");
    QDir().mkpath(tree + QStringLiteral("/東京"));
    QDir().mkpath(tree + QStringLiteral("/empty folder"));
    writeAll(tree + QLatin1Char('/') + cafe, "cafe");
    writeAll(tree + QLatin1Char('/') + tokyo, "tokyo");
    const QString image = freshDir(QStringLiteral("img")) + QStringLiteral("/t.img");
    ASSERT_EQ(runTool(QStringLiteral("sample-player"), {QStringLiteral("mac"), QStringLiteral("--out"), image,
                                                        QStringLiteral("--tree"), tree}),
              0);
    // The writer stores names decomposed, as the volume format wants them.
    EXPECT_TRUE(readAll(image).contains(QByteArray::fromHex("00650301")));

    const DriveSession s = openImage(image);
    std::map<QString, QByteArray> files;
    QStringList folders;
    for (const CatalogEntry& e : s.catalog.entries) {
        if (e.folder)
            folders << e.path;
        else
            files[e.path] = readFile(s, e);
    }
    EXPECT_EQ(files, (std::map<QString, QByteArray>{{cafe, "cafe"}, {tokyo, "tokyo"}}));
    // The folders are compared as a list, so their order in the catalog matters too.
    EXPECT_EQ(folders, (QStringList{QStringLiteral("empty folder"), QString::fromUtf8("東京")}));
}

TEST(VolumeReader, HardLinksReadTheirFileAndThePrivateFolderStaysHidden) {
    const QString tree = freshDir(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/sub"));
    writeAll(tree + QStringLiteral("/a.txt"), "shared content");
    // link gives a.txt a second name, sub/b.txt, so the writer stores one shared file that two
    // catalog entries point to.
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/a.txt")).constData(),
                     QFile::encodeName(tree + QStringLiteral("/sub/b.txt")).constData()),
              0);
    writeAll(tree + QStringLiteral("/c.txt"), "alone");
    const QString image = freshDir(QStringLiteral("img")) + QStringLiteral("/l.img");
    ASSERT_EQ(runTool(QStringLiteral("sample-player"), {QStringLiteral("mac"), QStringLiteral("--out"), image,
                                                        QStringLiteral("--tree"), tree}),
              0);
    // "HFS+ Pri" in the big-endian UTF-16 of catalog names
    ASSERT_TRUE(readAll(image).contains(QByteArray::fromHex("004800460053002b0020005000720069")))
        << "the data lives in the private folder";

    const DriveSession s = openImage(image);
    std::map<QString, QByteArray> files;
    QStringList folders;
    for (const CatalogEntry& e : s.catalog.entries) {
        if (e.folder)
            folders << e.path;
        else
            files[e.path] = readFile(s, e);
    }
    // Both names must read the same bytes, and the private folder that holds the data must not
    // appear among the folders.
    EXPECT_EQ(files, (std::map<QString, QByteArray>{{QStringLiteral("a.txt"), "shared content"},
                                                    {QStringLiteral("c.txt"), "alone"},
                                                    {QStringLiteral("sub/b.txt"), "shared content"}}));
    EXPECT_EQ(folders, QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(s.catalog.warnings.isEmpty()) << qPrintable(s.catalog.warnings.join(QLatin1Char('\n')));
}

// Every entry keeps its path from the root, so a deep chain of long names would build text
// with the square of its length: paths past 1024 folders or 4096 characters are left out, each
// with one warning for the first folder or file that passes the limit.
TEST(VolumeReader, LeavesOutWhatLiesTooDeepOrTooFarWithOneWarningEach) {
    // Joins depth generated names with '/'; for example chain(3, one) is "d/d/d".
    const auto chain = [](int depth, const std::function<QString(int)>& name) {
        QStringList parts;
        for (int i = 0; i < depth; ++i)
            parts << name(i);
        return parts.join(QLatin1Char('/'));
    };
    const auto one = [](int) {
        return QStringLiteral("d");
    };
    // Each level is 250 copies of a different letter: level 0 is all 'a', level 1 is all 'b', and
    // so on.
    const auto long250 = [](int i) {
        return QString(250, QChar(u'a' + i));
    };
    // deep: both files share the first 1024 "d" folders, so exactly 1024 are listed and "kept"
    // sits at 1024 slashes; the folders from 1025 down to "gone" are dropped with one warning.
    // long: 16 levels make 16 × 250 + 15 = 4015 characters, so "/kept" ends at 4020 and stays, the
    // 100-x name reaches 4116 and warns, and the 17th folder, at 17 × 250 + 16 = 4266, warns once
    // while its "gone" is left out with it.
    const struct {
        const char* name;
        std::map<QString, QByteArray> files;
        int folders;          // listed
        QStringList kept;     // files listed but for "top.txt", as "<folders> deep: <name>"
        QStringList warnings; // what each warning says
    } cases[] = {
        {"deep",
         {{chain(1024, one) + QStringLiteral("/kept"), "k"},
          {chain(1030, one) + QStringLiteral("/gone"), "g"}},
         1024,
         {QStringLiteral("1024 deep: kept")},
         {QStringLiteral("deeper than 1024 folders")}},
        {"long",
         {{chain(16, long250) + QStringLiteral("/kept"), "k"},
          {chain(16, long250) + QLatin1Char('/') + QString(100, u'x'), "g"},
          {chain(17, long250) + QStringLiteral("/gone"), "g"}},
         16,
         {QStringLiteral("16 deep: kept")},
         {QStringLiteral("its path would pass 4096 characters"),
          QStringLiteral("its path would pass 4096 characters")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QByteArray> files = c.files;
        // Every case also gets a file at the root, which must always be listed and is left out of
        // the kept list.
        files[QStringLiteral("top.txt")] = "top";
        const DriveSession s = openImage(writeCraftedImage(files));
        int folders = 0;
        QStringList kept;
        for (const CatalogEntry& e : s.catalog.entries) {
            if (e.folder)
                ++folders;
            else if (e.path != QLatin1String("top.txt"))
                kept << QStringLiteral("%1 deep: %2").arg(e.path.count(QLatin1Char('/'))).arg(e.name);
            EXPECT_LE(e.path.size(), 4096);
        }
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(kept, c.kept);
        ASSERT_EQ(s.catalog.warnings.size(), c.warnings.size()) << qPrintable(s.catalog.warnings.join(u'\n'));
        for (qsizetype i = 0; i < c.warnings.size(); ++i)
            EXPECT_TRUE(s.catalog.warnings[i].endsWith(c.warnings[i])) << qPrintable(s.catalog.warnings[i]);
    }
}

} // namespace
