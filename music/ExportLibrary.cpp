// The whole-library export run from the music window.

#include "ExportLibrary.h"

#include "Drives.h"
#include "ExportPlan.h"
#include "ExportRun.h"
#include "ExportSource.h"
#include "MainController.h"
#include "MainView.h"
#include "PlayerExtras.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>

namespace music {

namespace {

using namespace korvid::exporting;

const QString kChoiceKey = QStringLiteral("ExportLibrary");
const QString kTemplateKey = QStringLiteral("ExportTemplate");
const QString kPlaylistsKey = QStringLiteral("ExportPlaylists");
const QString kFolderKey = QStringLiteral("ExportFolder");
const QString kArtKey = QStringLiteral("ExportArt");
const QString kRatingsKey = QStringLiteral("ExportRatings");

QString pathText(const QString& folder, const QString& target) {
    return folder == QLatin1String("/") ? folder + target : folder + QLatin1Char('/') + target;
}

} // namespace

QString LibraryExport::rowText(const FileResult& r, const ExportItem& item, bool diskFull) const {
    switch (r.status) {
    case FileResult::Copied:
    case FileResult::UpToDate:
    case FileResult::WouldCopy:
        return r.note.isEmpty()
                   ? pathText(folder_, r.target)
                   : pathText(folder_, r.target) + QStringLiteral(" (") + r.note + QLatin1Char(')');
    case FileResult::Kept:
        return QStringLiteral(" Kept: ") + r.reason;
    case FileResult::Stopped:
        return QStringLiteral(" Copy Terminated.");
    case FileResult::NotReached:
        return diskFull ? QStringLiteral(" Not exported: the disk is full")
                        : QStringLiteral(" Copy terminated.");
    case FileResult::Failed:
        break;
    }
    return item.kind == ExportItem::NoFile ? QStringLiteral(" This song not found in your iPod")
                                           : QStringLiteral(" Not exported: ") + r.reason;
}

ExportChoice ExportChoice::read() {
    const korvid::Settings settings;
    ExportChoice c;
    c.exportLibrary = settings.readBool(kChoiceKey, false);
    c.templateText = settings.readString(kTemplateKey, QString::fromLatin1(NamingTemplate::kDefault));
    // A template spoilt in the file would refuse every export; the default takes its place.
    if (!NamingTemplate::parse(c.templateText))
        c.templateText = QString::fromLatin1(NamingTemplate::kDefault);
    c.playlists = settings.readBool(kPlaylistsKey, true);
    c.art = settings.readBool(kArtKey, false);
    c.ratings = settings.readBool(kRatingsKey, false);
    c.folder = settings.readString(kFolderKey);
    return c;
}

void ExportChoice::write() const {
    korvid::Settings settings;
    settings.writeBool(kChoiceKey, exportLibrary);
    settings.writeString(kTemplateKey, templateText);
    settings.writeBool(kPlaylistsKey, playlists);
    settings.writeBool(kArtKey, art);
    settings.writeBool(kRatingsKey, ratings);
    settings.writeString(kFolderKey, folder);
    settings.sync();
}

LibraryExport::LibraryExport(MainController& controller, MainView& view, korvid::Prompter& prompter,
                             QObject* parent)
    : QObject(parent), controller_(controller), view_(view), prompter_(prompter) {
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &LibraryExport::showProgress);
    // The drive a Mac-formatted player was found on is known only while the probe that found it
    // has not moved on; the export reads that drive itself.
    connect(&controller_, &MainController::playerLoaded, this, [this] {
        macDrive_ = controller_.iPodType == itiPodMAC
                        ? korvid::physicalDrive(controller_.CurrentHFSDriverIndex)
                        : QString();
    });
}

LibraryExport::~LibraryExport() {
    stopForExit();
}

QString LibraryExport::unavailableReason() const {
    switch (controller_.iPodType) {
    case itNone:
        return QStringLiteral("Please connect your iPod");
    case itiPodTouch:
        return QStringLiteral("Export needs an iPod on a drive; use Copy.");
    case itiPodMAC:
        return macDrive_.isEmpty() ? QStringLiteral("Connect the iPod again to export it.") : QString();
    case itiPodWindows:
        return controller_.iPhone().drive().isEmpty() ? QStringLiteral("Please connect your iPod")
                                                      : QString();
    }
    return QStringLiteral("Please connect your iPod");
}

bool LibraryExport::start(const ExportRequest& request) {
    if (running() || controller_.Copying())
        return false;
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        controller_.ShowNotifier(why);
        return false;
    }
    QString templateError;
    if (!NamingTemplate::parse(request.templateText, &templateError)) {
        controller_.ShowNotifier(templateError);
        return false;
    }
    if (request.folder.isEmpty() || !QDir::isAbsolutePath(request.folder)) {
        controller_.ShowNotifier(QStringLiteral("Please choose the folder to export to."));
        return false;
    }
    const QString location = controller_.iPodType == itiPodMAC ? macDrive_ : controller_.iPhone().drive();
    // Shared copies: the window may load another library meanwhile, this job keeps its own.
    QVector<korvid::TSong> songs = controller_.iPhone().Songs;
    const QVector<korvid::Tplaylist> playlists = controller_.iPhone().playlists;

    stop_ = false;
    rows_.clear();
    error_.clear();
    failed_ = 0;
    stopped_ = false;
    diskFull_ = false;
    setAside_.clear();
    folder_ = QDir::cleanPath(request.folder);
    {
        const std::lock_guard lock(mutex_);
        filesDone_ = filesTotal_ = 0;
        bytesDone_ = bytesTotal_ = 0;
        checking_ = false;
    }
    controller_.SetCopying(true);
    view_.setProgressMax(kProgressScale);
    view_.setProgressPosition(0);
    controller_.ShowNotifier(QStringLiteral("Reading the iPod's library..."));

    PlanOptions options;
    options.templateText = request.templateText;
    options.playlists = request.playlists;
    options.ratings = request.ratings;
    options.stop = &stop_;
    const bool art = request.art;
    thread_ = QThread::create([this, location, songs, playlists, options, art]() mutable {
        try {
            const auto source = ExportSource::open(location);
            source->setStop(&stop_);
            // The counts the player kept since its last sync, and its album art, come from the
            // player itself: the window's library holds neither.
            if (options.ratings)
                applyPlayerPlayCounts(*source, songs);
            std::optional<LoadedArtwork> artwork;
            // Asked for and not there: the report says why no album got a cover.
            QString noArt;
            if (art) {
                QString artError;
                artwork = readPlayerArtwork(*source, artError);
                if (artwork)
                    options.artwork = artwork->forPlan(*source);
                else
                    noArt = artError.isEmpty() ? QStringLiteral(" Not exported: this iPod keeps no album art")
                                               : QStringLiteral(" Not exported: ") + artError;
            }
            const ExportPlan plan = planExport(songs, playlists, options);
            {
                const std::lock_guard lock(mutex_);
                filesTotal_ = int(plan.items.size());
            }
            // Results come as each file is settled, not in the order the songs were planned:
            // each is kept at its item's place in the plan, where its row goes.
            QVector<FileResult> results(plan.items.size());
            RunOptions run;
            run.stop = &stop_;
            run.fileDone = [&results](const FileResult& r) {
                if (r.index >= 0 && r.index < results.size())
                    results[r.index] = r;
            };
            run.progress = [this](const Progress& p) {
                const std::lock_guard lock(mutex_);
                checking_ = p.checking;
                filesDone_ = p.filesDone;
                filesTotal_ = p.filesTotal;
                bytesDone_ = p.bytesDone;
                bytesTotal_ = p.bytesTotal;
            };
            const RunSummary summary = runExport(plan, *source, folder_, run);
            if (!noArt.isEmpty())
                rows_.append({QStringLiteral("Album art"), noArt});
            for (qsizetype i = 0; i < plan.items.size(); ++i) {
                const ExportItem& item = plan.items[i];
                QString title = item.title;
                if (item.isPlaylist())
                    title = QStringLiteral("Playlist ") + QFileInfo(item.target).completeBaseName();
                else if (item.kind == ExportItem::Made)
                    title = QStringLiteral("Cover of ") + item.title;
                rows_.append({title, rowText(results[i], item, summary.diskFull)});
            }
            failed_ = summary.failed + summary.notReached;
            stopped_ = summary.stopped;
            diskFull_ = summary.diskFull;
            setAside_ = summary.recordSetAside;
        } catch (const std::exception& e) {
            error_ = QString::fromLocal8Bit(e.what());
        }
    });
    connect(thread_, &QThread::finished, this, &LibraryExport::finish);
    thread_->start();
    poll_.start();
    return true;
}

void LibraryExport::showProgress() {
    int done = 0, total = 0;
    qint64 bytes = 0, bytesTotal = 0;
    bool checking = false;
    {
        const std::lock_guard lock(mutex_);
        done = filesDone_;
        total = filesTotal_;
        bytes = bytesDone_;
        bytesTotal = bytesTotal_;
        checking = checking_;
    }
    if (total == 0)
        return;
    // Once stopped, the notifier keeps saying that the export is being stopped.
    if (!stop_ && checking)
        controller_.ShowNotifier(QStringLiteral("Checking the iPod's files: ") + QString::number(done) +
                                 QStringLiteral(" of ") + QString::number(total));
    else if (!stop_)
        controller_.ShowNotifier(QStringLiteral("Exporting ") + QString::number(std::min(done + 1, total)) +
                                 QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" files "));
    const qint64 position = checking         ? 0
                            : bytesTotal > 0 ? bytes * kProgressScale / bytesTotal
                                             : qint64(done) * kProgressScale / total;
    view_.setProgressPosition(int(std::clamp<qint64>(position, 0, kProgressScale)));
}

void LibraryExport::finish() {
    if (!thread_)
        return; // joined already, by stopForExit
    poll_.stop();
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    if (closing_)
        return;
    if (!error_.isEmpty()) {
        controller_.ShowNotifier(QStringLiteral(" Export failed "));
        korvid::Prompter::Message m;
        m.title = QStringLiteral("Korvid iPod Copy");
        m.text = QStringLiteral("The library could not be exported: ") + error_;
        m.icon = korvid::Prompter::Icon::Warning;
        m.buttons = korvid::Prompter::Ok;
        prompter_.message(m);
    } else {
        showProgress();
        if (diskFull_)
            controller_.ShowNotifier(QStringLiteral(" Export stopped: the disk is full "));
        else if (stopped_)
            controller_.ShowNotifier(QStringLiteral(" Copy Terminated "));
        else if (failed_ > 0)
            controller_.ShowNotifier(QStringLiteral(" Export Finished, ") + QString::number(failed_) +
                                     QStringLiteral(" not exported "));
        else
            controller_.ShowNotifier(QStringLiteral(" Export Finished "));
        QStringList titles, paths;
        for (const Row& row : std::as_const(rows_)) {
            titles << row.title;
            paths << row.path;
        }
        view_.showReport(titles, paths);
        if (!setAside_.isEmpty()) {
            korvid::Prompter::Message m;
            m.title = QStringLiteral("Korvid iPod Copy");
            m.text =
                QStringLiteral("The export record in the folder was not one this program could trust. It "
                               "was set aside as %1, and no file it named was taken as the export's own.")
                    .arg(setAside_);
            m.icon = korvid::Prompter::Icon::Information;
            m.buttons = korvid::Prompter::Ok;
            prompter_.message(m);
        }
    }
    controller_.SetCopying(false);
    controller_.ShowNotifier(controller_.iPodType == itNone ? QStringLiteral("Please connect your iPod")
                                                            : QStringLiteral("iPod detected."));
    rows_.clear();
    // The controller holds back a drive probe that came while a job ran until a job ends.
    Q_EMIT controller_.jobEnded();
    Q_EMIT finished();
}

bool LibraryExport::StopClick() {
    if (!running())
        return false;
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = QStringLiteral("Stop copy file?");
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Yes | korvid::Prompter::No;
    if (prompter_.message(m) == korvid::Prompter::Yes && running()) {
        stop_ = true;
        controller_.ShowNotifier(QStringLiteral("Terminate Copy..."));
    }
    return true;
}

void LibraryExport::stopForExit() {
    if (!thread_)
        return;
    closing_ = true;
    stop_ = true;
    poll_.stop();
    // The thread never waits for this one, so it ends on its own once the current read returns.
    thread_->wait();
    delete std::exchange(thread_, nullptr);
}

} // namespace music
