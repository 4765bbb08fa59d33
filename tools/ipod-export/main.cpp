// ipod-export: copies a player's whole library into organised folders, verified and resumable.

#include "ExportPlan.h"
#include "ExportRun.h"
#include "ExportSource.h"
#include "PlayerExtras.h"
#include "PlayerPhotos.h"
#include "ProgressLine.h"
#include "TerminalText.h"
#include "ToolCli.h"
#include "TouchSource.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace korvid::exporting;
using korvid::cli::printError;

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onSignal(int) {
    stopRequested.store(true);
}

const char* statusName(FileResult::Status s) {
    switch (s) {
    case FileResult::Copied:
        return "copied";
    case FileResult::UpToDate:
        return "up to date";
    case FileResult::WouldCopy:
        return "would copy";
    case FileResult::Failed:
        return "failed";
    case FileResult::Stopped:
        return "stopped";
    case FileResult::NotReached:
        return "not copied";
    case FileResult::Kept:
        return "kept";
    }
    return "";
}

QString shown(const QString& text) {
    return extractor::terminalText(text);
}

// Strict JSON readers refuse the escape of a lone surrogate half, which tags and paths from a
// player may hold: each becomes U+FFFD.
QString wellFormed(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// A song's counts as its copy's tags hold them (with --ratings).
void addTags(QJsonObject& o, const SongTags& t) {
    o.insert(QStringLiteral("rating"), t.rating);
    o.insert(QStringLiteral("playcount"), t.playCount);
    o.insert(QStringLiteral("skipcount"), t.skipCount);
    o.insert(QStringLiteral("lastplayed"),
             t.lastPlayed > 0
                 ? QJsonValue(QDateTime::fromSecsSinceEpoch(t.lastPlayed, Qt::UTC).toString(Qt::ISODate))
                 : QJsonValue());
}

void printJson(const FileResult& r, const ExportPlan& plan) {
    QJsonObject o{{QStringLiteral("status"), QLatin1String(statusName(r.status))},
                  {QStringLiteral("index"), r.index},
                  {QStringLiteral("title"), wellFormed(r.title)},
                  {QStringLiteral("target"), wellFormed(r.target)},
                  {QStringLiteral("source"), wellFormed(r.source)},
                  {QStringLiteral("bytes"), double(r.bytes)}};
    if (!r.reason.isEmpty())
        o.insert(QStringLiteral("reason"), wellFormed(r.reason));
    if (!r.note.isEmpty())
        o.insert(QStringLiteral("note"), wellFormed(r.note));
    if (r.index >= 0 && r.index < plan.items.size() && plan.items[r.index].tags)
        addTags(o, *plan.items[r.index].tags);
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One line for a file that is not (or would not be) there, that would be copied, or that is
// there with a note.
void printLine(const FileResult& r, const char* status, const QString& why) {
    std::FILE* out = r.status == FileResult::WouldCopy ? stdout : stderr;
    const QString what = r.target.isEmpty() ? QStringLiteral("\"%1\"").arg(r.title) : r.target;
    std::fprintf(out, "%s: %s", status, qPrintable(shown(what)));
    if (!r.source.isEmpty())
        std::fprintf(out, " (from %s)", qPrintable(shown(r.source)));
    if (!why.isEmpty())
        std::fprintf(out, ": %s", qPrintable(shown(why)));
    std::fputc('\n', out);
}

struct Loaded {
    std::unique_ptr<ExportSource> source;
    korvid::TiPod ipod;
    std::optional<LoadedArtwork> artwork; // the plan's covers point into it
    ExportPlan plan;
    QStringList notes;
};

// Finds the player, reads its library and plans the export; every step hears a stop.
std::unique_ptr<Loaded> load(const QString& sourcePath, PlanOptions planOptions, bool photos) {
    auto l = std::make_unique<Loaded>();
    const bool touch = isTouchSource(sourcePath);
    l->source = touch ? openTouchSource(sourcePath, 5000, &stopRequested) : ExportSource::open(sourcePath);
    l->source->setStop(&stopRequested);
    if (photos) {
        if (!stopRequested) {
            const PlayerPhotos found = readPlayerPhotos(*l->source, touch);
            l->plan = planPhotoExport(found, &stopRequested);
        }
        return l;
    }
    if (!stopRequested)
        l->source->loadLibrary(l->ipod);
    if (!stopRequested && planOptions.ratings)
        applyPlayerPlayCounts(*l->source, l->ipod.Songs);
    if (!stopRequested && planOptions.artwork) {
        QString error;
        l->artwork = readPlayerArtwork(*l->source, error);
        if (l->artwork)
            planOptions.artwork = l->artwork->forPlan(*l->source);
        else
            planOptions.artwork.reset();
        if (!l->artwork)
            l->notes << (error.isEmpty()
                             ? QStringLiteral("the player keeps no album art (no Artwork/ArtworkDB)")
                             : error + QStringLiteral("; no covers are written"));
    }
    if (!stopRequested)
        l->plan = planExport(l->ipod, planOptions);
    if (l->artwork)
        l->notes += l->artwork->notes; // the plan looks at a touch's pictures
    return l;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Copies every song of a player into DEST as Artist/Album/Title files (or by --template), each "
        "one read back and compared before it gets its name. A second run copies only what is missing "
        "or changed. SOURCE is a mounted player folder, a disk image of a Mac-formatted player, or \"touch\" "
        "(the first iPod touch plugged in) or \"touch:UDID\" for an iPod touch read over its file service; "
        "nothing is ever written to the player. With --photos it copies the player's photos instead (from a "
        "mounted player, an image, or an iPod touch's camera roll and photo library).\n\n"
        "Template fields: {artist} {albumartist} {album} {track} {disc} {title} {genre} {year} {ext}\n"
        "Exit codes: 0 every song (and playlist) is in DEST, 1 some are not (each is listed with the "
        "reason), the run stopped, or it could not run; 2 bad usage."));
    p.addOptions({
        {QStringLiteral("template"),
         QStringLiteral("Naming template (default %1).").arg(QLatin1String(NamingTemplate::kDefault)),
         QStringLiteral("T"), QLatin1String(NamingTemplate::kDefault)},
        {QStringLiteral("playlists"), QStringLiteral("Also write each playlist as Playlists/<name>.m3u8.")},
        {QStringLiteral("dry-run"), QStringLiteral("Show what would be copied, under the names it would get; "
                                                   "write nothing.")},
        {QStringLiteral("json"),
         QStringLiteral("One JSON line per song and playlist on stdout instead of the progress line.")},
        {QStringLiteral("art"),
         QStringLiteral(
             "Also write each album's art as cover.jpg in the album's folder: the largest picture the "
             "player keeps of the art of the folder's first song that has art (on an iPod touch that "
             "keeps its own library, the song's own picture file, else its album's). A cover.jpg the "
             "export did not write stays as it is.")},
        {QStringLiteral("ratings"),
         QStringLiteral(
             "Write each song's rating, play count, skip count and last-played time into its copy's "
             "tags (FMPS fields; POPM and PCNT in ID3v2), after the copy is checked against the "
             "player. Without it every copy is byte for byte the player's file.")},
        {QStringLiteral("photos"),
         QStringLiteral("Export the player's photos instead of its music, each once, in a folder per album: "
                        "the original where the player keeps one, else its largest thumbnail as a JPEG.")},
    });
    p.addPositionalArgument(QStringLiteral("SOURCE"),
                            QStringLiteral("Player folder, disk image, touch or touch:UDID."));
    p.addPositionalArgument(QStringLiteral("DEST"), QStringLiteral("Folder to export into."));
    if (int code = korvid::cli::parseOrExit(p, QCoreApplication::arguments()); code >= 0)
        return code;
    if (p.positionalArguments().size() != 2) {
        printError(QStringLiteral("give SOURCE and DEST (see --help)"));
        return korvid::cli::UsageError;
    }
    const QString sourcePath = p.positionalArguments()[0];
    const QString dest = p.positionalArguments()[1];
    const bool photos = p.isSet(QStringLiteral("photos"));
    for (const char* other : {"template", "playlists", "art", "ratings"})
        if (photos && p.isSet(QLatin1String(other))) {
            printError(QStringLiteral("--photos does not go with --%1").arg(QLatin1String(other)));
            return korvid::cli::UsageError;
        }
    PlanOptions planOptions;
    planOptions.templateText = p.value(QStringLiteral("template"));
    planOptions.playlists = p.isSet(QStringLiteral("playlists"));
    planOptions.ratings = p.isSet(QStringLiteral("ratings"));
    if (p.isSet(QStringLiteral("art")))
        planOptions.artwork = PlayerArtwork{};
    planOptions.stop = &stopRequested;
    QString why;
    if (!NamingTemplate::parse(planOptions.templateText, &why)) {
        printError(QStringLiteral("bad --template: ") + why);
        return korvid::cli::UsageError;
    }
    const bool json = p.isSet(QStringLiteral("json"));
    const bool dryRun = p.isSet(QStringLiteral("dry-run"));
    const bool terminal = !json && ::isatty(STDOUT_FILENO);
    auto stoppedBeforeCopying = [] {
        printError(QStringLiteral("stopped before anything was copied"));
        return korvid::cli::RuntimeError;
    };

    try {
        const std::unique_ptr<Loaded> loaded = load(sourcePath, planOptions, photos);
        if (stopRequested)
            return stoppedBeforeCopying();
        const ExportPlan& plan = loaded->plan;
        for (const QString& note : loaded->notes)
            std::fprintf(stderr, "note: %s\n", qPrintable(shown(note)));

        ipodexport::ProgressLine line(stdout);
        qint64 moved = 0;
        RunOptions options;
        options.dryRun = dryRun;
        options.stop = &stopRequested;
        Progress last;
        options.progress = [&](const Progress& progress) {
            last = progress;
            if (terminal)
                line.show(progress, moved);
        };
        options.fileDone = [&](const FileResult& r) {
            moved += r.status == FileResult::Copied ? r.bytes : 0;
            if (json) {
                printJson(r, plan);
            } else if (r.status != FileResult::Copied && r.status != FileResult::UpToDate) {
                line.clear();
                printLine(r, statusName(r.status), r.reason);
            } else if (!r.note.isEmpty()) {
                line.clear();
                printLine(r, "note", r.note);
            }
        };
        const RunSummary s = runExport(plan, *loaded->source, dest, options);
        if (terminal) {
            line.show(last, moved, ipodexport::ProgressLine::Final);
            std::fputc('\n', stdout);
        }
        if (!s.recordSetAside.isEmpty())
            std::fprintf(
                stderr,
                "note: %s in DEST is not an export record this program can trust: it %s set aside as "
                "%s, and no file it names is taken as the export's own\n",
                kJournalName, dryRun ? "would be" : "was", qPrintable(shown(s.recordSetAside)));
        if (s.diskFull)
            printError(QStringLiteral("the disk of DEST is full: the export stopped there; the files copied "
                                      "stay, and a run with more room copies the rest"));
        if (!json) {
            const QString elapsed = ipodexport::durationText(line.elapsedMs() / 1000);
            QString missing =
                s.notReached > 0 ? QStringLiteral(", %1 not copied").arg(s.notReached) : QString();
            if (s.kept > 0)
                missing += QStringLiteral(", %1 kept").arg(s.kept);
            if (s.untagged > 0)
                missing += QStringLiteral(", %1 without tags").arg(s.untagged);
            const QString ended = s.diskFull  ? QStringLiteral(", stopped: the disk is full")
                                  : s.stopped ? QStringLiteral(", stopped")
                                              : QString();
            if (dryRun)
                std::printf("dry run: would copy %d files (%s), %d up to date, %d failed%s%s in %s\n",
                            s.wouldCopy, qPrintable(ipodexport::byteText(s.bytesWouldCopy)), s.upToDate,
                            s.failed, qPrintable(missing), qPrintable(ended), qPrintable(elapsed));
            else
                std::printf("%d copied (%s), %d up to date, %d failed%s%s in %s\n", s.copied,
                            qPrintable(ipodexport::byteText(s.bytesCopied)), s.upToDate, s.failed,
                            qPrintable(missing), qPrintable(ended), qPrintable(elapsed));
        }
        return s.complete() ? korvid::cli::Ok : korvid::cli::RuntimeError;
    } catch (const std::exception& e) {
        if (stopRequested)
            return stoppedBeforeCopying();
        printError(shown(QString::fromLocal8Bit(e.what())));
        return korvid::cli::RuntimeError;
    }
}
