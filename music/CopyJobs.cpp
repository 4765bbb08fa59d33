// Copy jobs: the plan made from the selection, and the three engines that carry it out.

#include "CommandLine.h"
#include "CopyNaming.h"
#include "Drives.h"
#include "JobFolder.h"
#include "MainController.h"
#include "MessageBus.h"
#include "MusicProtocol.h"
#include "PlayerPathResolver.h"
#include "Prompter.h"
#include "TCopyThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <stdlib.h>
#include <unistd.h>

namespace music {

namespace {

const QString kTerminated = QStringLiteral("Copy Terminated.");
const QString kNotFound = QStringLiteral(" This song not found in your iPod");
const QString kNotOnTouch = QStringLiteral(" Not on the iPod touch: streamed or in the cloud");

int songIdOf(const QString& text) {
    bool ok = false;
    const int id = text.toInt(&ok);
    if (!ok)
        throw std::runtime_error(("'" + text + "' is not a valid integer value").toStdString());
    return id;
}

// An extracted or fetched file under its player name, looked for without regard to case.
QString findInFolder(const QString& folder, const QString& name) {
    korvid::PlayerPathResolver resolver;
    const QString found = resolver.resolve(folder, name);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

} // namespace

void MainController::CopyoutSongClick() {
    if (iPodType == itNone || FCopying)
        return;
    const QList<SelectedSong> selected = view_.selectedSongs();
    if (selected.isEmpty()) {
        messageBox(
            QStringLiteral("You had not select any song to copy. Do you want select all songs? Then click "
                           "'Copy' again."));
        view_.selectAllSongs();
        return;
    }
    try {
        InputPath.clear();
        OutPutPath.clear();
        FileNames.clear();

        const korvid::TSong first = iPhone_->getSongByID(songIdOf(selected[0].id));
        korvid::Prompter::SaveRequest request;
        request.title = QStringLiteral("Select Directory...");
        request.fileName = CleanFileName(selected[0].title) + extensionOf(first.filename);
        request.filter = QStringLiteral("Any File (*)");
        request.confirmOverwrite = false; // only the folder is taken from the answer
        const TiPodType kind = iPodType;
        const QString drive = iPhone_->drive();
        const int library = libraryGeneration_;
        const std::optional<QString> chosen = prompter_.saveFile(request);
        if (!chosen)
            return;
        // The dialog lets events through: a player that left, another one, a reloaded library
        // or a job started meanwhile leave the selection's identifiers meaning nothing.
        if (FCopying || iPodType != kind || iPhone_->drive() != drive || libraryGeneration_ != library) {
            ShowNotifier(QStringLiteral("iPod changed, please select the songs again."));
            return;
        }
        const QString folder = folderOf(QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath()));

        for (const SelectedSong& row : selected) {
            const korvid::TSong song = iPhone_->getSongByID(songIdOf(row.id));
            // A touch's library lists songs it does not hold (streamed, in the cloud): there is
            // nothing to ask the connecter for, and the report says why.
            if (iPodType == itiPodTouch && song.filename.isEmpty()) {
                InputPath << QString();
                OutPutPath << kNotOnTouch;
                FileNames << row.title;
                continue;
            }
            // A drive's source is read only through the copy thread's lookup below the drive.
            InputPath << sourcePathFor(iPodType, song.filename, iPhone_->drive());
            OutPutPath << planTarget(folder, row.title, song.filename);
            FileNames << row.title;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("CopyoutClick:") + QString::fromLocal8Bit(e.what()));
        InputPath.clear();
        OutPutPath.clear();
        FileNames.clear();
        return;
    }
    try {
        SetCopying(true);
        FForceTerminate = false;
        startJob();
    } catch (const std::exception& e) {
        log(QStringLiteral("CopyoutClick:") + QString::fromLocal8Bit(e.what()));
    }
}

void MainController::startJob() {
    jobKind_ = iPodType;
    ++job_;
    jobDrive_ = CurrentHFSDriverIndex;
    requestInFlight_ = false;
    ThreadAndMessageCounter = 0;
    switch (iPodType) {
    case itiPodTouch: {
        // The connecter writes only into this job's own folder, under names of the job's own;
        // each song takes its planned name once it came whole. A job of songs the touch does
        // not hold asks for nothing and needs none.
        const auto planned = std::find_if(InputPath.cbegin(), InputPath.cend(),
                                          [](const QString& source) { return !source.isEmpty(); });
        if (planned != InputPath.cend()) {
            QString error;
            touchJobFolder_ = suite::JobFolder::create(folderOf(OutPutPath[planned - InputPath.cbegin()]),
                                                       QStringLiteral("tunedrain"), &error);
            if (!touchJobFolder_) {
                endJob(0, QStringLiteral(" Copy failed: ") + error, QStringLiteral("Copy Terminated"));
                return;
            }
        }
        FCopiedSongCount = 0;
        CopyNextFromTouch();
        break;
    }
    case itiPodMAC:
        FCopiedSongCount = 0;
        CopyNextFromMac();
        break;
    default: {
        NewCopy = new TCopyThread(
            [this](quint32 msg, quint64 wParam, const QString& text) {
                if (sendToWindow_)
                    sendToWindow_(msg, wParam, text);
            },
            [](const QString& path) { return korvid::freeSpace(path); });
        NewCopy->SetInputPath(&InputPath);
        NewCopy->SetOutputPath(&OutPutPath);
        NewCopy->SetFileNames(&FileNames);
        NewCopy->SetPlayerRoot(iPhone_->drive());
        NewCopy->start();
        break;
    }
    }
}

void MainController::StopCopyOutClick() {
    if (!FCopying)
        return;
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = QStringLiteral("Stop copy file?");
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Yes | korvid::Prompter::No;
    if (prompter_.message(m) != korvid::Prompter::Yes || !FCopying)
        return;
    const QString found =
        QString::number(iPhone_->getSongCount()) + QStringLiteral(" Files found in your iPod");
    switch (jobKind_) {
    case itiPodTouch:
        FForceTerminate = true;
        ShowNotifier(found);
        QTimer::singleShot(stopGrace, this, [this, job = job_] { endStoppedJobWithoutPeer(job); });
        break;
    case itiPodMAC:
        FForceTerminate = true;
        ShowNotifier(QStringLiteral("Terminate Copy..."));
        QTimer::singleShot(stopGrace, this, [this, job = job_] { endStoppedJobWithoutPeer(job); });
        break;
    default:
        if (NewCopy)
            NewCopy->SetForceTerminate(true);
        ShowNotifier(found);
        FForceTerminate = true;
        break;
    }
}

void MainController::endStoppedJobWithoutPeer(int job) {
    if (job != job_ || !FCopying)
        return; // it ended by itself
    // The connecter or the extractor has not finished the file in progress since the stop:
    // it may be stuck for good, so the job ends without it and its late answer is nobody's.
    const int k = FCopiedSongCount - 1;
    if (jobKind_ == itiPodTouch && requestInFlight_ && k >= 0 && k < OutPutPath.size())
        abandoned_.push_back({job, k});
    if (jobKind_ == itiPodMAC) {
        extractorWait_ = ExtractorWait::None;
        // The run still writes there; its folder is cleared once it reports its end.
        removeAbandonedMacFolder();
        abandonedMacFolder_ = std::exchange(macWorkFolder_, QString());
    }
    endJob(k, kTerminated, QStringLiteral("Copy Terminated"));
}

void MainController::CMProgressFinish(quint64 result) {
    if (!NewCopy)
        return;
    TCopyThread* thread = NewCopy;
    NewCopy = nullptr;
    // The thread waits in this very report; it ends as soon as the report returns.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (closing_)
        return;
    try {
        if (result == 1) {
            ShowNotifier(QStringLiteral(" Copy Finished "));
        } else {
            ShowNotifier(QStringLiteral(" Copy Terminated "));
            const QString current = thread->CurrentFile();
            if (!current.isEmpty() && QFileInfo::exists(current) && !thread->CurrentFileComplete())
                QFile::remove(current);
        }
        view_.showReport(FileNames, *thread->ReadOutputPath());
        SetCopying(false);
        FForceTerminate = false;
        InputPath.clear();
        OutPutPath.clear();
        FileNames.clear();
        ShowNotifier(QStringLiteral("iPod detected."));
    } catch (const std::exception& e) {
        log(QStringLiteral("CMProgressFinish:") + QString::fromLocal8Bit(e.what()));
    }
    Q_EMIT jobEnded();
}

void MainController::stopCopyThreadForExit() {
    // Taken out of NewCopy first: the thread's last report comes in the wait below, and it must
    // find no job to end, nor a thread to hand over for deletion.
    const std::unique_ptr<TCopyThread> thread(std::exchange(NewCopy, nullptr));
    if (!thread)
        return;
    closing_ = true;
    thread->SetForceTerminate(true);
    // Its reports still come to this thread while it winds down; closing_ keeps them quiet.
    while (!thread->wait(20))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Already copied files stay; the one cut short goes, as on a stop.
    const QString current = thread->CurrentFile();
    if (!current.isEmpty() && !thread->CurrentFileComplete() && QFileInfo::exists(current))
        QFile::remove(current);
}

void MainController::endJob(int from, const QString& rest, const QString& notifier, bool unlessShowing) {
    removeMacWorkFolder();
    // What is left there is a cut file or none: only the connecter wrote there for this job.
    touchJobFolder_.reset();
    for (int i = std::max(0, from); i < OutPutPath.size(); ++i)
        OutPutPath[i] = rest;
    ShowNotifier(notifier);
    SetCopying(false);
    FForceTerminate = false;
    if (!(unlessShowing && view_.reportShowing()))
        view_.showReport(FileNames, OutPutPath);
    InputPath.clear();
    OutPutPath.clear();
    FileNames.clear();
    Q_EMIT jobEnded();
}

// --- iPod touch: one request to the connecter per file ---

void MainController::CopyNextFromTouch() {
    int k = FCopiedSongCount;
    if (k < 0)
        return;
    // Songs the touch does not hold were settled when the job was planned.
    while (k < InputPath.size() && InputPath[k].isEmpty())
        ++k;
    if (k >= InputPath.size()) {
        FCopiedSongCount = k;
        endTouchJob();
        return;
    }
    if (!touchJobFolder_)
        return;
    const QString request = InputPath[k] + QLatin1Char('|') + touchJobFolder_->path() + QString::number(k);
    touchFailure_.clear();
    const korvid::WindowHandle connecter = GetConnecterHandle();
    auto status = std::make_shared<korvid::SendResult::Status>(korvid::SendResult::Status::Failed);
    QThread* thread = QThread::create([connecter, request, status, timeout = connecterTimeout] {
        QByteArray bytes(reinterpret_cast<const char*>(request.utf16()), (request.size() + 1) * 2);
        *status = korvid::MessageBus::sendCopyData(connecter, 0, {5, bytes}, timeout).status;
    });
    connect(thread, &QThread::finished, this, [this, thread, status, job = job_, k] {
        thread->deleteLater();
        requestDone(job, k, *status);
    });
    std::erase_if(requestThreads_, [](const QPointer<QThread>& t) { return t.isNull(); });
    requestThreads_.emplace_back(thread);
    requestInFlight_ = true;
    ShowNotifier(QStringLiteral("Copying ") + QString::number(k + 1) + QStringLiteral(" of ") +
                 QString::number(InputPath.size()) + QStringLiteral(" files:") + FileNames[k]);
    FCopiedSongCount = k + 1;
    thread->start();
}

void MainController::requestDone(int job, int k, korvid::SendResult::Status status) {
    using Status = korvid::SendResult::Status;
    const auto given = std::find_if(abandoned_.begin(), abandoned_.end(),
                                    [&](const AbandonedRequest& r) { return r.job == job && r.k == k; });
    if (given != abandoned_.end()) {
        // Answered by now, or never to be: either way no answer of the connecter is its any more.
        if (status != Status::TimedOut)
            abandoned_.erase(given);
        return;
    }
    if (job != job_)
        return;
    // A request that timed out may still be answered: the connecter answers when its file is
    // copied, and a stop ends the job should that never happen.
    if (status != Status::TimedOut)
        requestInFlight_ = false;
    if (status != Status::Ok && status != Status::TimedOut && FCopying && jobKind_ == itiPodTouch &&
        FCopiedSongCount == k + 1) {
        // No connecter took the request: nothing more will come for this job.
        endJob(k, QStringLiteral("Lost iPod Connection."), QStringLiteral("Lost iPod Connection."));
        return;
    }
    CountCopyStep();
}

bool MainController::takeAbandonedAnswer() {
    if (abandoned_.empty())
        return false;
    abandoned_.pop_front();
    touchFailure_.clear(); // the reason it gave, if any, is its own
    return true;
}

void MainController::deviceFileDone() {
    requestInFlight_ = false;
    if (!FCopying || jobKind_ != itiPodTouch)
        return;
    const int i = FCopiedSongCount - 1;
    if (i < 0 || i >= OutPutPath.size())
        return;
    QString target = OutPutPath[i];
    const QString written = touchJobFolder_ ? touchJobFolder_->path() + QString::number(i) : QString();
    const QString failure = std::exchange(touchFailure_, {});
    if (written.isEmpty() || !QFileInfo(written).isFile()) {
        // The connecter keeps no cut file: a file that did not come whole is not there.
        OutPutPath[i] = failure.isEmpty() ? kNotFound : QStringLiteral(" Copy failed: ") + failure;
    } else if (renameWithoutReplacing(written, target)) {
        OutPutPath[i] = target;
    } else {
        // A name this folder cannot take (too long, say): the file keeps its player name
        // there, and the entry names the file that is there.
        const int error = errno;
        QString kept = folderOf(target) + lastComponent(InputPath[i]);
        OutPutPath[i] = isPlainFileName(lastComponent(InputPath[i])) && renameWithoutReplacing(written, kept)
                            ? kept
                            : QStringLiteral(" Copy failed: ") + QString::fromLocal8Bit(std::strerror(error));
    }
    if (FForceTerminate) {
        endJob(FCopiedSongCount, kTerminated, QStringLiteral("Copy Terminated"));
        return;
    }
    if (FCopiedSongCount == OutPutPath.size()) {
        endTouchJob();
        return;
    }
    CountCopyStep();
}

void MainController::endTouchJob() {
    const auto copied = std::count_if(OutPutPath.begin(), OutPutPath.end(), [](const QString& entry) {
        return entry.startsWith(QLatin1Char('/'));
    });
    endJob(OutPutPath.size(), {},
           copied == OutPutPath.size()
               ? QStringLiteral("Copy Finished")
               : QStringLiteral("Copy Finished: %1 of %2 copied").arg(copied).arg(OutPutPath.size()));
}

void MainController::CountCopyStep() {
    if (!FCopying)
        return;
    const int c = ThreadAndMessageCounter;
    ThreadAndMessageCounter = c + 1;
    if (c == 1) {
        ThreadAndMessageCounter = 0;
        CopyNextFromTouch();
    }
}

// --- Mac-formatted players: one extractor run per file ---

void MainController::CopyNextFromMac() {
    int k = FCopiedSongCount;
    const int n = int(InputPath.size());
    if (k < 0 || n == 0)
        return;
    if (k > 0) {
        // The extractor wrote song k-1 alone into the job's own folder, under its player name.
        const QString extracted = macWorkFolder_.isEmpty()
                                      ? QString()
                                      : findInFolder(macWorkFolder_, lastComponent(InputPath[k - 1]));
        if (extracted.isEmpty()) {
            // The extractor wrote nothing for it: the entry says so instead of naming a file.
            OutPutPath[k - 1] = kNotFound;
        } else {
            QString target = OutPutPath[k - 1];
            if (renameWithoutReplacing(extracted, target)) {
                OutPutPath[k - 1] = target;
            } else {
                // As from a device: the file keeps its player name beside the others, and the
                // entry names the file that is there.
                QString kept = folderOf(OutPutPath[k - 1]) + lastComponent(extracted);
                OutPutPath[k - 1] = renameWithoutReplacing(extracted, kept) ? kept : extracted;
            }
        }
    }
    // A song that no pattern picks alone is not looked for at all: a pattern that matched other
    // files would pour them into the folder.
    while (k < n && !FForceTerminate && extractorPatternFor(InputPath[k]).isEmpty())
        OutPutPath[k++] = kNotFound;
    if (k < n && !FForceTerminate) {
        // The extractor writes only into an empty folder of this job's own, made inside the
        // folder planned for song k, so that its -y can never replace a file of the user's.
        const QString folder = folderOf(OutPutPath[k]);
        if (macWorkFolder_.isEmpty() || folderOf(macWorkFolder_) != folder) {
            removeMacWorkFolder();
            QByteArray pattern = QFile::encodeName(folder + QStringLiteral(".tunedrain-XXXXXX"));
            if (!::mkdtemp(pattern.data())) {
                endJob(k, QStringLiteral(" Copy failed: ") + QString::fromLocal8Bit(std::strerror(errno)),
                       QStringLiteral("Copy Terminated"));
                return;
            }
            macWorkFolder_ = QFile::decodeName(pattern);
        }
        ShowNotifier(QStringLiteral("Copying ") + QString::number(k + 1) + QStringLiteral(" of ") +
                     QString::number(n) + QStringLiteral(" files "));
        FCopiedSongCount = k + 1;
        view_.setProgressPosition(0);
        if (!RunExtractor(macWorkFolder_ + QLatin1Char('/'),
                          korvid::quoteArgument(extractorPatternFor(InputPath[k]))))
            endJob(k, QStringLiteral(" Copy failed: the extractor could not be started"),
                   QStringLiteral("Copy Terminated"));
        return;
    }
    if (FForceTerminate)
        endJob(k, kTerminated, QStringLiteral("Copy Terminated"));
    else
        endJob(n, {}, QStringLiteral("Copy Finished"));
}

void MainController::removeAbandonedMacFolder() {
    if (abandonedMacFolder_.isEmpty())
        return;
    // The folder is this window's own (made by mkdtemp) and only a run it gave up on writes
    // there, so what lies in it is nobody's file.
    const QDir dir(abandonedMacFolder_);
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFile::remove(e.filePath());
    ::rmdir(QFile::encodeName(abandonedMacFolder_).constData());
    abandonedMacFolder_.clear();
}

void MainController::removeMacWorkFolder() {
    if (macWorkFolder_.isEmpty())
        return;
    // Only an empty folder goes: anything left in it is a file the report names.
    ::rmdir(QFile::encodeName(macWorkFolder_).constData());
    macWorkFolder_.clear();
}

} // namespace music
