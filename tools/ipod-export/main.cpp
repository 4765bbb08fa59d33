// ipod-export: copies a player's whole library into organised folders, verified and resumable.

#include "ExportPlan.h"
#include "ExportRun.h"
#include "ExportSource.h"
#include "ProgressLine.h"
#include "TerminalText.h"
#include "ToolCli.h"
#include "TouchSource.h"

#include <QCoreApplication>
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
    }
    return "";
}

QString shown(const QString& text) {
    return extractor::terminalText(text);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Copies every song of a player into DEST as Artist/Album/Title files (or by --template), each "
        "one read back and compared before it gets its name. A second run copies only what is missing "
        "or changed. SOURCE is a mounted player folder, a disk image of a Mac-formatted player, or \"touch\" "
        "(the first iPod touch plugged in) or \"touch:UDID\" for an iPod touch read over its file service; "
        "nothing is ever written to the player.\n\n"
        "Template fields: {artist} {albumartist} {album} {track} {disc} {title} {genre} {year} {ext}\n"
        "Exit codes: 0 everything done, 1 some files failed or the run stopped, 2 bad usage."));
    p.addOptions({
        {QStringLiteral("template"),
         QStringLiteral("Naming template (default %1).").arg(QLatin1String(NamingTemplate::kDefault)),
         QStringLiteral("T"), QLatin1String(NamingTemplate::kDefault)},
        {QStringLiteral("playlists"), QStringLiteral("Also write each playlist as Playlists/<name>.m3u8.")},
        {QStringLiteral("dry-run"), QStringLiteral("Show what would be copied; write nothing.")},
        {QStringLiteral("json"),
         QStringLiteral("One JSON line per file on stdout instead of the progress line.")},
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
    PlanOptions planOptions;
    planOptions.templateText = p.value(QStringLiteral("template"));
    planOptions.playlists = p.isSet(QStringLiteral("playlists"));
    QString why;
    if (!NamingTemplate::parse(planOptions.templateText, &why)) {
        printError(QStringLiteral("bad --template: ") + why);
        return korvid::cli::UsageError;
    }
    const bool json = p.isSet(QStringLiteral("json"));
    const bool dryRun = p.isSet(QStringLiteral("dry-run"));
    const bool terminal = !json && ::isatty(STDOUT_FILENO);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        const auto source =
            isTouchSource(sourcePath) ? openTouchSource(sourcePath) : ExportSource::open(sourcePath);
        korvid::TiPod ipod;
        source->loadLibrary(ipod);
        const ExportPlan plan = planExport(ipod, planOptions);
        for (const QString& skipped : plan.skipped)
            std::fprintf(stderr, "skipped: %s\n", qPrintable(shown(skipped)));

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
                QJsonObject o{{QStringLiteral("status"), QLatin1String(statusName(r.status))},
                              {QStringLiteral("target"), r.target},
                              {QStringLiteral("source"), r.source},
                              {QStringLiteral("bytes"), double(r.bytes)}};
                if (!r.reason.isEmpty())
                    o.insert(QStringLiteral("reason"), r.reason);
                std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
                return;
            }
            if (r.status == FileResult::Failed || r.status == FileResult::WouldCopy) {
                line.clear();
                std::FILE* out = r.status == FileResult::Failed ? stderr : stdout;
                std::fprintf(out, "%s: %s", statusName(r.status), qPrintable(shown(r.target)));
                if (!r.source.isEmpty())
                    std::fprintf(out, " (from %s)", qPrintable(shown(r.source)));
                if (!r.reason.isEmpty())
                    std::fprintf(out, ": %s", qPrintable(shown(r.reason)));
                std::fputc('\n', out);
            }
        };
        const RunSummary s = runExport(plan, *source, dest, options);
        if (terminal) {
            line.show(last, moved, true);
            std::fputc('\n', stdout);
        }
        if (!json) {
            std::printf("%s%d copied (%s), %d up to date, %d failed%s in %s\n", dryRun ? "dry run: " : "",
                        dryRun ? s.wouldCopy : s.copied, qPrintable(ipodexport::byteText(s.bytesCopied)),
                        s.upToDate, s.failed, s.stopped ? ", stopped" : "",
                        qPrintable(ipodexport::durationText(line.elapsedMs() / 1000)));
        }
        return s.failed > 0 || s.stopped ? korvid::cli::RuntimeError : korvid::cli::Ok;
    } catch (const std::exception& e) {
        printError(shown(QString::fromLocal8Bit(e.what())));
        return korvid::cli::RuntimeError;
    }
}
