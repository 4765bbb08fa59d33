#pragma once

// The music window's controller with a view that records what it is told, a scripted user and
// a shell that records what it is asked to open.

#include "Folders.h"
#include "ITunesDbWriter.h"
#include "MainController.h"
#include "MusicProtocol.h"
#include "MusicSample.h"
#include "PlayerTree.h"
#include "Prompter.h"
#include "RecordingOpener.h"
#include "ShellOpener.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace music::test {

struct RecordingView : MainView {
    QStringList notifier; // every caption, in order
    int max = 0;
    int position = 0;
    QList<QPair<ShowMode, QStringList>> shows;
    int others = 0, clears = 0, inits = 0, selectAlls = 0;
    QList<SelectedSong> selection;
    QString copyCaption;
    bool gridsIgnore = false;
    bool searchBox = true;
    QString title, link, notice;
    bool noticeShown = false;
    QList<QPair<QStringList, QStringList>> reports;
    bool reportUp = false;
    int fronts = 0, closes = 0;
    std::function<void(const QString&)> onCaption;

    void setNotifierCaption(const QString& text) override {
        notifier << text;
        if (onCaption)
            onCaption(text);
    }
    void setProgressMax(int m) override { max = m; }
    void setProgressPosition(int p) override { position = p; }
    int progressPositionValue() const override { return position; }
    void displaySongs(ShowMode mode, const QStringList& list) override { shows.append({mode, list}); }
    void displayOther() override { ++others; }
    void clearSongTable() override { ++clears; }
    void displayOtherInit() override { ++inits; }
    QList<SelectedSong> selectedSongs() const override { return selection; }
    void selectAllSongs() override { ++selectAlls; }
    void setCopyCaption(const QString& c) override { copyCaption = c; }
    void setGridsIgnoreSelection(bool ignore) override { gridsIgnore = ignore; }
    void setSearchBoxVisible(bool v) override { searchBox = v; }
    void setListVisible(int, bool) override {}
    void showInitialCategoryView() override {}
    void setTitleText(const QString& t) override { title = t; }
    void setLinkLabel(const QString& c) override { link = c; }
    void showNotice(const QString& t) override {
        notice = t;
        noticeShown = true;
    }
    void hideNotice() override { noticeShown = false; }
    void showReport(const QStringList& names, const QStringList& paths) override {
        reports.append({names, paths});
    }
    bool reportShowing() const override { return reportUp; }
    void bringToFront() override { ++fronts; }
    void closeWindow() override { ++closes; }
};

using korvid::test::RecordingOpener;

// A scripted user whose save dialog lets something happen while it is open, as a modal
// dialog lets the events of that moment through.
struct ScriptedUser : korvid::ScriptedPrompter {
    std::function<void()> whileSaving;
    std::optional<QString> saveFile(const SaveRequest& r) override {
        if (auto meanwhile = std::exchange(whileSaving, {}))
            meanwhile();
        return ScriptedPrompter::saveFile(r);
    }
};

struct ControllerFixture {
    RecordingView view;
    ScriptedUser prompter;
    RecordingOpener shell;
    std::unique_ptr<MainController> controller;

    explicit ControllerFixture(const QStringList& drives = {}) {
        qputenv("KORVID_DRIVES", QFile::encodeName(drives.join(QLatin1Char(':'))));
        qputenv("KORVID_PHYSICAL_DRIVES", ""); // no disk of this machine is probed
        controller = std::make_unique<MainController>(view, prompter, shell);
        // Workers reach the window's thread as the form arranges it: a blocking queued call.
        controller->setWindowSender([this](quint32 msg, quint64 wParam, const QString& text) {
            QMetaObject::invokeMethod(
                controller.get(), [=, this] { controller->windowProc(msg, wParam, 0, {}, text); },
                QThread::currentThread() == controller->thread() ? Qt::DirectConnection
                                                                 : Qt::BlockingQueuedConnection);
        });
    }

    // A connecter report or an extractor report as WM_COPYDATA.
    qint64 copyData(const QString& text, quint64 code = 0) {
        QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
        return controller->busProc(korvid::WM_COPYDATA, 0, 0, {code, bytes});
    }

    // Runs the event loop until the library loads under way have been shown (or dropped).
    bool settle(int ms = 30000) {
        return waitFor([this] { return !controller->loading(); }, ms);
    }

    // Runs the event loop until `done` or the time runs out.
    static bool waitFor(const std::function<bool()>& done, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

// A mounted player written by the sample writer.
inline QString writePlayer(const QString& root, const sampleplayer::MusicSample& sample, bool files = true,
                           const QString& dbName = QStringLiteral("iTunesDB")) {
    QByteArray db = sampleplayer::writeITunesDB(sample);
    if (dbName == QLatin1String("iTunesCDB"))
        db = sampleplayer::compressITunesDB(db);
    sampleplayer::writePlayerTree(root, sample, db, dbName, {files, false});
    return root;
}

inline sampleplayer::MusicSample sampleOf(int songs, int playlists = 1, uint32_t seed = 1) {
    sampleplayer::MusicSampleOptions o;
    o.songs = songs;
    o.playlists = playlists;
    o.seed = seed;
    return sampleplayer::makeMusicSample(o);
}

// A sample whose tracks carry the titles and database paths given, with their files written at
// `diskPath` below the player (none when it is empty).
struct CraftedTrack {
    QString title, location, diskPath;
};
inline sampleplayer::MusicSample craftedSample(const QList<CraftedTrack>& tracks) {
    sampleplayer::MusicSample sample = sampleOf(int(tracks.size()), 1, 7);
    for (int i = 0; i < tracks.size(); ++i) {
        sampleplayer::SampleTrack& t = sample.tracks[i];
        t.objects[0] = {sampleplayer::Title, tracks[i].title};
        t.objects[1] = {sampleplayer::Location, tracks[i].location};
        t.diskPath = tracks[i].diskPath;
    }
    return sample;
}

// Every entry below a folder with its kind, link target and content, without following links
// or opening anything but regular files: equal digests mean nothing there was touched.
inline QByteArray treeDigest(const QString& root) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString line = info.filePath().mid(root.size()) + QLatin1Char(' ');
        if (info.isSymLink()) {
            line += QStringLiteral("link ") + info.symLinkTarget();
        } else if (info.isDir()) {
            line += QStringLiteral("dir");
        } else if (info.isFile()) {
            QFile f(info.filePath());
            line += f.open(QIODevice::ReadOnly)
                        ? QString::fromLatin1(
                              QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                        : QStringLiteral("unreadable");
        } else {
            line += QStringLiteral("special");
        }
        lines << line;
    }
    lines.sort();
    h.addData(lines.join(QLatin1Char('\n')).toUtf8());
    return h.result();
}

} // namespace music::test
