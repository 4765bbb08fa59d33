#pragma once

// The music controller with its bus window and the real tunebridge on a dock of either backend:
// plug the touch, select songs, copy them into a target folder of the test's own.

#include "ControllerFixture.h"
#include "CopyNaming.h"
#include "DockFixture.h"
#include "MessageBus.h"
#include "QtBusWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace music::test {

using korvid::test::Backend;
using korvid::test::Dock;
using korvid::test::SimFault;

struct TouchJob : ControllerFixture {
    Dock dock;
    QString target = korvid::test::freshDir(QStringLiteral("target"));
    korvid::QtBusWindow bus{kMainWindowClass, kMainWindowTitle,
                            [this](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) {
                                return controller->busProc(m, w, l, d);
                            }};

    // `beforeStart` changes the staged devices (their files or their ini) before the checksums
    // are taken, and may set what the connecter's environment needs before it starts.
    explicit TouchJob(Backend backend, const sampleplayer::MusicSampleOptions& songs = Dock::small(),
                      const sampleplayer::TouchDockOptions& options = {},
                      const std::function<void(sampleplayer::MusicSample&)>& edit = {},
                      const std::function<void(TouchJob&)>& beforeStart = {})
        : dock(songs, options, backend, edit) {
        if (beforeStart)
            beforeStart(*this);
        dock.seal();
        QFile::remove(korvid::dataFolder() + QStringLiteral("icdbt.ant"));
        QFile::remove(korvid::dataFolder() + QStringLiteral("idbt.ant"));
        controller->FormCreate(); // ends leftover connecters and starts tunebridge
    }
    ~TouchJob() { controller->FormClose(); }

    bool plugTouch() {
        dock.plug(sampleplayer::kDockTouch);
        return waitFor([&] { return controller->iPodType == itiPodTouch; }, 60000);
    }
    bool run(const QList<int>& rows) {
        for (int r : rows)
            view.selection << SelectedSong{controller->iPhone().Songs[r].title,
                                           QString::number(controller->iPhone().Songs[r].songid)};
        prompter.answerSave(target + QStringLiteral("/a.mp3"));
        bool ended = false;
        QObject scope; // the connection ends with this call
        QObject::connect(controller.get(), &MainController::jobEnded, &scope, [&] { ended = true; });
        controller->CopyoutSongClick();
        return waitFor([&] { return ended; }, 60000);
    }
    // Every name in the target folder, hidden ones included: what a job left there.
    QStringList targetEntries() const {
        return QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    int rowOf(int track) const {
        const auto& songs = controller->iPhone().Songs;
        for (int r = 0; r < songs.size(); ++r)
            if (songs[r].songid == dock.sample.tracks[track].id)
                return r;
        return -1;
    }
    QString planned(int row) const {
        const korvid::TSong& s = controller->iPhone().Songs[row];
        return target + QLatin1Char('/') + CleanFileName(s.title) + extensionOf(s.filename);
    }
};

// A track's path on the device, as the database names it.
inline QString devicePath(const sampleplayer::SampleTrack& t) {
    QString location;
    for (const auto& o : t.objects)
        if (o.type == sampleplayer::Location)
            location = o.text;
    return location.replace(u':', u'/');
}

} // namespace music::test
