#pragma once

#include "iPodcomponent.h"
#include "MainView.h"
#include "MessageBus.h"
#include "UpdateCheck.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <array>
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
    std::array<bool, 8> ReceivedFiles{}; // 1..7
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

    void ShowNotifier(const QString& text);
    static QString notifierText(const QString& text);
    bool ScanDrivesForPlayer();
    void CopyPhotoDatabase();
    korvid::WindowHandle FindConnecter();
    void ReadRegistry();
    void WriteRegistry();
    static void CreateAccessLog(const QString& text);
    static QString defaultSavePath();

    // --- browser ---
    struct Tile {
        QString key;
        QRect rect; // in the box's content
        bool selected = false;
    };
    const std::vector<Tile>& tiles() const { return tiles_; }
    const QStringList& selection() const { return iPod_->PhotoImagesSelectList; }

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
    // Tiles near the visible part, for a scroll to `position` of `range`.
    std::pair<int, int> deferredRepaintRange(int position, int range) const;
    static int tileOrdinalNear(qint64 count, qint64 position, qint64 range);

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
    void StopClick() { ForceTerminate = true; }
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
    // An export ended (its report, if any, was shown).
    void exportEnded();

private:
    // Sends one request text to the connecter from a short-lived thread (the request thread).
    void TMessageThread(const QByteArray& text);
    void finishTouchExport(const QString& notifier);
    // The camera or library file the connecter fetched into the job's folder, moved to its
    // planned name (a free one when that is taken); why not, or nothing.
    QString placeCopiedFile(const QString& failure);
    void addTouchTile(const QString& key, const QImage& picture, int& left, int& top, int imageWidth,
                      int imageHeight, int step, bool paintNow);
    // Tiles from the 120 x 120 store for (key, slot) rows; false when a newer load took over.
    bool addStoreTiles(const QList<std::pair<QString, int>>& rows, int generation, QString* failure);
    void dropDriveDatabaseCopy();
    void playerFound();
    void playerLost();
    void clearTiles();
    void deleteCameraThumbnails();
    void resetCopyState();
    void messageBox(const QString& text);

    MainView& view_;
    korvid::Prompter& prompter_;
    korvid::ShellOpener& shell_;
    std::unique_ptr<korvid::TiPod> iPod_;
    WindowSender sendToWindow_;
    QTimer timerLoadData_;
    std::vector<Tile> tiles_;
    int loadGeneration_ = 0;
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
    // Where the connecter writes the export's files before they take their names.
    std::unique_ptr<suite::JobFolder> touchJobFolder_;
    QString touchTarget_;  // the planned name of the file in flight
    QString touchFailure_; // the reason the connecter gave before its "2"
    int touchCopied_ = 0;
    int touchFailed_ = 0;
    QString lastTouchFailure_;
    bool touchSeen_ = false; // a touch's "4" came and its loss not yet
    // The library view run from the camera view reports through these.
    bool nestedLoad_ = false;
    QString libraryFailure_;
};

} // namespace photo
