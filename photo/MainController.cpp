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
// A notifier caption longer than this many characters is cut, see notifierText.
constexpr int kNotifierLimit = 46;
const QString kDatabasePath = QStringLiteral("Photos/Photo Database");

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// A connecter status: the bytes up to the first NUL, never beyond what came.
QString statusText(const korvid::CopyData& payload) {
    // indexOf gives -1 when no NUL came, and then the whole payload is used; a payload of a, b,
    // NUL, c gives "ab".
    const qsizetype end = payload.data.indexOf('\0');
    return QString::fromLocal8Bit(end < 0 ? payload.data : payload.data.left(end));
}

} // namespace

// cache_ is built on worker_, so worker_ has to precede it in the member declarations; settings
// are read last so SavePath and the options exist before FormShow copies them into the view.
MainController::MainController(MainView& view, korvid::Prompter& prompter, korvid::ShellOpener& shell,
                               QObject* parent)
    : QObject(parent), view_(view), prompter_(prompter), shell_(shell), worker_(korvid::dataFolder()),
      cache_(worker_) {
    iPod_ = std::make_unique<korvid::TiPod>();
    InstalledPath = korvid::dataFolder();
    // InstalledPath is joined without a separator, so dataFolder has to end in one.
    CameraFolder = InstalledPath + QStringLiteral("camera/");
    // A one-second single-shot timer that, once started, switches to the ButtonLibrary view
    // through ChangeView.
    timerLoadData_.setInterval(1000);
    timerLoadData_.setSingleShot(true);
    stopTimer_.setSingleShot(true);
    stopTimer_.setInterval(kStopWait);
    // When the stop wait runs out, stopWaitedOut is called once.
    connect(&stopTimer_, &QTimer::timeout, this, [this] { stopWaitedOut(); });
    connect(&timerLoadData_, &QTimer::timeout, this, [this] { ChangeView(QStringLiteral("ButtonLibrary")); });
    // The cache reports each picture that becomes ready by its index.
    cache_.onPicture = [this](int index) {
        pictureArrived(index);
    };
    ReadRegistry();
}

MainController::~MainController() {
    // Set first so an update reply arriving during teardown is ignored by applyUpdateReply.
    closing_ = true;
    // A request thread still waiting ends when the connecter answers or goes (the close ends it).
    if (requestThread_ && !requestThread_->wait(10000))
        CreateAccessLog(QStringLiteral("FormClose:a request to the photo connecter did not end"));
    else if (requestThread_)
        delete requestThread_.data(); // its deletion may still wait in the event loop
    // A picture being converted is dropped unwritten; its thread ends after its decode.
    if (conversionCancelled_)
        *conversionCancelled_ = true;
    // The flag is raised before the wait so the conversion thread stops after its current decode
    // rather than writing the picture; it gets 30 seconds.
    if (conversionThread_ && conversionThread_->wait(30000))
        delete conversionThread_.data();
    updateCheck_.stopForExit();
}

void MainController::CreateAccessLog(const QString& text) {
    // The log is made on the first call; if its construction throws, the next call tries again, as
    // a function-local static counts as initialized only once construction completes.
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

bool MainController::askYes(const QString& text) {
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = text;
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Yes | korvid::Prompter::No;
    // Only an explicit Yes counts; any other result is treated as No.
    return prompter_.message(m) == korvid::Prompter::Yes;
}

QString MainController::notifierText(const QString& text) {
    // For example, 50 characters become the first 46 plus three dots, 49 in all; 46 or fewer pass
    // unchanged.
    return text.size() > kNotifierLimit ? text.left(kNotifierLimit) + QStringLiteral("...") : text;
}

void MainController::ShowNotifier(const QString& text) {
    view_.setNotifierCaption(notifierText(text));
}

// ---------------------------------------------------------------------------------------------
// Settings

QString MainController::defaultSavePath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when no documents location is known.
    if (documents.isEmpty())
        documents = QDir::homePath();
    // cleanPath drops any trailing slash, so the result ends in exactly one.
    return QDir::cleanPath(documents) + QStringLiteral("/Korvid/Korvid iPod Copy/");
}

void MainController::ReadRegistry() {
    try {
        const korvid::Settings settings;
        const QString sp = settings.readString(QStringLiteral("SP"));
        // A stored path is kept only if it still names a directory; otherwise the default folder
        // is created and used, and it replaces the stored value when settings are next written.
        if (!sp.isEmpty() && QFileInfo(sp).isDir()) {
            SavePath = sp;
        } else {
            SavePath = defaultSavePath();
            QDir().mkpath(SavePath);
        }
        // Absent keys take these defaults: resolution 1, format 2, view 2 and full-resolution
        // backup on. An exception stops reading, so later fields keep their previous values.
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
        // A failed sync is logged with the settings file name.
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
        DriveMode = true;
        AlbumView = false;
        // No file counts as received when the window starts.
        ReceivedFiles.fill(false);
        iPod_->setProcessInstalledPath(InstalledPath);
        FlpDirectory.clear(); // no vendor support folder on this system
        // Touch exports that never ended (a crash) left their private folders in the user's.
        suite::JobFolder::removeLeftovers(QStringLiteral("picdrain"));
        QDir().mkpath(CameraFolder);
        // Thumbnails a touch left behind in a session that did not end are no touch's of now.
        deleteCameraThumbnails();
        QFile::remove(InstalledPath + QStringLiteral("Pdbp.ant"));
        QFile::remove(InstalledPath + kDatabaseCopyPart); // a copy a killed session left unfinished
        // The connecter is started last, after the leftovers of earlier sessions are removed; a
        // start failure is only logged.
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
        // The link starts at the default website address and may be replaced by an update reply.
        linkAddress_ = suite::websiteAddress(QString());
        view_.setLinkLabel(linkAddress_);
        OptionValues values;
        values.resolution = Resolution;
        values.fileFormat = FileFormat;
        values.viewCategory = ViewCategory;
        values.savePath = SavePath;
        values.backupFullResolution = BackupFull;
        view_.showOptions(values);
        ScanDrivesForPlayer();
        // The background update check is asked for only after the options and drives are shown.
        UpdateRequest(true);
    } catch (const std::exception& e) {
        CreateAccessLog(QStringLiteral("FormShow:") + exceptionText(e));
    }
}

void MainController::FormClose() {
    closing_ = true;
    // Closing the connecter's windows and zeroing the handle means a later FindConnecter cannot
    // reuse the old handle.
    suite::destroyWindows(kConnecterClass, kConnecterTitle);
    iPhoneinterfaceHandle = 0;
    // The checkbox is read before WriteRegistry so its state at close is saved.
    BackupFull = view_.fullResolutionChecked();
    WriteRegistry();
    deleteCameraThumbnails();
}

bool MainController::XP_ButtonSmall3Click() {
    // true lets the window close now. While copying, a second close request returns false without
    // asking again, a declined question returns false, and an accepted one sets closeAfterExport_,
    // stops the export and returns false, leaving the close until the export has stopped.
    if (!Copying)
        return true;
    if (closeAfterExport_)
        return false; // asked already: the window closes when the export has stopped
    if (!askYes(QStringLiteral("Ignore copying file and quit (keep already copied file)?")))
        return false;
    // The export stops first (the photo in flight ends whole or not at all), then the window closes.
    closeAfterExport_ = true;
    StopClick();
    return false;
}

void MainController::deleteCameraThumbnails() {
    const QDir dir(CameraFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        // endsWith compares case-sensitively, so only upper-case .JPG and .THM names are removed.
        if (name.endsWith(QStringLiteral(".JPG")) || name.endsWith(QStringLiteral(".THM")))
            QFile::remove(dir.filePath(name));
    }
    // The whole pictures of a newer device: the connecter's copies, not kept past the device.
    QDir(CameraFolder + QStringLiteral("pictures")).removeRecursively();
    QDir(CameraFolder + QStringLiteral("synced")).removeRecursively();
}

// ---------------------------------------------------------------------------------------------
// The connecter

korvid::WindowHandle MainController::FindConnecter() {
    QString error;
    const korvid::WindowHandle found =
        suite::findOrStartWindow(iPhoneinterfaceHandle, kConnecterClass, kConnecterTitle, kConnecterProgram,
                                 FlpDirectory, korvid::SW_SHOWNORMAL, &error);
    // An error is logged, but whatever handle was found is still returned.
    if (!error.isEmpty())
        CreateAccessLog(QStringLiteral("FindConnecter:") + kConnecterProgram + QStringLiteral(": ") + error);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Messages

qint64 MainController::busProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload) {
    // Only these three messages pass from the bus, and with no local text; WM_UPDATE_REPLY is
    // answered 0 here.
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

// Returns 1 for each message it handles and 0 for the rest.
qint64 MainController::windowProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload,
                                  const QString& localText) {
    Q_UNUSED(lParam);
    switch (msg) {
    case korvid::WM_COPYDATA:
        connecterMessage(statusText(payload));
        return 1;
    case korvid::WM_DEVICECHANGE:
        // Other device-change events are ignored but still answered 1.
        if (wParam == korvid::DBT_DEVICEARRIVAL)
            driveArrived();
        else if (wParam == korvid::DBT_DEVICEREMOVECOMPLETE)
            driveRemoved();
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
    // The tests run in order, so notice and failure texts are matched before the disconnect
    // checks.
    if (text == MSG_IM_iPhoneConnected) {
        touchSeen_ = true;
        touchDetected();
    } else if (text == MSG_IM_OnePhotoCopied) {
        // A copied-photo message is counted only while Connected is set.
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
        // Reached when a touch that had connected goes, or during a touch export (Copying without
        // DriveMode). For example, after connect then disconnect, exchange returns true and resets
        // touchSeen_, and touchLost runs; a second disconnect alone only refreshes the notifier.
        touchLost();
    } else if (text.startsWith(MSG_IM_FileList)) {
        // The file list follows the prefix in the same text.
        filesListed(text.mid(MSG_IM_FileList.size()));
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
        // A reply of three lines or fewer changes nothing.
        if (r.lines <= 3)
            return;
        view_.setLinkLabel(r.linkText);
        linkAddress_ = r.linkAddress;
        // A mandatory update shows the message, asks for the update in the foreground, and closes
        // the window.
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
    // A cancelled picker leaves SavePath as it was; a new choice reaches the settings only when
    // WriteRegistry runs at close.
    if (const auto choice = prompter_.pickFolder(request)) {
        SavePath = choice->path;
        view_.setPathText(SavePath);
    }
}

} // namespace photo
