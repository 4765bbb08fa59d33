/*
 * Implements the extract command. It resolves and opens the drive, prints the drive and volume,
 * and prints any catalog warnings. It then prepares the output folder and picks the catalog files
 * that match the command's patterns. The files land flat in one folder, so among names that fold
 * to the same key only the shallowest is kept. Each kept file is written under a temporary name by
 * extractFile and then published by OutputFolder. ExtractionProgress, built first, gets the byte
 * total before copying, is advanced by copyRanges and is finished with the outcome, or by its
 * destructor on an early return.
 */
#include "Commands.h"

#include "DrivePath.h"
#include "DriveSession.h"
#include "FileCopier.h"
#include "HfsError.h"
#include "OutputFolder.h"
#include "PathPattern.h"
#include "TerminalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace extractor {

namespace {

void printError(const QString& message) {
    std::fprintf(stderr, "ERROR: %s\n", qPrintable(terminalText(message)));
}

void printWarning(const QString& message) {
    std::fprintf(stderr, "warning: %s\n", qPrintable(terminalText(message)));
}

// Names that one folder may take as the same entry: on a target that ignores case (or
// composition) the second would land on the first.
QString collisionKey(const QString& name) {
    // NFC and then case folding. For example, "Café" written with a combining accent and "CAFÉ"
    // written precomposed give the same key, so the later of the two is skipped with a warning.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// A name that stays inside the output folder.
bool isSafeName(const QString& name) {
    // Rejects empty names, "." and "..", and any name holding a slash or a NUL. Such a name could
    // leave the folder, or could not be passed whole as a C string to openat.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::vector<const CatalogEntry*> selectFiles(const CatalogListing& catalog, const CommandLine& command) {
    std::vector<PathPattern> patterns;
    for (const QString& p : command.patterns)
        patterns.emplace_back(p, command.recursive);
    // With no pattern given, every file is taken: "*" with recursion on.
    if (patterns.empty())
        patterns.emplace_back(QStringLiteral("*"), true);
    std::vector<const CatalogEntry*> chosen;
    for (const CatalogEntry& e : catalog.entries)
        if (!e.folder && std::any_of(patterns.begin(), patterns.end(),
                                     [&](const PathPattern& p) { return p.matches(e.path, e.name); }))
            chosen.push_back(&e);
    // Files land side by side without their folders: of several with one name, the one
    // nearest the root is taken and the others are named, never written over each other.
    std::stable_sort(chosen.begin(), chosen.end(), [](const CatalogEntry* a, const CatalogEntry* b) {
        // Depth is the number of slashes in the path. "/a/x.mp3" (2) sorts before "/a/b/x.mp3"
        // (3). stable_sort keeps catalog order among files of equal depth, so a tie goes to the
        // earlier catalog entry.
        return a->path.count(QLatin1Char('/')) < b->path.count(QLatin1Char('/'));
    });
    return chosen;
}

// Writes one file through a temporary name in the folder, so the folder never holds a part
// of a file under its real name.
void extractFile(const DriveSession& s, const CatalogEntry& e, OutputFolder& folder, bool replace,
                 ExtractionProgress& progress) {
    const Fork fork = s.volume->fork(e.dataFork.data(), e.dataFork.size(), e.forkOwner);
    // The whole logical size from offset 0, so the bytes counted in the total match the bytes
    // reported as progress.
    const std::vector<DriveRange> ranges = s.volume->ranges(fork, 0, fork.logicalSize);
    QByteArray temp;
    int fd = folder.createTemporary(&temp);
    try {
        copyRanges(*s.source, ranges, fd, [&](uint64_t n) { progress.advance(n); });
        // The umask can only be read by setting it, so it is set to 0 and put back at once. The
        // file then gets the mode a plain create would give, for example 0644 under umask 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        const struct timespec times[2] = {{e.modified, 0}, {e.modified, 0}};
        ::futimens(fd, times);
        // Device and inode are taken before close, so publish can record them and later refuse to
        // replace this file within the same run.
        struct stat written {};
        ::fstat(fd, &written);
        // exchange sets fd to -1 first, so the catch block does not close it again when close
        // fails. A failed close is reported because it can carry a deferred write error.
        const int closed = ::close(std::exchange(fd, -1));
        if (closed != 0)
            throw std::runtime_error(std::string("write error: ") + std::strerror(errno));
        folder.publish(temp, e.name, replace, written);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        folder.discard(temp);
        throw;
    }
    // A file with no bytes may get no progress call from copyRanges. When the run's total is 0,
    // this call still makes advance report the full scale at the first file.
    progress.advance(0);
}

} // namespace

int runExtract(const CommandLine& command, FILE* out, ExtractorReport& report) {
    ExtractionProgress progress(report); // reports the completion however this ends
    const QString path = resolveDrivePath(command.drive);
    if (path.isNull()) {
        printError(command.drive + QStringLiteral(": no such physical drive"));
        return 1;
    }
    DriveSession s;
    try {
        // Only HfsError is caught here. The progress destructor sends a failed completion on this
        // return, even though begin was never called.
        s = DriveSession::open(std::make_unique<FileSource>(path));
    } catch (const HfsError& e) {
        printError(path + QStringLiteral(": ") + QString::fromStdString(e.what()));
        return 1;
    }
    std::fprintf(out, "Drive: %s\nVolume: %s\n", qPrintable(terminalText(path)),
                 qPrintable(terminalText(s.describe())));
    for (const QString& w : s.catalog.warnings)
        printWarning(w);

    // cleanPath drops trailing and doubled slashes, so "out//" becomes "out" and the printed
    // targets read as folder/name.
    const QString folder = QDir::cleanPath(command.outputFolder);
    std::unique_ptr<OutputFolder> output;
    try {
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create the output folder");
        output = std::make_unique<OutputFolder>(folder);
    } catch (const std::exception& x) {
        printError(folder + QStringLiteral(": ") + QString::fromLocal8Bit(x.what()));
        return 1;
    }
    std::vector<const CatalogEntry*> chosen = selectFiles(s.catalog, command);
    if (chosen.empty()) {
        printError(QStringLiteral("no file on the drive matches ") + command.patterns.join(QLatin1Char(' ')));
        return 1;
    }
    QHash<QString, const CatalogEntry*> taken;
    std::vector<const CatalogEntry*> todo;
    uint64_t total = 0;
    int failures = 0;
    // chosen is ordered shallowest first, so the first entry for each key wins. A later entry is
    // skipped, and its warning says whether only letter case differs.
    for (const CatalogEntry* e : chosen) {
        const QString key = collisionKey(e->name);
        if (const CatalogEntry* first = taken.value(key)) {
            printWarning(e->path + QStringLiteral(" not extracted: ") + first->path +
                         QStringLiteral(" has the same name") +
                         (first->name == e->name ? QString() : QStringLiteral(" but for letter case")));
            continue;
        }
        taken.insert(key, e);
        todo.push_back(e);
        // Only files that will be attempted count, so skipped duplicates do not hold the
        // percentage back.
        total += e->size;
    }
    std::fprintf(out, "Extracting %zu files, %llu bytes, into %s\n", todo.size(),
                 static_cast<unsigned long long>(total), qPrintable(terminalText(folder)));
    std::fflush(out);
    progress.begin(total);

    uint64_t written = 0;
    for (const CatalogEntry* e : todo) {
        const QString target = folder + QLatin1Char('/') + e->name;
        try {
            // Checked here rather than in selectFiles, so an unsafe name fails that one file and
            // the loop carries on with the rest.
            if (!isSafeName(e->name))
                throw std::runtime_error("its name cannot be a file name here");
            extractFile(s, *e, *output, command.overwrite, progress);
            written += e->size;
            std::fprintf(out, "  %s -> %s (%llu bytes)\n", qPrintable(terminalText(e->path)),
                         qPrintable(terminalText(target)), static_cast<unsigned long long>(e->size));
        } catch (const std::exception& x) {
            // A failed file is counted and its size is left out of written. The final exit code
            // and completion then report failure.
            ++failures;
            printError(e->path + QStringLiteral(": ") + QString::fromLocal8Bit(x.what()));
        }
        std::fflush(out);
    }
    if (failures == 0)
        std::fprintf(out, "Done: %zu files, %llu bytes\n", todo.size(),
                     static_cast<unsigned long long>(written));
    else
        std::fprintf(out, "%d of %zu files failed\n", failures, todo.size());
    std::fflush(out);
    // Sends "0" only when every attempted file was written. The destructor then sends nothing
    // more.
    progress.finish(failures == 0);
    return failures == 0 ? 0 : 1;
}

} // namespace extractor
