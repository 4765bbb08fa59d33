// The touch export: one request to the connecter per selected photo, each sent from a
// short-lived thread and continued when the connecter reports it written ("2").

#include "MainController.h"

#include "PhotoKeys.h"
#include "PhotoWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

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
    Copying = true;
    ForceTerminate = false;
    view_.setCopying(true);
    CopyIndex = 0;
    // The selection as it stands now: nothing changes it while the export runs.
    touchEntries_ = iPod_->PhotoImagesSelectList;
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
            ShowNotifier(QStringLiteral("Copying %1 of %2 files.").arg(CopyIndex).arg(n));
            TMessageThread(QFile::encodeName(copy->devicePath) + "&^###$$" +
                           QFile::encodeName(folder + copy->fileName));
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
    GenerateOnePhoto();
    if (CopyIndex >= touchEntries_.size()) {
        finishTouchExport(QStringLiteral("Copy Finished."));
    } else if (ForceTerminate) {
        finishTouchExport(QStringLiteral("Copy Terminated."));
    } else {
        RequestNextPhoto();
    }
}

void MainController::finishTouchExport(const QString& notifier) {
    ShowNotifier(notifier);
    resetCopyState();
    touchEntries_.clear();
    requested_ = -1;
    // The report opens once this message has been answered: the connecter waits for that answer.
    QTimer::singleShot(0, this, [this] {
        if (closing_)
            return;
        view_.showReport(SavePath);
        Q_EMIT exportEnded();
    });
}

void MainController::GenerateOnePhoto() {
    if (!AlbumView || GenericAssetView || requested_ < 0 || requested_ >= touchEntries_.size())
        return;
    const QString key = touchEntries_[requested_];
    const QString folder = QDir::cleanPath(SavePath) + QLatin1Char('/');
    const QString slice = InstalledPath + QStringLiteral("Pdbb.ant");
    try {
        QString error;
        if (fullResolutionPending_) {
            const QString name = plainFileName(key + fullResolutionExt_);
            if (name != key + fullResolutionExt_)
                throw std::runtime_error("the original's extension is not a plain name");
            if (!copyFileReplacing(slice, folder + name, &error))
                throw std::runtime_error(error.toStdString());
            return;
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
        const QString target = folder + key + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
        if (!writeImageFile(bitmap, jpeg ? ImageFileFormat::Jpeg : ImageFileFormat::Bmp, target, &error, 90))
            throw std::runtime_error(error.toStdString());
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("GenerateOnePhoto:") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace photo
