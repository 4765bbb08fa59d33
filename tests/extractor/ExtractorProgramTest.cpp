/*
 * Runs the built extractor binary as a child process against disk images and checks its exit
 * codes, its terminal text, the files it writes and the "report:" lines it prints for the music
 * window. extractor() starts one run and collects the exit code, stdout and stderr into a
 * ProgramRun, and reports() picks the report lines out of stdout. The ExtractorProgram suite
 * writes one sample player image before its tests and shares its path through image_; the
 * ExtractorOutput tests craft small images of their own. Several tests hash an image before and
 * after a run to show the extractor only reads it.
 */
#include "MacImageFixture.h"

#include "Folders.h"
#include "TerminalText.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvid::test;

namespace {

// Result of one run; the defaults stay as they are when the run timed out, so a timeout reads as
// code -1 with empty texts.
struct ProgramRun {
    int code = -1;
    QString out;
    QString err;

    // The "report:" lines, which stand for the messages to the music window.
    QStringList reports() const {
        // "report: " is eight characters, so mid(8) keeps only the message, e.g. "report: send
        // WM_COPYDATA ..." gives "send WM_COPYDATA ...".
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
    // Waits at most 60 s; on timeout the process is killed and reaped, so no run outlives its
    // test.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash maps to -1, so it can never pass for exit code 0, 1 or 2.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray sha256(const QString& path) {
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// The byte count is the UTF-16 size plus a two-byte terminator: code 102 with text "-1" prints "(6
// bytes)".
QString copyDataLine(int code, const QString& text) {
    return QStringLiteral("send WM_COPYDATA code %1 text \"%2\" (%3 bytes) to TFormMain \"korvidtunedrain\"")
        .arg(code)
        .arg(text)
        .arg(2 * text.size() + 2);
}

class ExtractorProgram : public ::testing::Test {
protected:
    // The image is written once for the whole suite; writeMacImage fails the running test if the
    // tool fails, and the path is still stored.
    static void SetUpTestSuite() { image_ = new QString(writeMacImage(sample())); }
    static void TearDownTestSuite() { delete image_; }
    // Default options, so expectedFiles() describes exactly the image written above.
    static MacSample sample() { return MacSample{}; }

    static QString* image_;
};
QString* ExtractorProgram::image_ = nullptr;

TEST_F(ExtractorProgram, ASongExtractionWritesTheFileUnderItsOwnNameWhateverTheCaseOfThePattern) {
    const auto expected = sample().expectedFiles();
    // A song whose name on the disk is in another case than in the database.
    QString path;
    // Keeps the last song path whose file name is not already all upper case, so the upper-cased
    // pattern below differs from it in case.
    for (const auto& [p, f] : expected)
        if (p.contains(QLatin1String("/Music/")) &&
            p.section(QLatin1Char('/'), -1) != p.section(QLatin1Char('/'), -1).toUpper())
            path = p;
    ASSERT_FALSE(path.isEmpty());
    // Turns the path into a Windows-style pattern in capitals: "a/B/c.mp3" becomes "*\A\B\C.MP3".
    const QString pattern =
        QStringLiteral("*\\") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toUpper();
    // The target has a space and a trailing slash, and below it is passed wrapped in literal
    // quotation marks.
    const QString target = freshDir(QStringLiteral("target")) + QStringLiteral("/My Music/");
    // The folder still carries its quotation marks, as when a shell passed them on.
    const ProgramRun r = extractor({QStringLiteral("e"), *image_, QStringLiteral("-r"), QStringLiteral("-y"),
                                    QStringLiteral("-bd"), QStringLiteral("-o\"%1\"").arg(target), pattern});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // The file lands directly in the target under the last part of its path, in the case it has on
    // the disk.
    const QString written = target + path.section(QLatin1Char('/'), -1);
    EXPECT_EQ(readAll(written), expected.at(path).bytes);
    // The same seconds count that writeCraftedImage gives its files.
    EXPECT_EQ(QFileInfo(written).lastModified().toSecsSinceEpoch(), 1709294400) << "the file keeps its date";
    EXPECT_TRUE(r.out.contains(path)) << "a person sees what was extracted";
}

TEST_F(ExtractorProgram, NeverChangesTheDrive) {
    const QString copy = freshDir(QStringLiteral("ro")) + QStringLiteral("/ro.img");
    ASSERT_TRUE(QFile::copy(*image_, copy));
    // A read-only copy, so a write by the extractor would fail.
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray before = QCryptographicHash::hash(readAll(copy), QCryptographicHash::Sha256);
    const QDateTime modified = QFileInfo(copy).lastModified();

    EXPECT_EQ(extractor({QStringLiteral("l"), copy}).code, 0);
    EXPECT_EQ(extractor({QStringLiteral("e"), copy, QStringLiteral("-y"), QStringLiteral("-o") + freshDir(),
                         QStringLiteral("*")})
                  .code,
              0);
    // Both content and modification time must be unchanged after a listing and a full extraction.
    EXPECT_EQ(QCryptographicHash::hash(readAll(copy), QCryptographicHash::Sha256), before);
    EXPECT_EQ(QFileInfo(copy).lastModified(), modified);
}

TEST_F(ExtractorProgram, KeepsExistingFilesUnlessToldToReplaceThem) {
    const QString out = freshDir(QStringLiteral("keep"));
    // A plain file already holding the name the extraction will use.
    writeAll(out + QStringLiteral("/iTunesDB"), "mine");
    const ProgramRun kept =
        extractor({QStringLiteral("e"), *image_, QStringLiteral("-o") + out, QStringLiteral("*iTunesDB")});
    // Without -y the run fails with code 1, names -y in its error, keeps "mine" and ends with the
    // failed completion, code 102 with "-1".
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
    // A listing line: date and time, two spaces, "file", the size padded by spaces, two spaces,
    // the path; the size is captured to compare with the expected file.
    static const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  file +(\d+)  iPod_Control/iTunes/iTunesDB$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(list.out);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(list.out);
    EXPECT_EQ(m.captured(1).toLongLong(),
              sample().expectedFiles().at(QStringLiteral("iPod_Control/iTunes/iTunesDB")).size);
    EXPECT_TRUE(list.out.contains(QLatin1String("Apple partition map"))) << qPrintable(list.out);

    // An unknown option gives code 2 and the usage text, and still exactly one report: the failed
    // completion.
    const ProgramRun usage = extractor({QStringLiteral("e"), *image_, QStringLiteral("-q")});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.contains(QLatin1String("Usage:")));
    EXPECT_EQ(usage.reports(), QStringList{copyDataLine(102, QStringLiteral("-1"))})
        << "the music window waits for the completion even then";
    // Asking for help succeeds; no arguments at all is a command-line error.
    EXPECT_EQ(extractor({QStringLiteral("--help")}).code, 0);
    EXPECT_EQ(extractor({}).code, 2);
}

TEST(TerminalText, EscapesEveryInvisibleOrMovingCharacterReversibly) {
    // Each row pairs a raw name with its printed form; the table covers plain text, C0 and C1
    // controls and DEL, a literal backslash, invisible or direction-changing marks, lone
    // surrogates, and printable non-ASCII that stays as it is.
    const struct {
        QString raw;
        QString printed;
    } cases[] = {
        {QStringLiteral("plain name.mp3"), QStringLiteral("plain name.mp3")},
        {QString(QChar(0)) + QChar(0x1F) + QChar(0x7F) + QChar(0x85) + QChar(0x9F),
         QStringLiteral("\\x00\\x1F\\x7F\\x85\\x9F")},
        {QStringLiteral("C:\\x00"), QStringLiteral("C:\\\\x00")}, // the escape character itself
        {QString(QChar(0x2028)) + QChar(0x2066) + QChar(0x200F),
         QStringLiteral("\\u{2028}\\u{2066}\\u{200F}")},
        {QString(QChar(0xD83C)) + QStringLiteral("x") + QChar(0xDFB5), QStringLiteral("\\u{D83C}x\\u{DFB5}")},
        {QString::fromUtf8("caf\u00e9 \U0001F3B5"), QString::fromUtf8("caf\u00e9 \U0001F3B5")},
    };
    // Each row is checked both ways, so printing can be undone exactly.
    for (const auto& c : cases) {
        EXPECT_EQ(extractor::terminalText(c.raw), c.printed);
        EXPECT_EQ(extractor::fromTerminalText(c.printed), c.raw);
    }
    // Malformed or unknown escapes, such as a single hex digit or an unknown letter, come back
    // unchanged from fromTerminalText.
    for (const char* odd : {"\\", "\\x4", "\\u{12}", "\\u{12345}", "\\q"})
        EXPECT_EQ(extractor::fromTerminalText(QString::fromLatin1(odd)), QString::fromLatin1(odd));
}

// Extraction drops folders, so names from different folders meet in one; on a target that
// ignores case, names that differ only in case meet too.
TEST(ExtractorOutput, NamesThatMeetInTheFolderAreExtractedOnceNeverOverEachOther) {
    // A and C hold the same name, B differs from it only in case, and C also holds a name no one
    // else has.
    const QString image = writeCraftedImage({{QStringLiteral("A/Song.mp3"), "first"},
                                             {QStringLiteral("B/song.MP3"), "second"},
                                             {QStringLiteral("C/Song.mp3"), "third"},
                                             {QStringLiteral("C/Other.mp3"), "other"}});
    const QByteArray before = sha256(image);
    const QString out = freshDir(QStringLiteral("meet"));
    const ProgramRun r = extractor({QStringLiteral("e"), image, QStringLiteral("-r"), QStringLiteral("-y"),
                                    QStringLiteral("-o") + out, QStringLiteral("*.mp3")});
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    // Only two files remain, and "Song.mp3" holds A's bytes; B and C are skipped with a warning on
    // stderr naming the file they met.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Other.mp3"), QStringLiteral("Song.mp3")}));
    EXPECT_EQ(readAll(out + QStringLiteral("/Song.mp3")), QByteArray("first"));
    EXPECT_TRUE(r.err.contains(QLatin1String("B/song.MP3 not extracted: A/Song.mp3"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("C/Song.mp3 not extracted: A/Song.mp3"))) << qPrintable(r.err);
    EXPECT_EQ(sha256(image), before);
}

// What already has the name in the folder: only a plain file is ever replaced, and only with
// -y; a link is neither followed nor replaced.
TEST(ExtractorOutput, ReplacesOnlyAPlainFileAndNeverGoesThroughALink) {
    const QString image = writeCraftedImage({{QStringLiteral("iPod_Control/iTunes/iTunesDB"), "database"}});
    const QByteArray before = sha256(image);
    // What already stands at the target name before the run.
    enum Kind { Plain, LinkToFile, DanglingLink, Folder, Fifo };
    const struct {
        Kind kind;
        bool replace;
        bool replaced;
    } cases[] = {
        {Plain, false, false},     {Plain, true, true},          {LinkToFile, false, false},
        {LinkToFile, true, false}, {DanglingLink, false, false}, {DanglingLink, true, false},
        {Folder, true, false},     {Fifo, false, false},         {Fifo, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.replace ? " with -y" : ""));
        // A fresh root per row; "outside" sits next to the output folder, so a write through a
        // link would change it.
        const QString root = freshDir(QStringLiteral("there"));
        const QString out = root + QStringLiteral("/out");
        const QString outside = root + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(out));
        writeAll(outside, "outside");
        // The target as local bytes for the POSIX calls below.
        const QByteArray target = QFile::encodeName(out + QStringLiteral("/iTunesDB"));
        switch (c.kind) {
        case Plain:
            writeAll(QFile::decodeName(target), "mine");
            break;
        case LinkToFile:
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), target.constData()), 0);
            break;
        case DanglingLink:
            ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/nowhere")).constData(),
                                target.constData()),
                      0);
            break;
        case Folder:
            ASSERT_EQ(::mkdir(target.constData(), 0700), 0);
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(target.constData(), 0600), 0);
            break;
        }
        // lstat describes the link itself, not what it points to, so a followed link still shows
        // up as a change.
        struct stat old {};
        ASSERT_EQ(::lstat(target.constData(), &old), 0);

        QStringList args{QStringLiteral("e"), image, QStringLiteral("-o") + out, QStringLiteral("*iTunesDB")};
        if (c.replace)
            args << QStringLiteral("-y");
        const ProgramRun r = extractor(args);
        EXPECT_EQ(r.code, c.replaced ? 0 : 1) << qPrintable(r.err);
        struct stat now {};
        ASSERT_EQ(::lstat(target.constData(), &now), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(readAll(QFile::decodeName(target)), QByteArray("database"));
        } else {
            // Same inode and same mode show the entry was neither replaced nor changed in type.
            EXPECT_EQ(now.st_ino, old.st_ino) << "left as it was";
            EXPECT_EQ(now.st_mode, old.st_mode);
            EXPECT_EQ(r.reports().back(), copyDataLine(102, QStringLiteral("-1")));
        }
        if (c.kind == Plain && !c.replaced) {
            EXPECT_EQ(readAll(QFile::decodeName(target)), QByteArray("mine"));
        }
        // The link's target stays unchanged, and the dangling link's target is never created.
        EXPECT_EQ(readAll(outside), QByteArray("outside"));
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/nowhere")));
        // System is needed to list FIFOs and dangling links; exactly one entry means nothing else
        // was created beside the target.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{QStringLiteral("iTunesDB")})
            << "no temporary file left behind";
    }
    EXPECT_EQ(sha256(image), before);
}

// A name can hold any character; none may reach the terminal as a control sequence, and the
// printed form gives the name back.
TEST(ExtractorOutput, NamesArePrintedWithControlCharactersEscaped) {
    // The name holds an ESC ] title sequence ended by BEL, a right-to-left override, a backslash
    // and a newline.
    const QString name = QStringLiteral("a\x1b]0;owned\x07") + QChar(0x202E) + QStringLiteral("b\\c\nd.mp3");
    const QString image =
        writeCraftedImage({{QStringLiteral("Music/") + name, "x"}, {QStringLiteral("Other/") + name, "y"}});
    const QByteArray before = sha256(image);
    const QString escaped = QStringLiteral("Music/") + extractor::terminalText(name);
    EXPECT_EQ(escaped, QStringLiteral("Music/a\\x1B]0;owned\\x07\\u{202E}b\\\\c\\x0Ad.mp3"));
    EXPECT_EQ(extractor::fromTerminalText(escaped), QStringLiteral("Music/") + name);

    const QString out = freshDir(QStringLiteral("escape"));
    const ProgramRun list = extractor({QStringLiteral("l"), image});
    const ProgramRun extracted =
        extractor({QStringLiteral("e"), image, QStringLiteral("-o") + out, QStringLiteral("*.mp3")});
    EXPECT_EQ(list.code, 0) << qPrintable(list.err);
    EXPECT_EQ(extracted.code, 0) << qPrintable(extracted.err);
    // The listing shows the escaped path after two spaces and ends the line after it.
    EXPECT_TRUE(list.out.contains(QLatin1String("  ") + escaped + QLatin1Char('\n'))) << qPrintable(list.out);
    EXPECT_TRUE(extracted.out.contains(escaped + QLatin1String(" -> "))) << qPrintable(extracted.out);
    EXPECT_TRUE(extracted.err.contains(QLatin1String("Other/") + extractor::terminalText(name)))
        << "the same-name warning";
    // On disk the file keeps its raw name, escapes undone.
    EXPECT_EQ(readAll(out + QLatin1Char('/') + name), QByteArray("x")) << "the file keeps its own name";
    // Every character either run prints is a newline or printable: nothing below 0x20 except
    // newline, no DEL, no U+202E.
    for (const ProgramRun* r : {&list, &extracted})
        for (const QString& text : {r->out, r->err})
            for (QChar ch : text)
                EXPECT_TRUE(ch == QLatin1Char('\n') ||
                            (ch.unicode() >= 0x20 && ch.unicode() != 0x7F && ch.unicode() != 0x202E))
                    << "raw character " << int(ch.unicode());
    EXPECT_EQ(sha256(image), before);
}

} // namespace

namespace {

// A window's probe starts the extractor hidden: the usual answers (no such drive, no HFS+
// volume) say nothing anywhere, a damaged volume is written to the extractor's log, and the
// terminal hears nothing. Started from a terminal, each one is an error there.
TEST_F(ExtractorProgram, AHiddenProbeIsQuietOnTheTerminalAndLogsOnlyRealErrors) {
    const QString folder = freshDir(QStringLiteral("probe"));
    // One MiB of zeros holds no volume, and the first third of the sample image is a cut volume.
    const QString zeros = folder + QStringLiteral("/zeros.img");
    writeAll(zeros, QByteArray(1 << 20, '\0'));
    const QString cut = folder + QStringLiteral("/cut.img");
    const QByteArray whole = readAll(*image_);
    writeAll(cut, whole.left(whole.size() / 3));
    // Drive n is the n-th entry of this colon-separated list: drive 1 is the zeros, drive 2 the
    // cut image, and drive 5 is not listed.
    const EnvGuard drives("KORVID_PHYSICAL_DRIVES", (zeros + QLatin1Char(':') + cut).toLocal8Bit());
    const QString log = korvid::dataFolder() + QStringLiteral("AppleMobileBackup.log");

    const struct {
        const char* drive;
        bool realError;
    } cases[] = {
        {"\\\\.\\PhysicalDrive5", false}, {"\\\\.\\PhysicalDrive1", false}, {"\\\\.\\PhysicalDrive2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        const QStringList args = {QStringLiteral("l"), QString::fromLatin1(c.drive)};
        // Removed first, so each row's log holds only that row's run.
        QFile::remove(log);
        {
            // Scoped so the guard ends before the shown run.
            const EnvGuard hidden("KORVID_SHOW_COMMAND", "0");
            const ProgramRun r = extractor(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
            EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
            const QString logged = QString::fromUtf8(readAll(log));
            // Only the cut volume is a real error that reaches the log; a missing drive or a
            // missing volume is not logged.
            EXPECT_EQ(logged.contains(QStringLiteral("ERROR: ")), c.realError) << qPrintable(logged);
        }
        // Run again without the hidden setting, every case prints an error on stderr.
        const ProgramRun shown = extractor(args);
        EXPECT_EQ(shown.code, 1);
        EXPECT_TRUE(shown.err.startsWith(QStringLiteral("ERROR: "))) << qPrintable(shown.err);
    }
}

} // namespace
