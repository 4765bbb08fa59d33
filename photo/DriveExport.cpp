// The export of the selected photos from a player on a drive: on the window's thread, one photo
// at a time, serving the window between two photos.

#include "MainController.h"

#include "PhotoWriters.h"
#include "Prompter.h"

#include <QDir>
#include <QFileInfo>

namespace photo {

void MainController::ButtonCopyClick() {
    if (Copying)
        ForceTerminate = true;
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
    QString reportFolder;
    QString failure;
    for (int i = 0; i < n; ++i) {
        view_.serveEvents();
        if (!Copying || closing_)
            return; // the player went away (its loss reset the state) or the window is closing
        bool ok = false;
        const int id = entries[i].toInt(&ok);
        if (!ok)
            continue;
        iPod_->BackupFullResulution = view_.fullResolutionChecked();
        QImage bitmap;
        QString full;
        int reached = mode;
        try {
            iPod_->ReadImageByIDAndMode(id, reached, bitmap, full, true);
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (ForceTerminate) {
            korvid::Prompter::Message m;
            m.title = QStringLiteral("Korvid iPod Copy");
            m.text = QStringLiteral("Ignore copying file and quit?");
            m.icon = korvid::Prompter::Icon::Information;
            m.buttons = korvid::Prompter::Yes | korvid::Prompter::No;
            if (prompter_.message(m) == korvid::Prompter::Yes)
                break;
            ForceTerminate = false;
        }
        if (!failure.isEmpty())
            break;
        QString error;
        if (!full.isEmpty() && QFileInfo(full).isFile()) {
            // The player's own name for its original, kept to a plain name in the chosen folder.
            const QString name = plainFileName(QFileInfo(full).fileName());
            if (name.isEmpty()) {
                CreateAccessLog(QStringLiteral("ExportFromDrive:skipped a file without a usable name: ") +
                                full);
                continue;
            }
            // A file of that name already in the folder is kept: the copy takes a free name.
            QString target = folder + name;
            if (!copyFileKeeping(full, target, &error))
                failure = error;
        } else if (bitmap.isNull()) {
            failure = QStringLiteral("cannot read photo %1").arg(id);
        } else {
            const bool jpeg = FileFormat != 1;
            const QString target =
                folder + QString::number(id) + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
            if (!writeImageFile(bitmap, jpeg ? ImageFileFormat::Jpeg : ImageFileFormat::Bmp, target, &error,
                                90))
                failure = error;
        }
        if (!failure.isEmpty())
            break;
        reportFolder = SavePath;
        CopyIndex = i + 1;
        ShowNotifier(QStringLiteral("Copying ... %1/%2").arg(i + 1).arg(n));
    }
    resetCopyState();
    if (!failure.isEmpty()) {
        // The writers leave no partial file behind; what was written before stays.
        CreateAccessLog(QStringLiteral("ExportFromDrive:") + failure);
        ShowNotifier(QStringLiteral("Copy failed: ") + failure);
        reportFolder = SavePath; // what was written before the failure is worth a look
    }
    if (!reportFolder.isEmpty())
        view_.showReport(reportFolder);
    if (failure.isEmpty())
        ShowNotifier(QStringLiteral("Copied %1 photos").arg(n));
    Q_EMIT exportEnded();
}

} // namespace photo
