#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

namespace korvid::exporting {
struct ExportItem;
struct FileResult;
} // namespace korvid::exporting

namespace korvid {
class Prompter;
}

namespace music {

class MainController;
class MainView;

// What the copy button does when it is not stopping a job, and how the last export was asked
// for. Kept in the suite's settings, so the next start offers the same.
struct ExportChoice {
    bool exportLibrary = false; // false: the button copies the selection, as it always did
    QString templateText;
    bool playlists = true;
    bool art = false;     // each album's cover.jpg
    bool ratings = false; // the counts in the copies' tags
    QString folder;

    static ExportChoice read();
    void write() const;
};

struct ExportRequest {
    QString folder;
    QString templateText;
    bool playlists = true;
    bool art = false;
    bool ratings = false;
};

// The whole-library export as a job of the music window: it takes the loaded library, reads the
// player's files on a thread of its own (the window keeps answering), and uses the window's
// progress bar, stop question and report like a copy job. No widgets: tests drive it as they do
// the controller.
class LibraryExport : public QObject {
    Q_OBJECT
public:
    LibraryExport(MainController& controller, MainView& view, korvid::Prompter& prompter,
                  QObject* parent = nullptr);
    ~LibraryExport() override;

    // Empty when the loaded player can be exported, else why not, for a person.
    QString unavailableReason() const;
    // Starts the export of the loaded library; false (with the reason on the notifier) when
    // it cannot start.
    bool start(const ExportRequest& request);
    bool running() const { return thread_ != nullptr; }
    // The stop command while the export runs: asks as a copy job's stop does. False when no
    // export runs, so the caller hands the command to the copy job.
    bool StopClick();
    // The window is going away: the export stops at once and its thread is joined; the file
    // being written is removed, the finished ones stay and the next export resumes.
    void stopForExit();

    static constexpr int kProgressScale = 450; // the notifier's scale, as the copy jobs use

Q_SIGNALS:
    // The export ended and its report was shown.
    void finished();

private:
    struct Row {
        QString title;
        QString path; // the written file, or a result text starting with a blank
    };
    void finish();
    void showProgress();
    // The report's text for an item's result: where it was written, or why it is not there.
    QString rowText(const korvid::exporting::FileResult& r, const korvid::exporting::ExportItem& item,
                    bool diskFull) const;

    MainController& controller_;
    MainView& view_;
    korvid::Prompter& prompter_;
    QString macDrive_; // the physical drive the loaded Mac-formatted player was read from
    QThread* thread_ = nullptr;
    std::atomic<bool> stop_{false};
    bool closing_ = false;
    QTimer poll_;

    // Shared with the export's thread.
    std::mutex mutex_;
    int filesDone_ = 0;
    int filesTotal_ = 0;
    qint64 bytesDone_ = 0;
    qint64 bytesTotal_ = 0;
    bool checking_ = false;
    // Written by the thread only; read after it has ended.
    QVector<Row> rows_;
    QString error_;
    int failed_ = 0;
    bool stopped_ = false;
    bool diskFull_ = false;
    QString setAside_;
    QString folder_;
};

} // namespace music
