// Which player the photo window shows, and what its coming and going does to the window.
//
// One player at a time: the albums, the tiles and the export all come from it. The window keeps
// the player it shows until that player leaves; a player that arrives meanwhile waits (it never
// takes the window, an export or a selection in the making away from the user) and is shown when
// the shown one leaves. At start the drive scan runs before the connecter can report a touch, so
// a mounted player is shown when both are there.

#include "MainController.h"

#include "Drives.h"
#include "FileIsReady.h"
#include "PhotoProtocol.h"
#include "PlayerPathResolver.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace photo {

namespace {

const QString kDatabasePath = QStringLiteral("Photos/Photo Database");

} // namespace

const QString MainController::kDatabaseCopyPart = QStringLiteral("Pdbp.ant.part");

QString MainController::scanDrives() const {
    QString found;
    for (const QString& drive : korvid::removableDrives()) {
        // The player keeps its own spelling of the names; the reader resolves them the same way.
        korvid::PlayerPathResolver resolver;
        const korvid::PlayerPathResolver::Location marker = resolver.locate(drive, kDatabasePath);
        if (!marker.found() || korvid::PlayerPathResolver::sizeOf(marker) < 0)
            continue;
        found = drive; // the scan does not stop at the first player: a later drive wins
    }
    return found;
}

bool MainController::ScanDrivesForPlayer() {
    const QString drive = scanDrives();
    ShowNotifier(!drive.isEmpty() || Connected ? QStringLiteral("iPod connected.")
                                               : QStringLiteral("Please connect your iPod"));
    if (!drive.isEmpty() && shown_ == Player::None)
        showDrive(drive);
    return !drive.isEmpty();
}

bool MainController::CopyPhotoDatabase(const QString& drive, const QString& installedPath, QString* error) {
    try {
        korvid::PlayerPathResolver resolver;
        const int fd = resolver.openFile(drive, kDatabasePath);
        if (fd < 0)
            throw std::runtime_error("Cannot open the Photo Database");
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeLater{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw std::runtime_error("The Photo Database is not a regular file");
        // Piece by piece: a 60,000-photo database is some 70 MB, which the read itself never
        // holds whole, and the copy should not either. Written under a name of its own and
        // renamed when whole, so that "Pdbp.ant" is never a part of the database.
        const QString finalName = installedPath + QStringLiteral("Pdbp.ant");
        const QString partName = installedPath + kDatabaseCopyPart;
        QFile out(partName);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(out.errorString().toStdString());
        struct DropPart {
            QFile& out;
            bool keep = false;
            ~DropPart() {
                if (!keep)
                    out.remove();
            }
        } dropPart{out};
        QByteArray piece(1 << 20, Qt::Uninitialized);
        qint64 copied = 0;
        for (;;) {
            const ssize_t got = ::read(fd, piece.data(), size_t(piece.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::runtime_error(std::strerror(errno));
            if (got == 0)
                break;
            copied += got;
            if (copied > korvid::kMaxWholeFileBytes)
                throw std::runtime_error("The Photo Database is too large");
            if (out.write(piece.constData(), got) != got)
                throw std::runtime_error(out.errorString().toStdString());
        }
        if (!out.flush())
            throw std::runtime_error(out.errorString().toStdString());
        out.close();
        if (::rename(QFile::encodeName(partName).constData(), QFile::encodeName(finalName).constData()) != 0)
            throw std::runtime_error(std::strerror(errno));
        dropPart.keep = true;
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void MainController::dropDriveDatabaseCopy(const QString& installedPath) {
    const QByteArray drive = QFile::encodeName(installedPath + QStringLiteral("Pdbp.ant"));
    const QByteArray touch = QFile::encodeName(installedPath + QStringLiteral("pdbp.ant"));
    struct stat a {};
    struct stat b {};
    if (::stat(drive.constData(), &a) != 0)
        return;
    if (::stat(touch.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return; // one file under both names
    QFile::remove(QFile::decodeName(drive));
}

void MainController::showDrive(const QString& drive) {
    shown_ = Player::Drive;
    Connected = true;
    everConnected_ = true;
    DriveMode = true;
    GenericAssetView = false;
    ReceivedFiles.fill(false);
    iPod_->setDrive(drive);
    ShowNotifier(QStringLiteral("Reading iPod photos..."));
    loadDatabase(false);
}

void MainController::showTouch() {
    const bool again = shown_ == Player::Touch;
    shown_ = Player::Touch;
    Connected = true;
    everConnected_ = true;
    DriveMode = false;
    GenericAssetView = false;
    ReceivedFiles = touchFiles_;
    iPod_->setDrive(QStringLiteral("iPod Touch"));
    ShowNotifier(QStringLiteral("Reading iPod Touch photos..."));
    if (ReceivedFiles[3] || !again) {
        // Without a database copy of its own the touch has no albums: none of another player's.
        loadDatabase(true);
    } else {
        // A new list of the same touch without a database keeps the albums it had.
        AlbumView = false;
        albumTilesBuilt_ = false;
        timerLoadData_.start();
    }
}

void MainController::showWaitingPlayer() {
    if (touchAttached_) {
        showTouch();
        return;
    }
    const QString drive = scanDrives();
    if (!drive.isEmpty())
        showDrive(drive);
}

void MainController::loadDatabase(bool touch) {
    const int serial = ++databaseSerial_;
    timerLoadData_.stop();
    AlbumView = false;
    albumTilesBuilt_ = false;
    clearTiles(albumTiles_, TileSource::DriveAlbum, albumImageArea());
    view_.setAlbumList({}, -1);
    PhotoWorker::Load request;
    request.touch = touch;
    request.drive = iPod_->drive();
    const QString installed = InstalledPath;
    auto copyError = std::make_shared<QString>();
    if (touch) {
        // "Pdbp.ant", the drive database's copy, is the connecter's "pdbp.ant" where names
        // ignore case; here it is another file, and the reader would take it first. Dropped on
        // the worker, after any copy of it that is still being written.
        if (ReceivedFiles[3])
            request.before = [installed] {
                dropDriveDatabaseCopy(installed);
            };
        else
            request.skipRead = true;
        PhotoDatabaseCopied = false;
    } else if (!PhotoDatabaseCopied) {
        // The copy (70 MB at 60,000 photos) waits until the first screen's pictures are shown;
        // the worker still makes it before any later load, whose drop of it comes after.
        const QString drive = request.drive;
        request.later = [drive, installed, copyError] {
            if (!CopyPhotoDatabase(drive, installed, copyError.get()) && copyError->isEmpty())
                *copyError = QStringLiteral("cannot copy");
        };
        request.laterDone = [this, copyError] {
            if (copyError->isEmpty())
                PhotoDatabaseCopied = true;
            else
                CreateAccessLog(QStringLiteral("CopyPhotoDatabase:") + *copyError);
            Q_EMIT databaseCopyEnded();
        };
    }
    const bool copying = !touch && !PhotoDatabaseCopied;
    copyWaitsForFirstScreen_ = false;
    worker_.load(request, [this, serial, copying](std::shared_ptr<korvid::TiPod> database) {
        if (copying && serial == databaseSerial_)
            copyWaitsForFirstScreen_ = true;
        databaseRead(serial, std::move(database));
    });
}

void MainController::releaseDatabaseCopy() {
    if (!copyWaitsForFirstScreen_)
        return;
    // Only once the album tiles in view have their pictures (or have none to show).
    if (tiles_ != &albumTiles_ || !albumTilesBuilt_)
        return;
    if (albumTiles_.count() > 0) {
        if (inViewFirst_ > inViewLast_)
            return;
        for (int i = inViewFirst_; i <= inViewLast_; ++i)
            if (!cache_.answered(i))
                return;
    }
    copyWaitsForFirstScreen_ = false;
    worker_.runLater();
}

void MainController::databaseRead(int serial, std::shared_ptr<korvid::TiPod> database) {
    if (serial != databaseSerial_ || closing_)
        return; // a newer load, or the player went meanwhile
    iPod_->sharePhotoDatabase(*database);
    view_.setAlbumList(iPod_->PhotoAlbums, 0);
    if (DriveMode && iPod_->PhotoAlbums.isEmpty())
        ShowNotifier(QStringLiteral("No album could be read from the Photo Database"));
    AlbumView = false;
    albumTilesBuilt_ = false;
    timerLoadData_.start();
    Q_EMIT databaseLoaded();
}

void MainController::driveArrived() {
    if (shown_ == Player::None) {
        ScanDrivesForPlayer();
        return;
    }
    if (shown_ == Player::Touch && !Copying && !scanDrives().isEmpty())
        ShowNotifier(QStringLiteral("iPod waits until the iPod Touch leaves"));
}

void MainController::driveRemoved() {
    if (shown_ != Player::Drive)
        return;
    // A scan that still finds the shown player leaves everything as it is.
    const QString shown = iPod_->drive();
    for (const QString& drive : korvid::removableDrives())
        if (drive == shown)
            return;
    playerLost();
    showWaitingPlayer();
}

void MainController::playerLost() {
    ShowNotifier(QStringLiteral("iPod Connection Lost..."));
    shown_ = Player::None;
    Connected = false;
    PhotoDatabaseCopied = false;
    ++databaseSerial_; // a read still running is of the player that went
    view_.setAlbumList({}, -1);
    iPod_->PhotoAlbums.clear();
    iPod_->PhotoAlbumsItems.clear();
    timerLoadData_.stop();
    LoadAlbumTiles();
    if (Copying) {
        messageBox(QStringLiteral("iPod Connecttion Lost When Copying. Please visit our web site for help."));
        resetCopyState();
    }
}

void MainController::touchDetected() {
    if (shown_ != Player::None)
        return; // the shown player stays; the touch is named when its files are listed
    ShowNotifier(QStringLiteral(" iPod Touch detected."));
    Connected = true;
}

void MainController::filesListed(const QString& text) {
    QStringList tokens = text.split(QLatin1Char('#'));
    tokens.removeLast(); // what follows the last '#' is no token
    std::array<bool, 9> listed{};
    for (const QString& token : tokens) {
        bool ok = false;
        const int n = token.toInt(&ok);
        if (ok && n >= 1 && n <= 8 && token == QString::number(n))
            listed[size_t(n)] = true;
    }
    touchAttached_ = true;
    touchFiles_ = listed;
    if (shown_ == Player::Drive) {
        if (!Copying)
            ShowNotifier(QStringLiteral("iPod Touch waits until the iPod leaves"));
        return;
    }
    if (Copying) {
        relistAfterExport_ = true; // the touch's export keeps the files it started with
        return;
    }
    showTouch();
}

void MainController::listAgainAfterExport() {
    if (!std::exchange(relistAfterExport_, false))
        return;
    // After the export's own end has been handled.
    QTimer::singleShot(0, this, [this] {
        if (shown_ == Player::Touch && touchAttached_ && !Copying && !closing_)
            showTouch();
    });
}

void MainController::touchLost() {
    const bool shown = shown_ == Player::Touch;
    touchAttached_ = false;
    touchFiles_.fill(false);
    relistAfterExport_ = false;
    deleteCameraThumbnails();
    if (!shown) {
        if (shown_ == Player::None) {
            Connected = false;
            ShowNotifier(QStringLiteral("iPod Touch Connection Lost."));
        }
        return;
    }
    // An export cut short still shows where its photos went.
    if (Copying)
        finishTouchExport(ExportReport::Ending::Lost);
    shown_ = Player::None;
    Connected = false;
    DriveMode = true;
    GenericAssetView = false;
    ReceivedFiles.fill(false);
    ++databaseSerial_;
    timerLoadData_.stop();
    view_.setAlbumList({}, -1);
    iPod_->PhotoAlbums.clear();
    iPod_->PhotoAlbumsItems.clear();
    // Its tiles go with it: nothing of a player that left stays to be selected.
    albumTilesBuilt_ = false;
    clearTiles(albumTiles_, TileSource::DriveAlbum, albumImageArea());
    ShowNotifier(QStringLiteral("iPod Touch Connection Lost."));
    showWaitingPlayer();
}

} // namespace photo
