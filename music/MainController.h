#pragma once

#include "iPodcomponent.h"
#include "MainView.h"
#include "PlayerKind.h"
#include "ProcessLauncher.h"
#include "WindowMessages.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace korvid {
class Prompter;
class ShellOpener;
} // namespace korvid

namespace music {

class TCopyThread;
class TUpdateThread;

// The logic of the music program's main window: the player state, the connecter, the message
// dispatcher, player discovery, the copy jobs and the update check. Everything runs on the
// window's thread; worker threads reach it only through `sendToWindow`.
class MainController : public QObject {
    Q_OBJECT
public:
    // Blocking delivery of a message from a worker thread to the window's thread; `text` stands
    // in for the pointer the message carries.
    using WindowSender = std::function<void(quint32 msg, quint64 wParam, const QString& text)>;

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
    void DetectPlayers();
    bool GetiPodDriver();
    void CopyDriveDatabase();
    void LoadDriveLibrary();
    void LoadMacLibrary();
    void StartPhysicalDriveProbe();
    void ProbeNextPhysicalDrive();
    bool RunExtractor(const QString& folder, const QString& patterns);
    void DealWithCOMPLETED();
    bool probing() const { return probe_.process.isValid(); }

    // --- copying ---
    void CopyoutSongClick();
    void StopCopyOutClick();
    void CMProgressFinish(quint64 result);
    void CopyNextFromTouch();
    void CountCopyStep();
    void CopyNextFromMac();
    // Stops a running drive copy and waits for its thread (the window is going away).
    void stopCopyThreadForExit();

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
    void loadAfterConnecterReport(bool compressed);
    void playerLost(const QString& text);
    void endJob(int from, const QString& rest, const QString& notifier, bool unlessShowing = false);
    void deviceFileDone();
    void removeMacWorkFolder();
    void startJob();
    void forwardProgress(quint32 msg, const QString& text);
    void probeFinished(int generation);
    void showLoadedLibrary();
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
    QPointer<TUpdateThread> updateThread_;
    QString linkAddress_;
    QString noticeAddress_;
    bool closing_ = false;
    TiPodType jobKind_ = itNone; // the player kind the running copy job reads from
    QString macWorkFolder_;      // where the extractor writes a Mac job's songs before their renames

    struct Probe {
        korvid::ProcessHandle process;
        int generation = 0;
        QTimer poll;
    } probe_;
};

} // namespace music
