// The photo window's logic: start-up, settings, the player on a drive, the connecter's
// statuses and the update check.

#include "MainController.h"

#include "AppLog.h"
#include "Drives.h"
#include "FileIsReady.h"
#include "Folders.h"
#include "JobFolder.h"
#include "PeerWindows.h"
#include "PhotoProtocol.h"
#include "PlayerPathResolver.h"
#include "ProcessLauncher.h"
#include "Prompter.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "TouchNotices.h"
#include "UpdateCheck.h"
#include "Website.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace photo {

namespace {

const QString kHomePage = QStringLiteral("/");
const QString kSupportPage = QStringLiteral("/how-to-transfer-photo-from-ipod-to-computer.html");
constexpr int kNotifierLimit = 46;
const QString kDatabasePath = QStringLiteral("Photos/Photo Database");

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// A connecter status: the bytes up to the first NUL, never beyond what came.
QString statusText(const korvid::CopyData& payload) {
    const qsizetype end = payload.data.indexOf('\0');
    return QString::fromLocal8Bit(end < 0 ? payload.data : payload.data.left(end));
}

} // namespace

MainController::MainController(MainView& view, korvid::Prompter& prompter, korvid::ShellOpener& shell,
                               QObject* parent)
    : QObject(parent), view_(view), prompter_(prompter), shell_(shell) {
    iPod_ = std::make_unique<korvid::TiPod>();
    InstalledPath = korvid::dataFolder();
    CameraFolder = InstalledPath + QStringLiteral("camera/");
    timerLoadData_.setInterval(1000);
    timerLoadData_.setSingleShot(true);
    connect(&timerLoadData_, &QTimer::timeout, this, [this] { ChangeView(QStringLiteral("ButtonLibrary")); });
    ReadRegistry();
}

MainController::~MainController() {
    closing_ = true;
    // A request thread still waiting ends when the connecter answers or goes (the close ends it).
    if (requestThread_ && !requestThread_->wait(10000))
        CreateAccessLog(QStringLiteral("FormClose:a request to the photo connecter did not end"));
    else if (requestThread_)
        delete requestThread_.data(); // its deletion may still wait in the event loop
    updateCheck_.stopForExit();
}

void MainController::CreateAccessLog(const QString& text) {
    try {
        static const suite::AppLog log(QStringLiteral("bpces.cnt"), QStringLiteral("Access Log"));
        log.write(text);
    } catch (...) {
        // A log that cannot be written is no reason to bother the user.
    }
}

void MainController::messageBox(const QString& text) {
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = text;
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Ok;
    prompter_.message(m);
}

QString MainController::notifierText(const QString& text) {
    return text.size() > kNotifierLimit ? text.left(kNotifierLimit) + QStringLiteral("...") : text;
}

void MainController::ShowNotifier(const QString& text) {
    view_.setNotifierCaption(notifierText(text));
}

// ---------------------------------------------------------------------------------------------
// Settings

QString MainController::defaultSavePath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::cleanPath(documents) + QStringLiteral("/Korvid/Korvid iPod Copy/");
}

void MainController::ReadRegistry() {
    try {
        const korvid::Settings settings;
        const QString sp = settings.readString(QStringLiteral("SP"));
        if (!sp.isEmpty() && QFileInfo(sp).isDir()) {
            SavePath = sp;
        } else {
            SavePath = defaultSavePath();
            QDir().mkpath(SavePath);
        }
        Resolution = settings.readInteger(QStringLiteral("RS"), 1);
        FileFormat = settings.readInteger(QStringLiteral("FF"), 2);
        ViewCategory = settings.readInteger(QStringLiteral("VC"), 2);
        BackupFull = settings.readBool(QStringLiteral("BF"), true);
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("ReadRegistry:") + exceptionText(e));
    }
}

void MainController::WriteRegistry() {
    try {
        korvid::Settings settings;
        settings.writeString(QStringLiteral("SP"), SavePath);
        settings.writeInteger(QStringLiteral("RS"), Resolution);
        settings.writeInteger(QStringLiteral("FF"), FileFormat);
        settings.writeInteger(QStringLiteral("VC"), ViewCategory);
        settings.writeBool(QStringLiteral("BF"), BackupFull);
        if (!settings.sync())
            CreateAccessLog(QStringLiteral("WriteRegistry:cannot write ") + settings.fileName());
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("WriteRegistry:") + exceptionText(e));
    }
}

// ---------------------------------------------------------------------------------------------
// The window's life

void MainController::FormCreate() {
    try {
        iPod_->PhotoImagesSelectList.clear();
        DriveMode = true;
        AlbumView = false;
        ReceivedFiles.fill(false);
        iPod_->setProcessInstalledPath(InstalledPath);
        FlpDirectory.clear(); // no vendor support folder on this system
        // Touch exports that never ended (a crash) left their private folders in the user's.
        suite::JobFolder::removeLeftovers(QStringLiteral("picdrain"));
        QDir().mkpath(CameraFolder);
        QFile::remove(InstalledPath + QStringLiteral("Pdbp.ant"));
        const korvid::StartResult started = korvid::startSibling(
            kConnecterProgram, QStringLiteral("ShellExecute"), FlpDirectory, korvid::SW_SHOWNORMAL);
        if (!started)
            CreateAccessLog(QStringLiteral("FormCreate:") + kConnecterProgram + QStringLiteral(": ") +
                            started.error);
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("FormCreate:") + exceptionText(e));
    }
}

void MainController::FormShow() {
    try {
        view_.setTitleText(QStringLiteral("Korvid iPod Copy"));
        linkAddress_ = suite::websiteAddress(QString());
        view_.setLinkLabel(linkAddress_);
        OptionValues values;
        values.resolution = Resolution;
        values.fileFormat = FileFormat;
        values.viewCategory = ViewCategory;
        values.savePath = SavePath;
        values.backupFullResolution = BackupFull;
        view_.showOptions(values);
        if (ScanDrivesForPlayer()) {
            playerFound();
            ShowNotifier(QStringLiteral("Reading iPod photos..."));
        }
        UpdateRequest(true);
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("FormShow:") + exceptionText(e));
    }
}

void MainController::FormClose() {
    closing_ = true;
    suite::destroyWindows(kConnecterClass, kConnecterTitle);
    iPhoneinterfaceHandle = 0;
    BackupFull = view_.fullResolutionChecked();
    WriteRegistry();
    deleteCameraThumbnails();
}

bool MainController::XP_ButtonSmall3Click() {
    if (Copying) {
        ForceTerminate = true;
        return false;
    }
    return true;
}

void MainController::deleteCameraThumbnails() {
    const QDir dir(CameraFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.endsWith(QStringLiteral(".JPG")) || name.endsWith(QStringLiteral(".THM")))
            QFile::remove(dir.filePath(name));
    }
}

// ---------------------------------------------------------------------------------------------
// Players

bool MainController::ScanDrivesForPlayer() {
    bool found = false;
    for (const QString& drive : korvid::removableDrives()) {
        // The player keeps its own spelling of the names; the reader resolves them the same way.
        korvid::PlayerPathResolver resolver;
        const korvid::PlayerPathResolver::Location marker = resolver.locate(drive, kDatabasePath);
        if (!marker.found() || korvid::PlayerPathResolver::sizeOf(marker) < 0)
            continue;
        // The scan does not stop at the first player: a later drive wins.
        Connected = true;
        iPod_->setDrive(drive);
        found = true;
    }
    ShowNotifier(Connected ? QStringLiteral("iPod connected.") : QStringLiteral("Please connect your iPod"));
    return found;
}

void MainController::CopyPhotoDatabase() {
    if (!DriveMode || PhotoDatabaseCopied)
        return;
    try {
        korvid::PlayerPathResolver resolver;
        const int fd = resolver.openFile(iPod_->drive(), kDatabasePath);
        if (fd < 0)
            throw std::runtime_error("Cannot open the Photo Database");
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closeLater{fd};
        const QByteArray bytes = korvid::readWholeFile(fd, QStringLiteral("Photo Database"));
        QFile out(InstalledPath + QStringLiteral("Pdbp.ant"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            throw std::runtime_error(out.errorString().toStdString());
        PhotoDatabaseCopied = true;
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("CopyPhotoDatabase:") + exceptionText(e));
    }
}

void MainController::dropDriveDatabaseCopy() {
    const QByteArray drive = QFile::encodeName(InstalledPath + QStringLiteral("Pdbp.ant"));
    const QByteArray touch = QFile::encodeName(InstalledPath + QStringLiteral("pdbp.ant"));
    struct stat a {};
    struct stat b {};
    if (::stat(drive.constData(), &a) != 0)
        return;
    if (::stat(touch.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return; // one file under both names
    QFile::remove(QFile::decodeName(drive));
    PhotoDatabaseCopied = false;
}

void MainController::playerFound() {
    iPod_->read_photodatabase();
    CopyPhotoDatabase();
    view_.setAlbumList(iPod_->PhotoAlbums, true);
    if (iPod_->PhotoAlbums.isEmpty())
        ShowNotifier(QStringLiteral("No album could be read from the Photo Database"));
    AlbumView = false;
    timerLoadData_.start();
}

void MainController::playerLost() {
    ShowNotifier(QStringLiteral("iPod Connection Lost..."));
    Connected = false;
    PhotoDatabaseCopied = false;
    view_.setAlbumList({}, false);
    iPod_->PhotoAlbums.clear();
    timerLoadData_.stop();
    ++loadGeneration_;
    LoadAlbumTiles();
    if (Copying) {
        messageBox(QStringLiteral("iPod Connecttion Lost When Copying. Please visit our web site for help."));
        resetCopyState();
    }
}

korvid::WindowHandle MainController::FindConnecter() {
    QString error;
    const korvid::WindowHandle found =
        suite::findOrStartWindow(iPhoneinterfaceHandle, kConnecterClass, kConnecterTitle, kConnecterProgram,
                                 FlpDirectory, korvid::SW_SHOWNORMAL, &error);
    if (!error.isEmpty())
        CreateAccessLog(QStringLiteral("FindConnecter:") + kConnecterProgram + QStringLiteral(": ") + error);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Messages

qint64 MainController::busProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload) {
    switch (msg) {
    case korvid::WM_COPYDATA:
    case korvid::WM_DEVICECHANGE:
    case WM_SHOW_MAIN:
        return windowProc(msg, wParam, lParam, payload);
    default:
        // The update reply comes only from this program's own thread, by value.
        return 0;
    }
}

qint64 MainController::windowProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload,
                                  const QString& localText) {
    Q_UNUSED(lParam);
    switch (msg) {
    case korvid::WM_COPYDATA:
        connecterMessage(statusText(payload));
        return 1;
    case korvid::WM_DEVICECHANGE:
        if (wParam == korvid::DBT_DEVICEARRIVAL) {
            if (!Copying && ScanDrivesForPlayer()) {
                PhotoDatabaseCopied = false;
                playerFound();
            }
        } else if (wParam == korvid::DBT_DEVICEREMOVECOMPLETE && Connected && DriveMode) {
            // A scan that still finds a player leaves everything as it is.
            const QString before = iPod_->drive();
            bool still = false;
            for (const QString& drive : korvid::removableDrives())
                still = still || drive == before;
            if (!still)
                playerLost();
        }
        return 1;
    case WM_UPDATE_REPLY:
        applyUpdateReply(localText);
        return 1;
    case WM_SHOW_MAIN:
        view_.bringToFront();
        return 1;
    default:
        return 0;
    }
}

void MainController::connecterMessage(const QString& text) {
    if (text == MSG_IM_iPhoneConnected) {
        ShowNotifier(QStringLiteral(" iPod Touch detected."));
        Connected = true;
        touchSeen_ = true;
    } else if (text == MSG_IM_OnePhotoCopied) {
        if (Connected)
            PhotoWritten();
    } else if (const auto notice = suite::touch::noticeText(text)) {
        ShowNotifier(*notice);
    } else if (const auto reason = suite::touch::failureReason(text)) {
        touchFailure_ = *reason;
    } else if (text == MSG_IM_DisConnected && !std::exchange(touchSeen_, false) && !(Copying && !DriveMode)) {
        // A touch that was never served went (its notice goes with it): nothing else changes.
        ShowNotifier(Connected ? QStringLiteral("iPod connected.")
                               : QStringLiteral("Please connect your iPod"));
    } else if (text == MSG_IM_DisConnected) {
        // An export cut short still shows where its photos went.
        if (Copying && !DriveMode)
            finishTouchExport(QStringLiteral("iPod Touch Connection Lost."));
        else if (Copying)
            resetCopyState();
        Connected = false;
        DriveMode = true;
        GenericAssetView = false;
        ReceivedFiles.fill(false);
        deleteCameraThumbnails();
        view_.setAlbumList({}, false);
        ShowNotifier(QStringLiteral("iPod Touch Connection Lost."));
        iPod_->PhotoAlbums.clear();
    } else if (text.startsWith(MSG_IM_FileList)) {
        Connected = true;
        const QString rest = text.mid(MSG_IM_FileList.size());
        QStringList tokens = rest.split(QLatin1Char('#'));
        tokens.removeLast(); // what follows the last '#' is no token
        for (const QString& token : tokens) {
            bool ok = false;
            const int n = token.toInt(&ok);
            if (!ok || n < 1 || n > 7 || token != QString::number(n))
                continue;
            ReceivedFiles[size_t(n)] = true;
            if (n == 3) {
                // The drive path's copy "Pdbp.ant" is the connecter's "pdbp.ant" where names
                // ignore case; here it is another file, and the reader would take it first.
                dropDriveDatabaseCopy();
                iPod_->read_photodatabasefortouch();
                view_.setAlbumList(iPod_->PhotoAlbums, true);
            }
        }
        DriveMode = false;
        iPod_->setDrive(QStringLiteral("iPod Touch"));
        ShowNotifier(QStringLiteral("Reading iPod Touch photos..."));
        // A device plugged after another one is loaded afresh, not left to the earlier tiles.
        AlbumView = false;
        timerLoadData_.start();
    }
}

// ---------------------------------------------------------------------------------------------
// Update check and links

void MainController::UpdateRequest(bool background) {
    updateCheck_.request(background, shell_, sendToWindow_);
}

void MainController::applyUpdateReply(const QString& reply) {
    if (closing_)
        return;
    try {
        // This window reads the link and the mandatory flag alone, so four lines are enough.
        const suite::UpdateReply r = suite::parseUpdateReply(reply);
        if (r.lines <= 3)
            return;
        view_.setLinkLabel(r.linkText);
        linkAddress_ = r.linkAddress;
        if (r.mandatory) {
            messageBox(QStringLiteral("You Must Download New Version, Click Ok to Start."));
            UpdateRequest(false);
            view_.closeWindow();
        }
    } catch (const std::exception&) {
    }
}

void MainController::Website(bool home) {
    suite::openWebsite(shell_, home ? kHomePage : kSupportPage);
}

void MainController::Label3Click() {
    if (suite::isWebAddress(linkAddress_))
        shell_.openAddress(linkAddress_);
}

// ---------------------------------------------------------------------------------------------
// Options

void MainController::ButtonOpenClick() {
    korvid::Prompter::FolderRequest request;
    request.title = QStringLiteral("Select Folder");
    request.startFolder = SavePath;
    if (const auto choice = prompter_.pickFolder(request)) {
        SavePath = choice->path;
        view_.setPathText(SavePath);
    }
}

} // namespace photo
