// The touch export: one request to the connecter per selected photo, each sent from a
// short-lived thread and continued when the connecter reports it written ("2").
//
// Camera and library files are fetched into a private folder of the export inside the chosen
// folder and then take their planned names, a free one when that is taken: nothing of the
// user's is replaced, and a file the connecter could not fetch whole is never there at all.

#include "MainController.h"

#include "JobFolder.h"
#include "PhotoKeys.h"
#include "PhotoWriters.h"
#include "SafeFiles.h"
#include "TouchNotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace photo {

namespace {

// Stored row length in bytes of each 5-5-5 row kind.
int rowLength(int kind) {
    switch (kind) {
    case 16:
        return 112;
    case 17:
        return 160;
    case 18:
        return 320;
    case 19:
        return 1280;
    default:
        return 0;
    }
}

// A padding that would leave nothing of the picture counts as none.
int usablePadding(int padding, int length) {
    return padding > 0 && 2 * padding < length ? padding : 0;
}

} // namespace

void MainController::StartConnecterExport() {
    QString error;
    touchJobFolder_ = suite::JobFolder::create(QDir::cleanPath(SavePath), QStringLiteral("picdrain"), &error);
    if (!touchJobFolder_) {
        ShowNotifier(QStringLiteral("Copy failed: ") + error);
        return;
    }
    Copying = true;
    ForceTerminate = false;
    view_.setCopying(true);
    CopyIndex = 0;
    touchCopied_ = 0;
    touchFailed_ = 0;
    lastTouchFailure_.clear();
    // The selection as it stands now: nothing changes it while the export runs.
    touchEntries_ = selection();
    RequestNextPhoto();
}

void MainController::RequestNextPhoto() {
    const int n = int(touchEntries_.size());
    const QString folder = QDir::cleanPath(SavePath) + QLatin1Char('/');
    while (CopyIndex < n) {
        const int k = CopyIndex++;
        const QString& entry = touchEntries_[k];
        if (!AlbumView || GenericAssetView) {
            const auto copy = keys::fileCopyOf(entry);
            if (!copy) {
                CreateAccessLog(QStringLiteral("RequestNextPhoto:skipped the key ") + entry.toHtmlEscaped());
                continue;
            }
            requested_ = k;
            touchTarget_ = folder + copy->fileName;
            touchFailure_.clear();
            ShowNotifier(QStringLiteral("Copying %1 of %2 files.").arg(CopyIndex).arg(n));
            TMessageThread(QFile::encodeName(copy->devicePath) + "&^###$$" +
                           QFile::encodeName(touchJobFolder_->path() + QString::number(k)));
            return;
        }
        bool ok = false;
        const int id = entry.toInt(&ok);
        if (!ok)
            continue;
        const int mode = Resolution == 1 ? 985 : Resolution == 2 ? 3 : 2;
        QString path;
        int32_t offset = 0;
        int32_t size = 0;
        int32_t vertical = 0;
        int32_t horizontal = 0;
        iPod_->IsiPhoneFullResolution = false;
        iPod_->readImageDetailByIDAndMode(id, mode, path, offset, size, vertical, horizontal);
        if (path.isEmpty() || size <= 0 || offset < 0) {
            CreateAccessLog(QStringLiteral("RequestNextPhoto:no stored picture for %1").arg(id));
            continue;
        }
        VerticalPadding = vertical;
        HorizonPadding = horizontal;
        fullResolutionPending_ = iPod_->IsiPhoneFullResolution;
        fullResolutionExt_ = iPod_->iPhoneFullResFileExt;
        requested_ = k;
        // A failed slice must not leave the previous photo's bytes to be written under this one.
        const QString slice = InstalledPath + QStringLiteral("Pdbb.ant");
        QFile::remove(slice);
        touchFailure_.clear();
        ShowNotifier(QStringLiteral("Copying %1 of %2 files.").arg(CopyIndex).arg(n));
        TMessageThread(QFile::encodeName(path) + "&^%()*&%%" + QByteArray::number(offset) + "@^%**@!**" +
                       QByteArray::number(size) + "!@#$%^&" + QFile::encodeName(slice));
        return;
    }
    requested_ = -1;
    finishTouchExport(QStringLiteral("Copy Finished."));
}

void MainController::TMessageThread(const QByteArray& text) {
    const korvid::WindowHandle connecter = FindConnecter();
    const int seq = ++requestSeq_;
    requestAnswered_ = false;
    auto status = std::make_shared<korvid::SendResult::Status>(korvid::SendResult::Status::NoWindow);
    QThread* thread = QThread::create([connecter, text, status] {
        if (connecter)
            *status = korvid::MessageBus::sendCopyData(connecter, 0, {0, text + '\0'}).status;
    });
    connect(thread, &QThread::finished, this, [this, thread, status, seq] {
        thread->deleteLater();
        if (seq != requestSeq_ || requestAnswered_ || !Copying || DriveMode)
            return;
        if (*status != korvid::SendResult::Status::Ok) {
            // Nobody took the request: no "2" will ever continue this export.
            CreateAccessLog(QStringLiteral("RequestNextPhoto:the photo connecter did not take the request"));
            finishTouchExport(QStringLiteral("Copy failed: the photo connecter is not running"));
        }
    });
    requestThread_ = thread;
    thread->start();
}

void MainController::PhotoWritten() {
    if (!Copying || DriveMode)
        return;
    requestAnswered_ = true;
    const QString failure = std::exchange(touchFailure_, {});
    const QString failed = AlbumView && !GenericAssetView ? (failure.isEmpty() ? GenerateOnePhoto() : failure)
                                                          : placeCopiedFile(failure);
    if (requested_ >= 0) {
        if (failed.isEmpty()) {
            ++touchCopied_;
        } else {
            ++touchFailed_;
            lastTouchFailure_ = failed;
        }
    }
    if (CopyIndex >= touchEntries_.size()) {
        // Every ending says what it was: a file that failed is counted, with the last reason.
        finishTouchExport(touchFailed_ == 0 ? QStringLiteral("Copy Finished.")
                                            : QStringLiteral("Copied %1 of %2 photos. Failed: %3")
                                                  .arg(touchCopied_)
                                                  .arg(touchEntries_.size())
                                                  .arg(lastTouchFailure_));
    } else if (ForceTerminate) {
        finishTouchExport(QStringLiteral("Copy Terminated."));
    } else {
        RequestNextPhoto();
    }
}

QString MainController::placeCopiedFile(const QString& failure) {
    if (requested_ < 0 || !touchJobFolder_)
        return {};
    // The connecter tried the name as given, then with these appended, and kept the first found.
    const QString fetched = touchJobFolder_->path() + QString::number(requested_);
    for (const QString& suffix :
         {QString(), QStringLiteral(".JPG"), QStringLiteral(".PNG"), QStringLiteral(".MOV")}) {
        if (!QFileInfo(fetched + suffix).isFile())
            continue;
        QString target = touchTarget_ + suffix;
        if (korvid::renameWithoutReplacing(fetched + suffix, target))
            return {};
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        CreateAccessLog(QStringLiteral("RequestNextPhoto:cannot name ") + target + QStringLiteral(": ") +
                        why);
        return why;
    }
    return failure.isEmpty() ? QStringLiteral("not found on the iPod touch") : failure;
}

void MainController::finishTouchExport(const QString& notifier) {
    ShowNotifier(notifier);
    resetCopyState();
    touchEntries_.clear();
    requested_ = -1;
    // Only the connecter wrote there for this export: what is left is a cut file or nothing.
    touchJobFolder_.reset();
    // The report opens once this message has been answered: the connecter waits for that answer.
    QTimer::singleShot(0, this, [this] {
        if (closing_)
            return;
        view_.showReport(SavePath);
        Q_EMIT exportEnded();
    });
}

QString MainController::GenerateOnePhoto() {
    if (!AlbumView || GenericAssetView || requested_ < 0 || requested_ >= touchEntries_.size())
        return {};
    const QString key = touchEntries_[requested_];
    const QString folder = QDir::cleanPath(SavePath) + QLatin1Char('/');
    const QString slice = InstalledPath + QStringLiteral("Pdbb.ant");
    try {
        QString error;
        if (fullResolutionPending_) {
            const QString name = plainFileName(key + fullResolutionExt_);
            if (name != key + fullResolutionExt_)
                throw std::runtime_error("the original's extension is not a plain name");
            // A file of that name already in the folder is kept: the copy takes a free name.
            QString target = folder + name;
            if (!copyFileKeeping(slice, target, &error))
                throw std::runtime_error(error.toStdString());
            return {};
        }
        QFile file(slice);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the connecter wrote no picture");
        // Thumbnail-sized: the size table knows nothing above 1 MiB.
        const QByteArray bytes = file.read(1 << 20);
        int32_t height = 0;
        int32_t width = 0;
        int32_t kind = 0;
        korvid::TiPod::GetWidthHeightMode(int32_t(bytes.size()), height, width, kind);
        if (width <= 0 || height <= 0)
            throw std::runtime_error("a picture of unknown size");
        const int hp = usablePadding(HorizonPadding, width);
        const int vp = usablePadding(VerticalPadding, height);
        QImage bitmap(width - 2 * hp, height - 2 * vp, QImage::Format_RGB888);
        bitmap.fill(Qt::black);
        const int row = rowLength(kind);
        if (row > 0) {
            const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
            for (int r = vp; r < height - vp; ++r) {
                uchar* out = bitmap.scanLine(r - vp);
                for (int c = hp; c < width - hp; ++c) {
                    const qsizetype at = qsizetype(r) * row + 2 * c;
                    if (at + 1 >= bytes.size())
                        break;
                    const int p = data[at] | (data[at + 1] << 8);
                    uchar* px = out + 3 * (c - hp);
                    px[0] = uchar(((p >> 11) & 0x0F) * 16);
                    px[1] = uchar(((p >> 5) & 0x1F) * 8);
                    px[2] = uchar((p & 0x1F) * 8);
                }
            }
        }
        const bool jpeg = FileFormat != 1;
        QString target = folder + key + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
        if (!writeImageFileKeeping(bitmap, jpeg ? ImageFileFormat::Jpeg : ImageFileFormat::Bmp, target,
                                   &error, 90))
            throw std::runtime_error(error.toStdString());
        return {};
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("GenerateOnePhoto:") + QString::fromLocal8Bit(e.what()));
        return QString::fromLocal8Bit(e.what());
    }
}

} // namespace photo
