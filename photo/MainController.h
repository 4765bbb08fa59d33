#pragma once

#include "CameraPictures.h"
#include "ExportReport.h"
#include "iPodcomponent.h"
#include "MainView.h"
#include "MessageBus.h"
#include "PhotoWorker.h"
#include "ThumbnailCache.h"
#include "TileSet.h"
#include "UpdateCheck.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace korvid {
class Prompter;
class ShellOpener;
} // namespace korvid

namespace suite {
class JobFolder;
} // namespace suite

namespace photo {

// The logic of the photo window: settings, the player on a drive (and the seams of the
// connecter's device path), the album tiles and their selection, the export and the update
// check. Everything runs on the window's thread; worker threads reach it only through
// `sendToWindow`.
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
    // The close button: true when the window may close (while copying it only asks to stop).
    bool XP_ButtonSmall3Click();

    qint64 busProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload);
    qint64 windowProc(quint32 msg, quint64 wParam, qint64 lParam, const korvid::CopyData& payload,
                      const QString& localText = {});
    // The connecter's WM_COPYDATA texts.
    void connecterMessage(const QString& text);

    // --- state ---
    bool Connected = false;
    bool DriveMode = true;
    bool Copying = false;
    bool ForceTerminate = false;
    bool AlbumView = false;
    bool GenericAssetView = false;
    // 1..8, of the touch shown; 8: camera files without a thumbnail file, in camera/pictures/.
    std::array<bool, 9> ReceivedFiles{};
    bool PhotoDatabaseCopied = false;
    int CopyIndex = 0;
    QString InstalledPath;
    QString CameraFolder;
    QString FlpDirectory;
    korvid::WindowHandle iPhoneinterfaceHandle = 0;
    QString SavePath;
    int Resolution = 1;
    int FileFormat = 2;
    int ViewCategory = 2;
    bool BackupFull = true;

    korvid::TiPod& iPod() { return *iPod_; }
    QTimer& TimerLoadData() { return timerLoadData_; }
    // How long a touch export's stop waits for the photo in flight (kStopWait).
    QTimer& StopTimer() { return stopTimer_; }

    void ShowNotifier(const QString& text);
    static QString notifierText(const QString& text);
    bool ScanDrivesForPlayer();
    // Copies the player's database to "Pdbp.ant" in the data folder (any thread); false with
    // `error` set when it cannot.
    static bool CopyPhotoDatabase(const QString& drive, const QString& installedPath, QString* error);
    // The name the copy has in the data folder until it is whole.
    static const QString kDatabaseCopyPart;
    korvid::WindowHandle FindConnecter();
    void ReadRegistry();
    void WriteRegistry();
    static void CreateAccessLog(const QString& text);
    static QString defaultSavePath();

    // --- players: one shown at a time (Players.cpp) ---
    enum class Player { None, Drive, Touch };
    Player shownPlayer() const { return shown_; }
    // A touch the connecter reported while another player is shown waits for that one to go.
    bool touchWaiting() const { return touchAttached_ && shown_ != Player::Touch; }

    // --- browser ---
    // The tiles shown now, their places and their selection.
    const TileSet& tiles() const { return *tiles_; }
    // The keys of the selected tiles in selection order, each photo once: what an export writes.
    QStringList selection() const { return tiles_->selectedKeys(); }
    // What the tile view asks while it paints.
    QImage tilePicture(int index) { return cache_.picture(index); }
    bool tileSelected(int index) const { return tiles_->selected(index); }
    bool tileUnreadable(int index) const { return cache_.unreadable(index); }
    void tilesInView(int first, int last);
    const ThumbnailCache& thumbnails() const { return cache_; }

    void ChangeView(const QString& button);
    void LoadAlbumTiles();
    // The touch's views: albums of the classic database (or the library's synced photos), the
    // camera roll, and the library's generic assets.
    void LoadTouchAlbumTiles();
    void LoadCameraTiles();
    void LoadLibraryAssetTiles(bool synced);
    void loadAlbumTilesByMode();
    void AlbumListClick();
    void ViewRadioClick(int viewCategory);

    // Mouse gestures in the box's client coordinates, with the scroll position at the time.
    void TileMouseDown(Qt::MouseButton button, bool shift, QPoint client, int scrollPos);
    void TileMouseUp(QPoint client, int scrollPos);
    void ClickSelect(QPoint content);
    void SelectByRectangle(QPoint a, QPoint b);
    void SelectTile(int index);
    void DeselectTile(int index);
    void SelectAllClick();
    void InvertSelectClick();
    void ClearSelectClick();

    // --- export ---
    void CopyOutPhoto();
    void ExportFromDrive();
    // The touch export: one request to the connecter at a time, continued by its "2".
    void StartConnecterExport();
    void RequestNextPhoto();
    void PhotoWritten();
    // The photo the connecter fetched, written into the export folder; why not, or nothing.
    QString GenerateOnePhoto();
    void StopClick();
    // How the last export ended, as its report told it.
    const ExportReport& lastReport() const { return lastReport_; }
    // A touch export's stop waits this long for the photo in flight.
    static constexpr std::chrono::milliseconds kStopWait{10000};
    // A request's send gives up on a connecter that has not answered after this long.
    static constexpr std::chrono::milliseconds kRequestTimeout{300000};
    void ButtonCopyClick();

    // --- options ---
    void ButtonOpenClick();
    void ResolutionClick(int resolution) { Resolution = resolution; }
    void FileFormatClick(int format) { FileFormat = format; }

    // --- update and links ---
    void UpdateRequest(bool background);
    void applyUpdateReply(const QString& reply);
    void Website(bool home);
    void Label3Click();
    QString linkAddress() const { return linkAddress_; }

Q_SIGNALS:
    // A load of album tiles ran to its end.
    void tilesLoaded();
    // A player's photo database was read and its albums listed.
    void databaseLoaded();
    // The drive database's copy into the data folder was made (PhotoDatabaseCopied) or failed.
    void databaseCopyEnded();
    // An export ended (its report, if any, was shown).
    void exportEnded();

private:
    // Sends one request text to the connecter from a short-lived thread (the request thread).
    void TMessageThread(const QByteArray& text);
    void finishTouchExport(ExportReport::Ending ending);
    // The end of either export: the notifier, the report or the close the user asked for.
    void exportFinished(const ExportReport& report);
    // Whether a stop asked for during the drive export is meant (the question, unless a close
    // already asked).
    bool stopConfirmed();
    void stopWaitedOut();
    // The camera or library file the connecter fetched into the job's folder, moved to its
    // planned name (a free one when that is taken); why not, or nothing.
    QString placeCopiedFile(const QString& failure);
    // The file the connecter fetched for the request in flight, or nothing.
    QString fetchedFile() const;
    // A picture fetched for the request in flight decoded and written as the options ask, on
    // a thread of its own; false when there is nothing to decode (the file is placed as it is).
    bool startPictureConversion();
    // The request in flight ended (`failed` says why, or nothing): counted, then the next.
    void touchPhotoDone(const QString& failed);
    // Fills `tiles` from the library's generic assets; false with `failure` set when it cannot.
    bool libraryAssetTiles(TileSet& tiles, bool synced, QString* failure, int* unreadable);
    // The connecter's copy of a library row's picture (camera files without thumbnail), or nothing.
    QString localPictureOf(const QString& directory, const QString& filename) const;
    // Shows `tiles` (kept or just built) in the view, with a fresh picture cache.
    void showTiles(TileSet& tiles);
    // Empties `tiles` for a new load of this source and shows them.
    void clearTiles(TileSet& tiles, TileSource source, QSize imageArea);
    void pictureArrived(int index);
    QSize albumImageArea() const;
    void deleteCameraThumbnails();
    // Players.cpp
    void showDrive(const QString& drive);
    void showTouch();
    void showWaitingPlayer();
    void loadDatabase(bool touch);
    void databaseRead(int serial, std::shared_ptr<korvid::TiPod> database);
    void driveArrived();
    void driveRemoved();
    void playerLost();
    void touchDetected();
    void listAgainAfterExport();
    void touchLost();
    QString scanDrives() const;
    void filesListed(const QString& text);
    static void dropDriveDatabaseCopy(const QString& installedPath);
    // Lets the worker make the database copy once the first screen of album tiles is answered.
    void releaseDatabaseCopy();
    void resetCopyState();
    void messageBox(const QString& text);
    // A question with Yes and No: whether Yes was the answer.
    bool askYes(const QString& text);

    MainView& view_;
    korvid::Prompter& prompter_;
    korvid::ShellOpener& shell_;
    std::unique_ptr<korvid::TiPod> iPod_;
    WindowSender sendToWindow_;
    QTimer timerLoadData_;
    PhotoWorker worker_;
    ThumbnailCache cache_;
    // The albums tab's tiles are kept while the camera tab is shown.
    TileSet albumTiles_;
    TileSet cameraTiles_;
    TileSet* tiles_ = &albumTiles_;
    bool albumTilesBuilt_ = false;
    int albumShown_ = -1; // the album the album tiles are of
    int tileSetNumber_ = 0;
    int loadGeneration_ = 0;
    Player shown_ = Player::None;
    bool everConnected_ = false;
    bool touchAttached_ = false;
    std::array<bool, 9> touchFiles_{}; // the tokens of the touch's last file list
    int databaseSerial_ = 0;
    bool copyWaitsForFirstScreen_ = false;
    // The tiles the view's first paint of this tile set showed (first > last: none yet).
    int inViewFirst_ = 0;
    int inViewLast_ = -1;
    bool relistAfterExport_ = false; // the shown touch listed its files again during its export
    QPoint selectStart_;
    QPoint selectEnd_;
    int pressScrollPos_ = 0;
    bool selecting_ = false;
    suite::UpdateRequester updateCheck_;
    QString linkAddress_;
    bool closing_ = false;

    // The touch export in flight.
    QStringList touchEntries_;
    int requested_ = -1;           // index of the entry whose request is out
    int requestSeq_ = 0;           // bumped per request; a late thread end of an older one is ignored
    bool requestAnswered_ = false; // its "2" came
    int HorizonPadding = 0;
    int VerticalPadding = 0;
    bool fullResolutionPending_ = false;
    QString fullResolutionExt_;
    QPointer<QThread> requestThread_;
    // What camera and library pictures are written as in this export, and the conversion of
    // the one in flight (its flag tells it the export ended before it wrote anything).
    PictureOutput pictureOutput_;
    QPointer<QThread> conversionThread_;
    std::shared_ptr<std::atomic_bool> conversionCancelled_;
    // Where the connecter writes the export's files before they take their names.
    std::unique_ptr<suite::JobFolder> touchJobFolder_;
    QString touchTarget_;   // the planned name of the file in flight
    QString touchFailure_;  // the reason the connecter gave before its "2"
    QString requestedName_; // the photo in flight, as the report names it
    ExportReport touchReport_;
    ExportReport lastReport_;
    QTimer stopTimer_;
    int abandonedRequest_ = 0; // the request a stop gave up on, until it ends
    bool closeAfterExport_ = false;
    bool touchSeen_ = false; // a touch's "4" came and its loss not yet
};

} // namespace photo
