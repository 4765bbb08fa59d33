#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace music {

// Copies the files of a job from a mounted player, block by block, beside the window's thread.
// It works on the window's own three lists; the window leaves them alone until the thread's
// end report. Every report is synchronous: `report` returns once the window has handled it.
class TCopyThread : public QThread {
    Q_OBJECT
public:
    // msg is a window message of MusicProtocol.h; text is set for WM_SHOW_TEXT only.
    using Report = std::function<void(quint32 msg, quint64 wParam, const QString& text)>;
    // Bytes free on the file system holding a path, or -1 when unknown.
    using FreeSpace = std::function<qint64(const QString& path)>;

    TCopyThread(Report report, FreeSpace freeSpace, QObject* parent = nullptr);

    void SetInputPath(QStringList* list) { InputPath = list; }
    void SetOutputPath(QStringList* list) { OutPutPath = list; }
    void SetFileNames(QStringList* list) { FileNames = list; }
    QStringList* ReadOutputPath() const { return OutPutPath; }
    // The player's root: every source is a path below it and is read only from inside it.
    void SetPlayerRoot(const QString& root) { root_ = root; }

    bool ForceTerminate() const { return FForceTerminate.load(); }
    void SetForceTerminate(bool value) { FForceTerminate.store(value); }
    // The target being written when the job ended, and whether all its bytes were written.
    QString CurrentFile() const;
    bool CurrentFileComplete() const { return currentComplete_.load(); }

    // Bytes moved between stop checks.
    static constexpr qint64 kBlockSize = qint64(1) << 20;
    static constexpr int kProgressScale = 450;

protected:
    void run() override; // Execute

private:
    // Copies file i; returns the entry's result text, or an empty text when it was copied.
    QString copyOne(int i, int in, qint64 size, qint64& total, qint64& copied, int& last);
    // The part of a source below the player's root, or nothing when it does not start there.
    std::optional<QString> relativeSource(const QString& source) const;
    void progress(qint64 copied, qint64 total, int& last);

    QStringList* InputPath = nullptr;
    QStringList* OutPutPath = nullptr;
    QStringList* FileNames = nullptr;
    std::atomic<bool> FForceTerminate{false};
    mutable QMutex currentLock_;
    QString FCurrentFile;
    std::atomic<bool> currentComplete_{false};
    QString root_ = QStringLiteral("/");
    Report report_;
    FreeSpace freeSpace_;
};

} // namespace music
