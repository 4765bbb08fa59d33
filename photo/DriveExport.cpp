// The export of the selected photos from a player on a drive: on the window's thread, one photo
// at a time, serving the window between two photos.

#include "MainController.h"

#include "ExportReport.h"
#include "PhotoWriters.h"
#include "Prompter.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace photo {

void MainController::ButtonCopyClick() {
    if (Copying)
        StopClick();
    else
        CopyOutPhoto();
}

void MainController::CopyOutPhoto() {
    if (!Connected) {
        // "Lost" only where there was a connection to lose.
        messageBox(everConnected_ ? QStringLiteral("iPod Connection Lost. Please Check.")
                                  : QStringLiteral("Please connect your iPod"));
        return;
    }
    if (!QFileInfo(SavePath).isDir()) {
        korvid::Prompter::FolderRequest request;
        request.title = QStringLiteral("Select Folder");
        request.startFolder = SavePath;
        const auto choice = prompter_.pickFolder(request);
        if (!choice) {
            messageBox(QStringLiteral("Invalid Photo Save Path."));
            return;
        }
        SavePath = choice->path;
        view_.setPathText(SavePath);
    }
    if (tiles_->selectedCount() == 0) {
        messageBox(QStringLiteral("You had not select any photo to copy. Please click photos to select."));
        return;
    }
    if (DriveMode)
        ExportFromDrive();
    else
        StartConnecterExport();
}

void MainController::resetCopyState() {
    Copying = false;
    ForceTerminate = false;
    view_.setCopying(false);
    listAgainAfterExport();
}

void MainController::ExportFromDrive() {
    Copying = true;
    ForceTerminate = false;
    view_.setCopying(true);
    CopyIndex = 0;
    const int mode = Resolution;
    // The selection as it stands now: clicks served during the export do not change what runs.
    const QStringList entries = selection();
    const int n = int(entries.size());
    const QString folder = QDir::cleanPath(SavePath) + QLatin1Char('/');
    ExportReport report;
    report.total = n;
    for (int i = 0; i < n; ++i) {
        view_.serveEvents();
        if (closing_)
            return; // the window is going
        if (!Copying) {
            report.ending = ExportReport::Ending::Lost; // its loss reset the state
            break;
        }
        bool ok = false;
        const int id = entries[i].toInt(&ok);
        if (!ok) {
            report.skip(entries[i], QStringLiteral("not a photo of this iPod"));
            continue;
        }
        const QString photo = QStringLiteral("Photo %1").arg(id);
        iPod_->BackupFullResulution = view_.fullResolutionChecked();
        QImage bitmap;
        QString full;
        QString unreadable;
        int reached = mode;
        try {
            iPod_->ReadImageByIDAndMode(id, reached, bitmap, full, true);
        } catch (const std::exception& e) {
            unreadable = QString::fromLocal8Bit(e.what());
        }
        if (ForceTerminate) {
            if (stopConfirmed()) {
                report.ending = ExportReport::Ending::Stopped;
                break;
            }
            ForceTerminate = false;
        }
        QString target;
        QString error;
        if (!full.isEmpty() && QFileInfo(full).isFile()) {
            // The player's own name for its original, kept to a plain name in the chosen folder.
            const QString name = plainFileName(QFileInfo(full).fileName());
            if (name.isEmpty()) {
                report.skip(photo, QStringLiteral("its original has no usable name"));
                continue;
            }
            // A file of that name already in the folder, or written by this export, is kept:
            // the copy takes a free name.
            target = folder + name;
            copyFileKeeping(full, target, &error);
        } else if (bitmap.isNull()) {
            report.fail(photo,
                        unreadable.isEmpty() ? QStringLiteral("its picture cannot be read") : unreadable);
            continue;
        } else {
            const bool jpeg = FileFormat != 1;
            target = folder + QString::number(id) + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
            writeImageFileKeeping(bitmap, jpeg ? ImageFileFormat::Jpeg : ImageFileFormat::Bmp, target, &error,
                                  90);
        }
        if (!error.isEmpty()) {
            CreateAccessLog(QStringLiteral("ExportFromDrive:") + error);
            // A full disk or a folder that went ends the export: no later photo would fare better.
            if (isNoSpaceReason(error) || !QFileInfo(folder).isDir()) {
                report.ending = ExportReport::Ending::Failed;
                report.failure = error;
                break;
            }
            report.fail(photo, error);
            continue;
        }
        ++report.written;
        CopyIndex = i + 1;
        ShowNotifier(QStringLiteral("Copying ... %1/%2").arg(i + 1).arg(n));
    }
    if (report.ending != ExportReport::Ending::Lost)
        resetCopyState();
    exportFinished(report);
}

bool MainController::stopConfirmed() {
    if (closeAfterExport_)
        return true; // the close already asked
    return askYes(QStringLiteral("Ignore copying file and quit?"));
}

void MainController::exportFinished(const ExportReport& report) {
    // A loss has said so already, and the window may show another player by now.
    if (report.ending != ExportReport::Ending::Lost)
        ShowNotifier(report.notifierText());
    if (report.ending == ExportReport::Ending::Failed)
        CreateAccessLog(QStringLiteral("Export:") + report.failure);
    lastReport_ = report;
    if (std::exchange(closeAfterExport_, false)) {
        view_.closeWindow(); // the user asked to quit: no report to answer first
    } else if (report.reached() > 0 || report.ending == ExportReport::Ending::Failed) {
        view_.showReport(SavePath, report);
    }
    Q_EMIT exportEnded();
}

} // namespace photo
