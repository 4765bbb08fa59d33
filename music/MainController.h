#pragma once

#include "iPodcomponent.h"
#include "MainView.h"
#include "MessageBus.h"
#include "PlayerKind.h"
#include "ProcessLauncher.h"
#include "UpdateCheck.h"
#include "WindowMessages.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace korvid {
class Prompter;
class ShellOpener;
} // namespace korvid

namespace suite {
class JobFolder;
} // namespace suite

namespace music {

class TCopyThread;

// The logic of the music program's main window: the player state, the connecter, the message
// dispatcher, player discovery, the copy jobs and the update check. Everything runs on the
// window's thread; worker threads reach it only through `sendToWindow`, except the library
// loads, which run on the controller's own loader thread and hand a finished library back.
class MainController : public QObject {
    Q_OBJECT
public:
    using WindowSender = suite::WindowSender;

    MainController(MainView& view, korvid::Prompter& prompter, korvid::ShellOpener& shell,
                   QObject* parent = nullptr);
    ~MainController() override;

    void setWindowSender(WindowSender sender) { sendToWindow_ = std::move(sender); }

    // --- the window's life ---
    void FormCreate();
    void FormShow();
    void FormClose();
    // The title bar's close button: true when the window may close (asks first while copying).
    bool XP_ButtonSmall3Click();

    // Messages from other programs, through the bus. Only the messages others may send get in.
    qint64 busProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload);
    // Every message of the window, from the bus or from this program's own threads.
    qint64 windowProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload,
                      const QString& localText = {});

    // --- state ---
    TiPodType iPodType = itNone;
    bool isiTunesCDB = false;
    bool Copying() const { return FCopying; }
    void SetCopying(bool value);
    QString InstalledPath() const { return FInstalledPath; }
    korvid::TiPod& iPhone() { return *iPhone_; }
    const korvid::TiPod& iPhone() const { return *iPhone_; }
    QStringList InputPath, OutPutPath, FileNames;
    int FCopiedSongCount = 0;
    int CurrentHFSDriverIndex = 0;
    bool StopGetNextHFSDriver = false;
    bool FForceTerminate = false;
    korvid::WindowHandle iPhoneinterfaceHandle = 0;
    QString FlpDirectory;
    int ThreadAndMessageCounter = 0;

    void ShowNotifier(const QString& text);
    static void log(const QString& text);

    // --- the connecter ---
    void CloseConnecters();
    korvid::WindowHandle GetConnecterHandle();

    // --- players ---
    // `fromDeviceEvent`: a failed load is logged rather than shown, as a device event's are.
    void DetectPlayers(bool fromDeviceEvent = false);
    bool GetiPodDriver();
    // Finds the player's database; its copy in the data folder is made after the load that follows.
    void CopyDriveDatabase();
    // Start a load on the loader thread; the library is shown when it is back.
    void LoadDriveLibrary(bool fromDeviceEvent = false);
    void LoadMacLibrary();
    void StartPhysicalDriveProbe();
    void ProbeNextPhysicalDrive();
    bool RunExtractor(const QString& folder, const QString& patterns);
    void DealWithCOMPLETED();
    bool probing() const { return probe_.process.isValid(); }
    // A library load runs or waits on the loader thread, or its database copy in the data
    // folder is still being made.
    bool loading() const { return loadsInFlight_ > 0; }

    // --- copying ---
    void CopyoutSongClick();
    void StopCopyOutClick();
    void CMProgressFinish(quint64 result);
    void CopyNextFromTouch();
    void CountCopyStep();
    void CopyNextFromMac();
    // Stops a running drive copy and waits for its thread (the window is going away).
    void stopCopyThreadForExit();

    // How long one request to the connecter may take (it answers once the file is copied), and
    // how long a device or Mac job may go on after a stop before it is ended without its peer.
    std::chrono::milliseconds connecterTimeout{std::chrono::minutes(10)};
    std::chrono::milliseconds stopGrace{std::chrono::seconds(10)};

    // --- update check and links ---
    void UpdateRequest(bool background);
    void applyUpdateReply(const QString& reply);
    void Website();
    void Label3Click();
    void ButtonInfoOKClick();
    void ButtonInfoCancelClick();
    QString linkAddress() const { return linkAddress_; }
    QString noticeAddress() const { return noticeAddress_; }

Q_SIGNALS:
    // A player's library was loaded and shown.
    void playerLoaded();
    // A copy job ended and its report was shown.
    void jobEnded();

private:
    void ReadIniFile();
    void loadAfterConnecterReport(korvid::TiPod::TouchDatabase form);
    void playerLost(const QString& text);
    void endJob(int from, const QString& rest, const QString& notifier, bool unlessShowing = false);
    void deviceFileDone();
    // A device job whose every song was asked for: the report, and how many of them came.
    void endTouchJob();
    void removeMacWorkFolder();
    void removeAbandonedMacFolder();
    void startJob();
    void forwardProgress(quint32 msg, const QString& text);
    void probeFinished(int generation);
    void endStoppedJobWithoutPeer(int job);
    void requestDone(int job, int k, korvid::SendResult::Status status);
    bool takeAbandonedAnswer();
    void showLoadedLibrary();
    // What a library load reads, run on the loader thread: the load itself on a fresh
    // component seeded with the tables shown now (a failed load keeps them, as it would in
    // place), then the catalogue lists the window fills, so their first calls cost nothing.
    enum class LoadErrors { Show, Log };
    struct LoadRequest {
        std::function<void(korvid::TiPod&)> load;
        QString copyFrom, copyTo; // the drive database's copy in the data folder, made first
        LoadErrors errors = LoadErrors::Show;
        std::function<void()> adopt; // run on the window's thread when the result is current
        // When this file is not there, nothing is loaded: an empty library is shown with
        // `missingText` on the notifier.
        QString requiredFile, missingText;
    };
    void startLoad(LoadRequest request);
    struct LoadResult;
    void finishLoad(const std::shared_ptr<LoadResult>& result);
    void loadDone(int generation, bool failed);
    void joinLoader();
    void messageBox(const QString& text);
    QString extractorProgram() const;

    MainView& view_;
    korvid::Prompter& prompter_;
    korvid::ShellOpener& shell_;
    std::unique_ptr<korvid::TiPod> iPhone_;
    bool FCopying = false;
    QString FInstalledPath;
    WindowSender sendToWindow_;
    TCopyThread* NewCopy = nullptr;
    suite::UpdateRequester updateCheck_;
    QString linkAddress_;
    QString noticeAddress_;
    bool closing_ = false;
    TiPodType jobKind_ = itNone; // the player kind the running copy job reads from
    int job_ = 0;                // numbers the jobs, so late ends of an earlier one are known
    int jobDrive_ = 0;           // the physical drive a Mac job extracts from
    bool probeAfterJob_ = false; // a detection came while a Mac job held the extractor's drive
    // Which extractor run's completion (102) is awaited; any other 102 is nobody's.
    enum class ExtractorWait { None, Database, Song } extractorWait_ = ExtractorWait::None;
    // Counts loads and losses of the library: identifiers taken before a modal dialog are good
    // after it only when nothing changed meanwhile.
    int libraryGeneration_ = 0;
    // Counts load requests and losses: a load that finishes after a newer request or a loss is
    // dropped, and one still queued then is skipped. Read by the loader thread.
    std::atomic<int> loadGeneration_{0};
    int loadsInFlight_ = 0;
    int probeAfterLoad_ = 0; // the load (by generation) a detection's physical-drive probe waits for
    QString pendingCopyFrom_, pendingCopyTo_; // CopyDriveDatabase's copy, made after the next load
    QThreadPool loader_;                      // one thread: loads run in the order they were asked for
    // Requests a stopped job gave up on while the connecter still held them: it serves one at a
    // time, so its next answers are theirs and must not pace a later job.
    struct AbandonedRequest {
        int job = 0;
        int k = 0;
    };
    std::list<AbandonedRequest> abandoned_;
    bool requestInFlight_ = false; // the current request's answer may still come
    // The request threads not yet deleted: one whose end came after the last look at the
    // event loop is deleted with the controller.
    std::vector<QPointer<QThread>> requestThreads_;
    QString abandonedMacFolder_; // a stopped job's work folder whose run had not ended
    QString macWorkFolder_;      // where the extractor writes a Mac job's songs before their renames
    // Where the connecter writes a device job's songs before their renames.
    std::unique_ptr<suite::JobFolder> touchJobFolder_;
    QString touchFailure_;       // why the connecter's file failed, told before the request's end
    bool touchArriving_ = false; // a touch's "6" came, its database status not yet
    // A drive's database copy into the data folder is made under this lock, and only while no
    // touch arrived since it was asked for: the touch's fetched copy has the same names.
    std::mutex dataCopyMutex_;
    std::atomic<int> touchArrivals_{0};

    struct Probe {
        korvid::ProcessHandle process;
        int generation = 0;
        QTimer poll;
    } probe_;
};

} // namespace music
