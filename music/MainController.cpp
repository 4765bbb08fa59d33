// The music window's logic: start-up, the player state, the connecter and the dispatcher.

#include "MainController.h"

#include "CopyNaming.h"
#include "ErrorLog.h"
#include "Folders.h"
#include "IniFile.h"
#include "JobFolder.h"
#include "MessageBus.h"
#include "MusicProtocol.h"
#include "PeerWindows.h"
#include "PlayerPathResolver.h"
#include "Prompter.h"
#include "ShellOpener.h"
#include "TCopyThread.h"
#include "TiPodError.h"
#include "TouchNotices.h"
#include "UpdateCheck.h"
#include "Website.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace music {

MainController::MainController(MainView& view, korvid::Prompter& prompter, korvid::ShellOpener& shell,
                               QObject* parent)
    : QObject(parent), view_(view), prompter_(prompter), shell_(shell) {
    try {
        iPodType = itNone;
        isiTunesCDB = false;
        FForceTerminate = false;
        SetCopying(false);
        FInstalledPath = korvid::dataFolder();
        iPhone_ = std::make_unique<korvid::TiPod>();
        // The component uses no events. Without a thread it may be made on the loader thread,
        // used here and freed there.
        iPhone_->moveToThread(nullptr);
        iPhone_->setErrorReporter([this](const QString& text) { messageBox(text); });
        ReadIniFile();
    } catch (const std::exception& e) {
        log(QStringLiteral("FormCreate:") + QString::fromLocal8Bit(e.what()));
    }
    loader_.setMaxThreadCount(1);
    probe_.poll.setInterval(10);
    connect(&probe_.poll, &QTimer::timeout, this, [this] {
        int code = 0;
        if (probe_.process.isValid() && probe_.process.waitFor(std::chrono::milliseconds(0), &code))
            probeFinished(probe_.generation);
    });
    connect(this, &MainController::jobEnded, this, [this] {
        if (std::exchange(probeAfterJob_, false))
            StartPhysicalDriveProbe();
    });
}

MainController::~MainController() {
    closing_ = true;
    joinLoader();
    stopCopyThreadForExit();
    removeAbandonedMacFolder();
    // A request still waiting ends when the connecter answers or goes (FormClose ends it).
    for (const QPointer<QThread>& thread : requestThreads_) {
        if (thread && thread->wait(10000))
            delete thread.data();
    }
    updateCheck_.stopForExit(); // a reply let through meanwhile finds closing_ set and is dropped
}

void MainController::log(const QString& text) {
    TLogClass::CreateErrorLog(text);
}

void MainController::messageBox(const QString& text) {
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = text;
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Ok;
    prompter_.message(m);
}

void MainController::ReadIniFile() {
    try {
        QString file = FInstalledPath + QStringLiteral("ipdes.dll");
        if (!QFileInfo::exists(file))
            file = korvid::programFolder() + QStringLiteral("ipdes.dll");
        const korvid::IniFile ini(file);
        const QString section = QStringLiteral("Visible");
        view_.setSearchBoxVisible(ini.readBool(section, QStringLiteral("SearchBox"), true));
        view_.setListVisible(0, ini.readBool(section, QStringLiteral("ArtistList"), true));
        view_.setListVisible(1, ini.readBool(section, QStringLiteral("AlbumList"), true));
        view_.setListVisible(3, ini.readBool(section, QStringLiteral("FileTypeList"), true));
    } catch (const std::exception& e) {
        log(QStringLiteral("ReadIniFile:") + QString::fromLocal8Bit(e.what()));
    }
}

void MainController::FormCreate() {
    try {
        FlpDirectory.clear(); // no vendor support folder here: the connecter starts in the data folder
        iPhone_->setProcessInstalledPath(FInstalledPath);
        // Device jobs that never ended (a crash) left their private folders in the user's.
        suite::JobFolder::removeLeftovers(QStringLiteral("tunedrain"));
        // Databases an earlier extraction left under their player names.
        korvid::PlayerPathResolver resolver;
        for (const char* leftover : {"itunesdb", "itunescdb"}) {
            const QString found = resolver.resolve(FInstalledPath, QString::fromLatin1(leftover));
            if (!found.isEmpty() && QFileInfo(found).isFile())
                QFile::remove(found);
        }
        view_.clearSongTable();
        view_.displayOtherInit();
        CloseConnecters();
        GetConnecterHandle();
    } catch (const std::exception& e) {
        log(QStringLiteral("FormCreate:") + QString::fromLocal8Bit(e.what()));
    }
    try {
        DetectPlayers();
    } catch (const korvid::TiPodError& e) {
        messageBox(e.message());
    }
}

void MainController::FormShow() {
    try {
        view_.setTitleText(QStringLiteral("Korvid iPod Copy"));
        // The link shows the address it opens, or nothing; an update reply may replace both.
        linkAddress_ = suite::websiteAddress(QString());
        view_.setLinkLabel(linkAddress_);
        view_.showInitialCategoryView();
        UpdateRequest(true);
    } catch (const std::exception& e) {
        log(QStringLiteral("FormShow:") + QString::fromLocal8Bit(e.what()));
    }
}

void MainController::FormClose() {
    stopCopyThreadForExit();
    CloseConnecters();
}

bool MainController::XP_ButtonSmall3Click() {
    if (!FCopying)
        return true;
    korvid::Prompter::Message m;
    m.title = QStringLiteral("Korvid iPod Copy");
    m.text = QStringLiteral("Ignore copying file and quit (keep already copied file)?");
    m.icon = korvid::Prompter::Icon::Information;
    m.buttons = korvid::Prompter::Yes | korvid::Prompter::No;
    return prompter_.message(m) == korvid::Prompter::Yes;
}

void MainController::ShowNotifier(const QString& text) {
    view_.setNotifierCaption(notifierText(text));
}

void MainController::SetCopying(bool value) {
    FCopying = value;
    view_.setCopyCaption(value ? QStringLiteral("Stop") : QStringLiteral("Copy"));
    if (!value) {
        view_.setProgressPosition(0);
        view_.setProgressMax(0);
    }
    view_.setGridsIgnoreSelection(value);
}

void MainController::CloseConnecters() {
    suite::destroyWindows(kConnecterClass, kConnecterTitle);
    iPhoneinterfaceHandle = 0;
}

korvid::WindowHandle MainController::GetConnecterHandle() {
    return suite::findOrStartWindow(iPhoneinterfaceHandle, kConnecterClass, kConnecterTitle,
                                    QStringLiteral("tunebridge"), FlpDirectory, korvid::SW_HIDE);
}

qint64 MainController::busProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload) {
    switch (msg) {
    case korvid::WM_COPYDATA:
    case korvid::WM_DEVICECHANGE:
    case WM_PROGRESS_STEP:
    case WM_PROGRESS_MAX:
    case WM_SHOW_MAIN:
    case WM_MAC_PLAYER_FOUND:
        return windowProc(msg, wParam, lParam, payload);
    default:
        // The others carry this program's own pointers or end its own jobs: only its threads
        // send them, never another program.
        return 0;
    }
}

namespace {

// A WM_COPYDATA text: UTF-16 up to its terminating NUL, never beyond the bytes that came.
QString copyDataText(const korvid::CopyData& payload) {
    const auto* units = reinterpret_cast<const char16_t*>(payload.data.constData());
    const qsizetype count = payload.data.size() / 2;
    qsizetype n = 0;
    while (n < count && units[n] != 0)
        ++n;
    return QString::fromUtf16(units, n);
}

} // namespace

qint64 MainController::windowProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload,
                                  const QString& localText) {
    Q_UNUSED(lParam);
    switch (msg) {
    case korvid::WM_COPYDATA: {
        const QString text = copyDataText(payload);
        if (text == MSG_IM_DeviceDetected) {
            {
                // A drive's database copy under way ends first; none starts after this.
                std::lock_guard lock(dataCopyMutex_);
                ++touchArrivals_;
            }
            touchArriving_ = true;
            touchFailure_.clear();
            ShowNotifier(QStringLiteral("iPod Touch detected."));
        } else if (text == MSG_IM_MediaLibraryCopied || text == MSG_IM_iTunesCDBCopied ||
                   text == MSG_IM_iTunesDBCopied) {
            // Only the end of an arrival's fetch: a status after a loss is no library of a device.
            if (std::exchange(touchArriving_, false))
                loadAfterConnecterReport(
                    text == MSG_IM_MediaLibraryCopied ? korvid::TiPod::TouchDatabase::MediaLibrary
                    : text == MSG_IM_iTunesCDBCopied  ? korvid::TiPod::TouchDatabase::Compressed
                                                      : korvid::TiPod::TouchDatabase::Plain);
        } else if (text == MSG_IM_OneSongCopied) {
            if (!takeAbandonedAnswer() && iPodType != itNone)
                deviceFileDone();
        } else if (text == MSG_IM_CopyStopped) {
            // The file in progress was not finished either, so its entry says so too.
            if (!takeAbandonedAnswer() && FCopying && jobKind_ == itiPodTouch)
                endJob(FCopiedSongCount - 1, QStringLiteral("Copy Terminated"),
                       QStringLiteral("Copy Terminated."));
        } else if (text == MSG_IM_DeviceLost) {
            const bool touch = std::exchange(touchArriving_, false) || iPodType == itiPodTouch ||
                               (FCopying && jobKind_ == itiPodTouch);
            if (!touch) {
                // A touch that was never served went (its notice goes with it): nothing else changes.
                ShowNotifier(iPodType == itNone ? QStringLiteral("Please connect your iPod")
                                                : QStringLiteral("iPod detected."));
                return 1;
            }
            playerLost(QStringLiteral("iPod Touch Connection Lost..."));
            // A drive or Mac job reads from another player; only a device job is cut off.
            if (FCopying && jobKind_ == itiPodTouch)
                endJob(FCopiedSongCount - 1, QStringLiteral("Lost iPod Connection."),
                       QStringLiteral("Lost iPod Connection."), true);
            try {
                DetectPlayers();
            } catch (const korvid::TiPodError& e) {
                messageBox(e.message());
            }
        } else if (const auto notice = payload.dwData == 0 ? suite::touch::noticeText(text) : std::nullopt) {
            ShowNotifier(*notice);
        } else if (const auto reason =
                       payload.dwData == 0 ? suite::touch::failureReason(text) : std::nullopt) {
            touchFailure_ = *reason;
        } else if (payload.dwData == kExtractorTotal || payload.dwData == kExtractorStep) {
            if (extractorWait_ == ExtractorWait::Song)
                forwardProgress(payload.dwData == kExtractorTotal ? WM_PROGRESS_MAX : WM_PROGRESS_STEP, text);
        } else if (payload.dwData == kExtractorCompleted) {
            // Any process may send this; only the run this window waits for moves a job or
            // loads a library, so a stray one cannot touch the lists a copy thread works on.
            if (extractorWait_ == ExtractorWait::None) {
                removeAbandonedMacFolder();
                return 1;
            }
            try {
                DealWithCOMPLETED();
            } catch (const korvid::TiPodError& e) {
                messageBox(e.message());
            }
        }
        return 1;
    }
    case korvid::WM_DEVICECHANGE:
        try {
            if (wParam == korvid::DBT_DEVICEARRIVAL) {
                DetectPlayers(true);
            } else if (wParam == korvid::DBT_DEVICEREMOVECOMPLETE) {
                playerLost(QStringLiteral("iPod Connection Lost..."));
                DetectPlayers(true);
            }
        } catch (const std::exception& e) {
            const auto* own = dynamic_cast<const korvid::TiPodError*>(&e);
            log(QStringLiteral("WMDevicechange:") +
                (own ? own->message() : QString::fromLocal8Bit(e.what())));
        }
        return 1;
    case WM_PROGRESS_STEP:
        view_.setProgressPosition(view_.progressPositionValue() + int(wParam));
        return 1;
    case WM_PROGRESS_MAX:
        view_.setProgressMax(int(wParam));
        return 1;
    case WM_PROGRESS_FINISH:
        CMProgressFinish(wParam);
        return 1;
    case WM_SHOW_TEXT:
        ShowNotifier(localText);
        return 1;
    case WM_UPDATE_REPLY:
        applyUpdateReply(localText);
        return 1;
    case WM_SHOW_MAIN:
        try {
            view_.bringToFront();
        } catch (const std::exception& e) {
            log(QStringLiteral("ShowFormMain:") + QString::fromLocal8Bit(e.what()));
        }
        return 1;
    case WM_MAC_PLAYER_FOUND:
        if (FCopying && jobKind_ == itiPodMAC) {
            // A running Mac job keeps its drive and its extractor run; the player found is
            // looked at again once the job has ended.
            probeAfterJob_ = true;
            return 1;
        }
        StopGetNextHFSDriver = true;
        FCopiedSongCount = -1;
        ShowNotifier(QStringLiteral("Mac Formatted iPod Connected, Reading Data ..."));
        RunExtractor(QStringLiteral("./"), QStringLiteral("\"*iPod_Control\\iTunes\\iTunesDB\" "
                                                          "\"*iPod_Control\\iTunes\\iTunesCDB\""));
        return 1;
    default:
        return 0;
    }
}

void MainController::forwardProgress(quint32 msg, const QString& text) {
    bool whole = false;
    const qint64 n = text.toLongLong(&whole);
    // The database extraction of a Mac-formatted player shows no progress.
    if (!whole || FCopiedSongCount < 0)
        return;
    windowProc(msg, quint64(n), 0, {});
}

void MainController::loadAfterConnecterReport(korvid::TiPod::TouchDatabase form) {
    using Form = korvid::TiPod::TouchDatabase;
    LoadRequest request;
    // The window counts the touch as its player once its library is back (or failed to load):
    // until then it stays with what it shows.
    request.adopt = [this, form] {
        isiTunesCDB = form == Form::Compressed;
        iPodType = itiPodTouch;
    };
    // The connecter removes the plain database's copy when it fetched none: what is left there
    // is this device's or nothing.
    const QString failure = std::exchange(touchFailure_, {});
    request.requiredFile =
        FInstalledPath + (form == Form::MediaLibrary ? QLatin1String(korvid::TiPod::kMediaLibraryCopy)
                          : form == Form::Compressed ? QLatin1String("icdbt.ant")
                                                     : QLatin1String("idbt.ant"));
    request.missingText = failure.isEmpty() ? QStringLiteral("No music library found on this iPod touch.")
                                            : QStringLiteral("Library not copied: ") + failure;
    // The form the connecter reported is the one read, whatever else the data folder holds.
    request.load = [form](korvid::TiPod& ipod) {
        switch (form) {
        case Form::MediaLibrary:
            ipod.loadmedialibraryfortouch();
            break;
        case Form::Compressed:
            ipod.loadtunesfortouch();
            break;
        case Form::Plain:
            ipod.loadtunesfortouch_b30();
            break;
        case Form::None:
            break;
        }
    };
    startLoad(std::move(request));
}

struct MainController::LoadResult {
    int generation = 0;
    LoadErrors errors = LoadErrors::Show;
    std::function<void()> adopt;
    std::unique_ptr<korvid::TiPod> ipod; // empty when the load was skipped or failed
    QStringList reports;                 // what the component reported, in order
    bool failed = false;
    QString error;
    QString missingText; // the required file was not there: an empty library is shown
};

void MainController::startLoad(LoadRequest request) {
    const int generation = ++loadGeneration_;
    ++libraryGeneration_;
    ++loadsInFlight_;
    // A touch's database fetch has the names a drive's copy would write: no copy meanwhile.
    if (touchArriving_)
        request.copyTo.clear();
    const int arrivals = touchArrivals_.load();
    // The tables shown now: a load that fails part way leaves what it had not reached yet, as
    // it would have in place. Shared copies, so this costs nothing here.
    struct Seed {
        QVector<korvid::TSong> songs;
        QVector<korvid::Tplaylist> playlists;
        int32_t songcount = 0, playlistcount = 0;
        std::array<korvid::TSectionEntry, 21> sections{};
        std::bitset<21> sectionsMet;
        QString drive, installedPath;
    } seed{
        iPhone_->Songs,          iPhone_->playlists,   iPhone_->songcount, iPhone_->playlistcount,
        iPhone_->AmhsdListSongs, iPhone_->sectionsMet, iPhone_->drive(),   iPhone_->ProcessInstalledPath()};
    loader_.start([this, generation, arrivals, request = std::move(request), seed = std::move(seed)] {
        auto result = std::make_shared<LoadResult>();
        result->generation = generation;
        result->errors = request.errors;
        result->adopt = request.adopt;
        const bool missing = !request.requiredFile.isEmpty() && !QFileInfo(request.requiredFile).isFile();
        if (missing && generation == loadGeneration_.load()) {
            // Nothing of another player's is shown for this one: a library of its own, empty.
            auto ipod = std::make_unique<korvid::TiPod>();
            ipod->setProcessInstalledPath(seed.installedPath);
            ipod->moveToThread(nullptr); // see the constructor
            result->ipod = std::move(ipod);
            result->missingText = request.missingText;
        } else if (generation == loadGeneration_.load()) {
            auto ipod = std::make_unique<korvid::TiPod>();
            ipod->Songs = seed.songs;
            ipod->playlists = seed.playlists;
            ipod->songcount = seed.songcount;
            ipod->playlistcount = seed.playlistcount;
            ipod->AmhsdListSongs = seed.sections;
            ipod->sectionsMet = seed.sectionsMet;
            ipod->setDrive(seed.drive);
            ipod->setProcessInstalledPath(seed.installedPath);
            QStringList& reports = result->reports;
            ipod->setErrorReporter([&reports](const QString& text) { reports << text; });
            try {
                request.load(*ipod);
                // The lists the window fills next: worked out here, they are ready there.
                ipod->allartists();
                ipod->allalbums();
                ipod->allplaylist();
                ipod->allfiletypes();
            } catch (const korvid::TiPodError& e) {
                result->failed = true;
                result->error = e.message();
            } catch (const std::exception& e) {
                result->failed = true;
                result->error = QString::fromLocal8Bit(e.what());
            }
            ipod->setErrorReporter({});
            if (!result->failed) {
                ipod->moveToThread(nullptr); // see the constructor
                result->ipod = std::move(ipod);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, result] { finishLoad(result); }, Qt::QueuedConnection);
        // Nobody waiting for the table needs the copy in the data folder: it is made once the
        // library is on its way, unless a newer request came meanwhile (whose own files it
        // could overwrite).
        if (!request.copyTo.isEmpty() && generation == loadGeneration_.load()) {
            std::lock_guard lock(dataCopyMutex_);
            if (arrivals == touchArrivals_.load()) {
                QFile::remove(request.copyTo);
                QFile::copy(request.copyFrom, request.copyTo);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, generation, failed = result->failed] { loadDone(generation, failed); },
            Qt::QueuedConnection);
    });
}

void MainController::loadDone(int generation, bool failed) {
    --loadsInFlight_;
    // A detection's probe of the physical drives waits for its load and the database copy,
    // whether the load was shown or overtaken, but not after a failed one.
    if (closing_ || probeAfterLoad_ != generation)
        return;
    probeAfterLoad_ = 0;
    if (!failed)
        StartPhysicalDriveProbe();
}

void MainController::finishLoad(const std::shared_ptr<LoadResult>& result) {
    auto current = [&] {
        return result->generation == loadGeneration_.load() && !closing_;
    };
    if (!current())
        return;
    if (result->adopt)
        result->adopt();
    for (const QString& text : result->reports)
        messageBox(text);
    // The message boxes let events in: a newer load or a loss may have come meanwhile.
    if (!current())
        return;
    if (result->failed) {
        if (result->errors == LoadErrors::Log)
            log(QStringLiteral("WMDevicechange:") + result->error);
        else
            messageBox(result->error); // the table keeps what it showed
        return;
    }
    if (!result->ipod)
        return;
    result->ipod->setErrorReporter([this](const QString& text) { messageBox(text); });
    // Freeing a library of many thousand songs takes a while: the loader thread does it.
    std::shared_ptr<korvid::TiPod> old(std::move(iPhone_));
    old->setErrorReporter({});
    loader_.start([old] {});
    iPhone_ = std::move(result->ipod);
    ++libraryGeneration_;
    showLoadedLibrary();
    if (!result->missingText.isEmpty())
        ShowNotifier(result->missingText);
}

void MainController::joinLoader() {
    ++loadGeneration_; // what still waits is skipped
    loader_.clear();
    loader_.waitForDone();
}

void MainController::showLoadedLibrary() {
    view_.displaySongs(ShowMode::All, {});
    view_.displayOther();
    Q_EMIT playerLoaded();
}

void MainController::playerLost(const QString& text) {
    ++libraryGeneration_;
    ++loadGeneration_; // a load under way belongs to the player that went
    iPodType = itNone;
    ShowNotifier(text);
    view_.clearSongTable();
    view_.displayOtherInit();
}

} // namespace music
