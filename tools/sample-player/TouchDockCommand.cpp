// sample-player touch-dock: the devices of a simulated dock, the iPod touch with its music.

#include "Commands.h"
#include "ITunesDbWriter.h"
#include "JpegWriter.h"
#include "MusicSampleCli.h"
#include "MusicSampleJson.h"
#include "PhotoPictures.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "ToolCli.h"
#include "TouchDock.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>

#include <sqlite3.h>

#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

void writeIni(const QString& path, const QString& model, bool paired, bool recovery, int readDelay) {
    QString text = QStringLiteral("[Device]\nModelName=%1\nPaired=%2\nRecovery=%3\n")
                       .arg(model)
                       .arg(paired ? 1 : 0)
                       .arg(recovery ? 1 : 0);
    if (readDelay > 0)
        text += QStringLiteral("ReadDelay=%1\n").arg(readDelay);
    writeFile(path, text.toUtf8());
}

void writeDevice(const QString& root, const MusicSample& sample, bool compressed) {
    const QByteArray plain = writeITunesDB(sample);
    writeFile(root + QStringLiteral("/iTunes_Control/iTunes/iTunesDB"), plain);
    if (compressed)
        writeFile(root + QStringLiteral("/iTunes_Control/iTunes/iTunesCDB"), compressITunesDB(plain));
    for (const SampleTrack& t : sample.tracks)
        if (t.fileSize >= 0 && !t.diskPath.isEmpty())
            writeFile(root + QLatin1Char('/') + t.diskPath, songFileBytes(t, 0, t.fileSize));
}

} // namespace

MusicSample makeTouchSample(const MusicSampleOptions& options) {
    MusicSample sample = makeMusicSample(options);
    const QString mounted = QStringLiteral("iPod_Control");
    const QString touch = QStringLiteral("iTunes_Control");
    for (SampleTrack& t : sample.tracks) {
        t.diskPath.replace(0, mounted.size(), touch);
        for (SampleObject& o : t.objects)
            if (o.type == Location)
                o.text.replace(1, mounted.size(), touch); // ":iPod_Control:..." -> ":iTunes_Control:..."
    }
    return sample;
}

QString modernTouchName(MediaLayout layout) {
    switch (layout) {
    case MediaLayout::Ios6:
        return QStringLiteral("iPod-touch-ios6");
    case MediaLayout::Ios9:
        return QStringLiteral("iPod-touch-ios9");
    case MediaLayout::Ios15:
        return QStringLiteral("iPod-touch-ios15");
    }
    return {};
}

MediaLibrarySample modernTouchSample(const TouchDockOptions& options, MediaLayout layout) {
    MusicSampleOptions songs = options.modernSongs;
    songs.seed += uint32_t(layout) + 1;
    return makeMediaLibrarySample(songs);
}

void writeModernTouch(const QString& root, const MediaLibrarySample& sample, MediaLayout layout,
                      bool staleDatabase) {
    writeMediaLibrary(root + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"), sample, layout);
    writeMediaFiles(root, sample);
    if (layout != MediaLayout::Ios6)
        writeArtworkFiles(root, sample);
    if (staleDatabase) {
        MusicSample old = makeTouchSample({.songs = std::min<int>(3, int(sample.source.tracks.size())),
                                           .playlists = 0,
                                           .seed = 1,
                                           .files = false});
        writeDevice(root, old, true);
    }
}

void writeTouchDock(const QString& dir, const MusicSample& sample, const TouchDockOptions& options) {
    writeDevice(dir + QLatin1Char('/') + kDockTouch, sample, options.compressed);
    if (options.photos)
        writeTouchPhotos(dir + QLatin1Char('/') + kDockTouch, options);
    writeIni(dir + QLatin1Char('/') + kDockTouch + QStringLiteral(".ini"), QStringLiteral("iPod touch"), true,
             false, options.readDelayMs);

    MusicSampleOptions few;
    few.songs = 2;
    few.playlists = 0;
    few.seed = 7;
    const MusicSample other = makeTouchSample(few);
    struct Other {
        const QString& name;
        const char* model;
        bool paired;
        bool recovery;
    };
    for (const Other& o :
         {Other{kDockPhone, "iPhone", true, false}, Other{kDockUnpaired, "iPod touch", false, false},
          Other{kDockRecovery, "iPod touch", true, true}}) {
        writeDevice(dir + QLatin1Char('/') + o.name, other, false);
        writeIni(dir + QLatin1Char('/') + o.name + QStringLiteral(".ini"), QString::fromLatin1(o.model),
                 o.paired, o.recovery, 0);
    }
    for (MediaLayout layout : options.modern) {
        const QString name = modernTouchName(layout);
        writeModernTouch(dir + u'/' + name, modernTouchSample(options, layout), layout,
                         layout == MediaLayout::Ios9);
        if (options.photos && layout == MediaLayout::Ios15)
            writeModernTouchPhotos(dir + u'/' + name, options.modernCamera, options.originalWidth);
        writeIni(dir + u'/' + name + QStringLiteral(".ini"), QStringLiteral("iPod touch"), true, false,
                 options.readDelayMs);
    }
}

int runTouchDock(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes a dock folder for KORVID_DEVICE_BACKEND=simulated: DIR/iPod-touch (music database in both "
        "forms and the song files, photo library, Photo Database and camera roll), DIR/iPhone, "
        "DIR/iPod-unpaired and DIR/iPod-recovery, and the iPod touches of iOS 5 and later that --modern "
        "names (DIR/iPod-touch-ios9 ...: music library MediaLibrary.sqlitedb with its journal, song files), "
        "each with its .ini."));
    p.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Dock folder to write."));
    p.addOptions({
        {QStringLiteral("plain-only"),
         QStringLiteral("Give the iPod touch only the plain database (iTunesDB).")},
        {QStringLiteral("read-delay"),
         QStringLiteral("Pause before every read from the iPod touch (default 0)."), QStringLiteral("MS"),
         QStringLiteral("0")},
        {QStringLiteral("describe"), QStringLiteral("Also write the touch's sample as JSON to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("no-photos"), QStringLiteral("Leave the photo content off the iPod touch.")},
        {QStringLiteral("camera"),
         QStringLiteral("Camera-roll pictures on the iPod touch (default 4, at least 4)."),
         QStringLiteral("N"), QStringLiteral("4")},
        {QStringLiteral("original-width"), QStringLiteral("Width of the camera originals (default 640)."),
         QStringLiteral("PIXELS"), QStringLiteral("640")},
        {QStringLiteral("modern-camera"),
         QStringLiteral("Camera-roll items of the iOS 15 touch (HEIC and JPEG pictures without thumbnail "
                        "files, movies; default 6)."),
         QStringLiteral("N"), QStringLiteral("6")},
        {QStringLiteral("modern"),
         QStringLiteral("iPod touches of iOS 5 and later to add, by library layout: ios6, ios9, ios15, comma "
                        "separated, or none (default ios9,ios15). Their songs follow the options below."),
         QStringLiteral("LAYOUTS"), QStringLiteral("ios9,ios15")},
    });
    addMusicSampleOptions(p, 6 * 1024 * 1024);
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (p.positionalArguments().size() != 1) {
        printError(QStringLiteral("one dock folder DIR is required"));
        return UsageError;
    }
    MusicSampleOptions o;
    TouchDockOptions dock;
    bool delayOk = false;
    dock.readDelayMs = p.value(QStringLiteral("read-delay")).toInt(&delayOk);
    dock.compressed = !p.isSet(QStringLiteral("plain-only"));
    dock.photos = !p.isSet(QStringLiteral("no-photos"));
    bool cameraOk = false;
    bool widthOk = false;
    dock.cameraPictures = p.value(QStringLiteral("camera")).toInt(&cameraOk);
    dock.originalWidth = p.value(QStringLiteral("original-width")).toInt(&widthOk);
    bool modernOk = false;
    dock.modernCamera = p.value(QStringLiteral("modern-camera")).toInt(&modernOk);
    if (!readMusicSampleOptions(p, o) || !delayOk || dock.readDelayMs < 0 || !cameraOk || !widthOk ||
        dock.cameraPictures < 4 || dock.cameraPictures > 100000 || dock.originalWidth < 16 ||
        dock.originalWidth > 8000 || !modernOk || dock.modernCamera < 1 || dock.modernCamera > 100000) {
        printError(QStringLiteral("bad number in the options"));
        return UsageError;
    }
    const QString modern = p.value(QStringLiteral("modern"));
    if (modern != QLatin1String("none")) {
        for (const QString& name : modern.split(u',')) {
            MediaLayout layout;
            if (!mediaLayoutFromName(name.trimmed(), layout)) {
                printError(QStringLiteral("unknown library layout %1 (ios6, ios9, ios15)").arg(name));
                return UsageError;
            }
            dock.modern.append(layout);
        }
    }
    dock.modernSongs = o;
    try {
        const MusicSample sample = makeTouchSample(o);
        writeTouchDock(p.positionalArguments().constFirst(), sample, dock);
        if (p.isSet(QStringLiteral("describe")))
            writeFile(p.value(QStringLiteral("describe")), QJsonDocument(toJson(sample)).toJson());
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
