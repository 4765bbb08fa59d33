// Finding players: a mounted one on a removable drive, or a Mac-formatted one on a physical
// drive through the extractor.

#include "CommandLine.h"
#include "Drives.h"
#include "ErrorLog.h"
#include "Folders.h"
#include "MainController.h"
#include "MessageBus.h"
#include "PlayerPathResolver.h"
#include "Prompter.h"
#include "TiPodError.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace music {

namespace {

const QString kExtractor = QStringLiteral("AppleMobileBackup");

QString physicalDriveName(int n) {
    return QStringLiteral("\\\\.\\PhysicalDrive") + QString::number(n);
}

// A file of the player or of the data folder, found without regard to case; empty when absent.
QString findFile(const QString& root, const QString& relative) {
    korvid::PlayerPathResolver resolver;
    const QString found = resolver.resolve(root, relative);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

} // namespace

QString MainController::extractorProgram() const {
    return korvid::programFolder() + kExtractor;
}

void MainController::DetectPlayers(bool fromDeviceEvent) {
    probeAfterLoad_ = 0;
    if (GetiPodDriver()) {
        CopyDriveDatabase();
        LoadDriveLibrary(fromDeviceEvent);
        // The physical drives are probed once the mounted player's library is shown. A broken
        // installation is told at once: at start the window then closes before it is shown.
        if (QFileInfo::exists(extractorProgram())) {
            probeAfterLoad_ = loadGeneration_.load();
            return;
        }
    }
    StartPhysicalDriveProbe();
}

bool MainController::GetiPodDriver() {
    try {
        bool found = false;
        for (const QString& drive : korvid::removableDrives()) {
            korvid::PlayerPathResolver resolver;
            const QString marker = resolver.resolve(drive, QStringLiteral("iPod_Control/iTunes"));
            if (!marker.isEmpty() && QFileInfo(marker).isDir()) {
                iPhone_->setDrive(drive);
                iPodType = itiPodWindows;
                found = true;
                break;
            }
        }
        ShowNotifier(iPodType == itNone ? QStringLiteral("Please connect your iPod")
                                        : QStringLiteral("iPod detected."));
        return found;
    } catch (const std::exception& e) {
        log(QStringLiteral("GetiPodDriver:") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void MainController::CopyDriveDatabase() {
    if (iPodType != itiPodWindows)
        return;
    const QString compressed = findFile(iPhone_->drive(), QStringLiteral("iPod_Control/iTunes/itunescdb"));
    isiTunesCDB = !compressed.isEmpty();
    const QString source =
        isiTunesCDB ? compressed : findFile(iPhone_->drive(), QStringLiteral("iPod_Control/iTunes/itunesdb"));
    const QString local =
        FInstalledPath + (isiTunesCDB ? QStringLiteral("icdbt.ant") : QStringLiteral("idbt.ant"));
    // Copying tens of megabytes would hold the window up: the load makes the copy on its thread.
    // Failures are not checked: the load reads the player's own file in any case.
    pendingCopyFrom_ = source;
    pendingCopyTo_ = local;
}

void MainController::LoadDriveLibrary(bool fromDeviceEvent) {
    if (iPodType != itiPodWindows)
        return;
    LoadRequest request;
    request.copyFrom = std::exchange(pendingCopyFrom_, {});
    request.copyTo = std::exchange(pendingCopyTo_, {});
    request.errors = fromDeviceEvent ? LoadErrors::Log : LoadErrors::Show;
    const QString drive = iPhone_->drive();
    if (isiTunesCDB) {
        request.load = [drive](korvid::TiPod& ipod) {
            const QString file = findFile(drive, QStringLiteral("iPod_Control/iTunes/itunescdb"));
            ipod.loadtunes(file.isEmpty() ? drive + QStringLiteral("/iPod_Control/iTunes/itunescdb") : file);
        };
    } else {
        request.load = [drive](korvid::TiPod& ipod) {
            const QString file = findFile(drive, QStringLiteral("iPod_Control/iTunes/itunesdb"));
            ipod.loadtunes_b30(file.isEmpty() ? drive + QStringLiteral("/iPod_Control/iTunes/itunesdb")
                                              : file);
        };
    }
    startLoad(std::move(request));
}

void MainController::LoadMacLibrary() {
    if (iPodType != itiPodMAC)
        return;
    LoadRequest request;
    const QString file =
        FInstalledPath + (isiTunesCDB ? QStringLiteral("icdbt.ant") : QStringLiteral("idbt.ant"));
    if (isiTunesCDB)
        request.load = [file](korvid::TiPod& ipod) {
            ipod.loadtunes(file);
        };
    else
        request.load = [file](korvid::TiPod& ipod) {
            ipod.loadtunes_b30(file);
        };
    startLoad(std::move(request));
}

void MainController::StartPhysicalDriveProbe() {
    if (FCopying && jobKind_ == itiPodMAC) {
        // The job extracts from its drive; a probe now would start runs beside it and report
        // the same player again. It runs when the job has ended.
        probeAfterJob_ = true;
        return;
    }
    StopGetNextHFSDriver = false;
    CurrentHFSDriverIndex = 0;
    ++probe_.generation; // a probe still running belongs to an earlier detection: forget it
    probe_.poll.stop();
    probe_.process = korvid::ProcessHandle();
    ProbeNextPhysicalDrive();
}

void MainController::ProbeNextPhysicalDrive() {
    if (!QFileInfo::exists(extractorProgram())) {
        messageBox(QStringLiteral("Please Reinstall Korvid iPod Copy"));
        view_.closeWindow();
        return;
    }
    if (StopGetNextHFSDriver)
        return;
    CurrentHFSDriverIndex = CurrentHFSDriverIndex + 1;
    korvid::StartResult started = korvid::startSibling(
        kExtractor, QStringLiteral(" l ") + korvid::quoteArgument(physicalDriveName(CurrentHFSDriverIndex)),
        FInstalledPath, korvid::SW_HIDE);
    if (!started || !started.process.isValid())
        return;
    // The window goes on answering while the extractor lists the drive; the next drive is
    // probed once this one's run has ended and its report has been handled.
    probe_.process = std::move(started.process);
    probe_.poll.start();
}

void MainController::probeFinished(int generation) {
    probe_.poll.stop();
    probe_.process = korvid::ProcessHandle();
    // A player found on this drive was posted before the extractor ended: take it in first.
    while (korvid::MessageBus::pump() > 0) {
    }
    if (generation != probe_.generation)
        return;
    if (CurrentHFSDriverIndex <= 5)
        ProbeNextPhysicalDrive();
}

bool MainController::RunExtractor(const QString& folder, const QString& patterns) {
    const bool song = FCopying && jobKind_ == itiPodMAC;
    const QString parameters =
        QStringLiteral(" e ") +
        korvid::quoteArgument(physicalDriveName(song ? jobDrive_ : CurrentHFSDriverIndex)) +
        QStringLiteral(" -r -y -bd -o") + korvid::quoteArgument(folder) + QLatin1Char(' ') + patterns;
    const bool started =
        korvid::startSibling(kExtractor, parameters, FInstalledPath, korvid::SW_HIDE).started;
    if (started)
        extractorWait_ = song ? ExtractorWait::Song : ExtractorWait::Database;
    return started;
}

void MainController::DealWithCOMPLETED() {
    const ExtractorWait waited = std::exchange(extractorWait_, ExtractorWait::None);
    if (waited == ExtractorWait::Song) {
        CopyNextFromMac();
        return;
    }
    if (waited != ExtractorWait::Database)
        return;
    auto takeOver = [this](const QString& extracted, const QString& local, const char* deleteError,
                           const char* renameError) {
        const QString target = FInstalledPath + local;
        if (QFileInfo::exists(target) && !QFile::remove(target))
            log(QString::fromLatin1(deleteError));
        if (!QFile::rename(extracted, target))
            log(QString::fromLatin1(renameError));
    };
    const QString compressed = findFile(FInstalledPath, QStringLiteral("iTunesCDB"));
    const QString plain = findFile(FInstalledPath, QStringLiteral("iTunesDB"));
    if (!compressed.isEmpty()) {
        takeOver(compressed, QStringLiteral("icdbt.ant"), "DealWithCOMPLETED Delete Error .",
                 "DealWithCOMPLETED Rename Error .");
        isiTunesCDB = true;
    } else if (!plain.isEmpty()) {
        takeOver(plain, QStringLiteral("idbt.ant"), "DealWithCOMPLETED Delete Error.",
                 "DealWithCOMPLETED Rename Error.");
        isiTunesCDB = false;
    }
    iPodType = itiPodMAC;
    LoadMacLibrary();
}

} // namespace music
