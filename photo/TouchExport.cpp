// The touch export: one request to the connecter per selected photo, each sent from a
// short-lived thread and continued when the connecter reports it written ("2").
//
// Camera and library files are fetched into a private folder of the export inside the chosen
// folder and then take their planned names, a free one when that is taken: nothing of the
// user's is replaced, and a file the connecter could not fetch whole is never there at all.

#include "MainController.h"

#include "ExportReport.h"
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
        ShowNotifier(QStringLiteral("Copy failed: ") + shortReason(error));
        CreateAccessLog(QStringLiteral("StartConnecterExport:") + error);
        return;
    }
    Copying = true;
    ForceTerminate = false;
    view_.setCopying(true);
    CopyIndex = 0;
    // The selection and the options as they stand now: nothing changes them while it runs.
    touchEntries_ = selection();
    pictureOutput_ = pictureOutput(Resolution, FileFormat, view_.fullResolutionChecked());
    touchReport_ = ExportReport();
    touchReport_.touch = true;
    touchReport_.total = int(touchEntries_.size());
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
                touchReport_.skip(entry, QStringLiteral("its name on the iPod touch cannot be used here"));
                continue;
            }
            requested_ = k;
            requestedName_ = copy->fileName;
            touchTarget_ = folder + copy->fileName;
            touchFailure_.clear();
            ShowNotifier(QStringLiteral("Copying %1 of %2 files.").arg(CopyIndex).arg(n));
            TMessageThread(QFile::encodeName(copy->devicePath) + "&^###$$" +
                           QFile::encodeName(touchJobFolder_->path() + QString::number(k)));
            return;
        }
        bool ok = false;
        const int id = entry.toInt(&ok);
        if (!ok) {
            touchReport_.skip(entry, QStringLiteral("not a photo of this iPod touch"));
            continue;
        }
        // Big asks for the original where the touch has one, else for the largest picture.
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
            touchReport_.skip(QStringLiteral("Photo %1").arg(id),
                              QStringLiteral("no picture of the chosen size"));
            continue;
        }
        VerticalPadding = vertical;
        HorizonPadding = horizontal;
        fullResolutionPending_ = iPod_->IsiPhoneFullResolution;
        fullResolutionExt_ = iPod_->iPhoneFullResFileExt;
        requested_ = k;
        requestedName_ = QStringLiteral("Photo %1").arg(id);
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
    finishTouchExport(ExportReport::Ending::Finished);
}

void MainController::TMessageThread(const QByteArray& text) {
    const korvid::WindowHandle connecter = FindConnecter();
    const int seq = ++requestSeq_;
    requestAnswered_ = false;
    auto status = std::make_shared<korvid::SendResult::Status>(korvid::SendResult::Status::NoWindow);
    // The connecter answers once the photo is written; one that has not answered by then is
    // stuck, and the thread ends rather than wait for it (its "2" is still taken if it comes).
    QThread* thread = QThread::create([connecter, text, status] {
        if (connecter)
            *status =
                korvid::MessageBus::sendCopyData(connecter, 0, {0, text + '\0'}, kRequestTimeout).status;
    });
    connect(thread, &QThread::finished, this, [this, thread, status, seq] {
        thread->deleteLater();
        if (seq == abandonedRequest_) {
            // The request a stop gave up on has ended: a "2" after this is another request's.
            abandonedRequest_ = 0;
            return;
        }
        if (seq != requestSeq_ || requestAnswered_ || !Copying || DriveMode)
            return;
        if (*status == korvid::SendResult::Status::TimedOut) {
            CreateAccessLog(QStringLiteral("RequestNextPhoto:the photo connecter has not answered yet"));
        } else if (*status != korvid::SendResult::Status::Ok) {
            // Nobody took the request: no "2" will ever continue this export.
            CreateAccessLog(QStringLiteral("RequestNextPhoto:the photo connecter did not take the request"));
            touchReport_.failure = QStringLiteral("photo connecter not running");
            finishTouchExport(ExportReport::Ending::Failed);
        }
    });
    requestThread_ = thread;
    thread->start();
}

void MainController::StopClick() {
    if (!Copying)
        return;
    ForceTerminate = true;
    // The touch's export stops when the photo in flight is written; a connecter that does not
    // answer does not hold the stop longer than this.
    if (!DriveMode && !stopTimer_.isActive())
        stopTimer_.start();
}

void MainController::stopWaitedOut() {
    if (!Copying || DriveMode || !ForceTerminate)
        return;
    CreateAccessLog(
        QStringLiteral("StopClick:the photo connecter did not answer; the photo in flight is left"));
    // Its "2" may still come while its send waits; the send's end says it will not.
    if (requestThread_ && requestThread_->isRunning())
        abandonedRequest_ = requestSeq_;
    if (requested_ >= 0)
        touchReport_.fail(requestedName_, QStringLiteral("stopped before the iPod touch sent it"));
    requested_ = -1;
    finishTouchExport(ExportReport::Ending::Stopped);
}

void MainController::PhotoWritten() {
    if (abandonedRequest_ != 0) {
        // The late answer of the request a stop gave up on.
        abandonedRequest_ = 0;
        return;
    }
    if (!Copying || DriveMode)
        return;
    requestAnswered_ = true;
    const QString failure = std::exchange(touchFailure_, {});
    const bool albumPicture = AlbumView && !GenericAssetView;
    if (!albumPicture && failure.isEmpty() && startPictureConversion())
        return; // continued when the picture is written
    touchPhotoDone(albumPicture ? (failure.isEmpty() ? GenerateOnePhoto() : failure)
                                : placeCopiedFile(failure));
}

void MainController::touchPhotoDone(const QString& failed) {
    if (requested_ >= 0) {
        if (failed.isEmpty()) {
            ++touchReport_.written;
        } else if (isNoSpaceReason(failed)) {
            // Every later photo would fail the same way.
            touchReport_.failure = failed;
            finishTouchExport(ExportReport::Ending::Failed);
            return;
        } else {
            touchReport_.fail(requestedName_, failed);
        }
    }
    if (CopyIndex >= touchEntries_.size())
        finishTouchExport(ExportReport::Ending::Finished);
    else if (ForceTerminate)
        finishTouchExport(ExportReport::Ending::Stopped);
    else
        RequestNextPhoto();
}

QString MainController::fetchedFile() const {
    if (requested_ < 0 || !touchJobFolder_)
        return {};
    // The connecter tried the name as given, then with these appended, and kept the first found.
    const QString fetched = touchJobFolder_->path() + QString::number(requested_);
    for (const char* suffix : {"", ".JPG", ".PNG", ".MOV"})
        if (QFileInfo(fetched + QLatin1String(suffix)).isFile())
            return fetched + QLatin1String(suffix);
    return {};
}

QString MainController::placeCopiedFile(const QString& failure) {
    if (requested_ < 0 || !touchJobFolder_)
        return {};
    const QString fetched = fetchedFile();
    if (fetched.isEmpty())
        return failure.isEmpty() ? QStringLiteral("not found on the iPod touch") : failure;
    // The suffix the connecter appended, if any, goes with the planned name.
    QString target =
        touchTarget_ + fetched.mid(touchJobFolder_->path().size() + QString::number(requested_).size());
    if (korvid::renameWithoutReplacing(fetched, target))
        return {};
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    CreateAccessLog(QStringLiteral("RequestNextPhoto:cannot name ") + target + QStringLiteral(": ") + why);
    return why;
}

bool MainController::startPictureConversion() {
    if (pictureOutput_.original)
        return false;
    const QString fetched = fetchedFile();
    // A movie, or a file of a kind nothing here decodes, is kept as it came.
    if (fetched.isEmpty() || !decodablePicture(fetched))
        return false;
    if (!conversionCancelled_ || *conversionCancelled_)
        conversionCancelled_ = std::make_shared<std::atomic_bool>(false);
    const auto cancelled = conversionCancelled_;
    // (why it failed, the name written)
    const auto result = std::make_shared<std::pair<QString, QString>>(QString(), touchTarget_);
    const PictureOutput output = pictureOutput_;
    const int seq = requestSeq_;
    QThread* thread = QThread::create([fetched, output, cancelled, result] {
        QString error;
        const QImage picture = decodeForOutput(fetched, output, &error);
        if (*cancelled)
            return; // the export ended meanwhile: nothing more is written for it
        result->first = picture.isNull() ? error : writeDecodedPicture(picture, output, result->second);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, fetched, cancelled, result, seq] {
        if (*cancelled || seq != requestSeq_ || !Copying || DriveMode)
            return;
        QFile::remove(fetched);
        if (!result->first.isEmpty())
            CreateAccessLog(QStringLiteral("RequestNextPhoto:") + result->first);
        touchPhotoDone(result->first);
    });
    conversionThread_ = thread;
    thread->start();
    return true;
}

void MainController::finishTouchExport(ExportReport::Ending ending) {
    if (conversionCancelled_)
        *conversionCancelled_ = true;
    stopTimer_.stop();
    touchReport_.ending = ending;
    resetCopyState();
    touchEntries_.clear();
    requested_ = -1;
    // Only the connecter wrote there for this export: what is left is a cut file or nothing.
    touchJobFolder_.reset();
    // The report opens once this message has been answered: the connecter waits for that answer.
    QTimer::singleShot(0, this, [this, report = touchReport_] {
        if (!closing_)
            exportFinished(report);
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
