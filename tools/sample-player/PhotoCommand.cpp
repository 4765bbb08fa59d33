// sample-player photo: writes a player's photo database with its thumbnail stores and originals,
// and what the photo connecter fetches from a touch.

#include "Commands.h"
#include "PhotoModels.h"
#include "PhotoSample.h"
#include "PlayerTree.h"
#include "ToolCli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace sampleplayer {

using namespace korvid::cli;

namespace {

// Lists each album's name and item ids, and each image's id with its children's type, name,
// offset, size, paddings and full-resolution flag. vp, hp and flag are short keys for those
// PhotoChild fields; formatId, width and height are not written.
QJsonObject describe(const PhotoDbDescription& db) {
    QJsonArray albums;
    for (const PhotoAlbum& a : db.albums) {
        QJsonArray items;
        for (int32_t id : a.items)
            items.append(id);
        albums.append(QJsonObject{{QStringLiteral("name"), a.name}, {QStringLiteral("items"), items}});
    }
    QJsonArray images;
    for (const PhotoImage& im : db.images) {
        QJsonArray children;
        for (const PhotoChild& c : im.children)
            children.append(QJsonObject{{QStringLiteral("type"), c.type},
                                        {QStringLiteral("name"), c.name},
                                        {QStringLiteral("offset"), c.offset},
                                        {QStringLiteral("size"), c.size},
                                        {QStringLiteral("vp"), c.verticalPadding},
                                        {QStringLiteral("hp"), c.horizontalPadding},
                                        {QStringLiteral("flag"), c.fullResolutionFlag}});
        images.append(QJsonObject{{QStringLiteral("id"), im.id}, {QStringLiteral("children"), children}});
    }
    return {{QStringLiteral("albums"), albums}, {QStringLiteral("images"), images}};
}

// Parses text as a decimal int and requires low <= value <= high. out is assigned even when the
// result is false.
bool toCount(const QString& text, int low, int high, int& out) {
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out >= low && out <= high;
}

} // namespace

// Parses the options, then hands off to the model path when --model or --gpod-out is set.
// Otherwise it requires at least one target, validates the counts, builds one PhotoSample and
// writes it to each chosen target.
int runPhoto(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes sample photo libraries: a mounted player (OUT/Photos/Photo Database, its thumbnail stores "
        "under Photos/Thumbs and the originals under Photos/Full Resolution), the files the photo "
        "connecter fetches from a touch (pdbp.ant, pdaq.ant, pdst.ant) and the touch's own tree."));
    p.addOptions({
        {QStringLiteral("out"), QStringLiteral("Root of the mounted player to write."),
         QStringLiteral("DIR")},
        {QStringLiteral("touch"), QStringLiteral("Data folder to receive the connecter's copies."),
         QStringLiteral("DIR")},
        {QStringLiteral("touch-device"), QStringLiteral("Root of the touch's file service to write."),
         QStringLiteral("DIR")},
        {QStringLiteral("images"), QStringLiteral("Images per library, 1 to 500 (default 6)."),
         QStringLiteral("N"), QStringLiteral("6")},
        {QStringLiteral("camera"), QStringLiteral("Camera-roll thumbnails, 0 to 500 (default 4)."),
         QStringLiteral("N"), QStringLiteral("4")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the pictures' colours (default 1)."),
         QStringLiteral("S"), QStringLiteral("1")},
        {QStringLiteral("describe"), QStringLiteral("Also write both databases' layout as JSON to FILE."),
         QStringLiteral("FILE")},
    });
    // The model options go into the same parser, so one parse serves both paths.
    p.addOptions(photoModelOptions());
    // A non-negative result from parseOrExit ends the command with that code.
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    // The model path skips the --images and --camera checks below; runPhotoModels reads its own
    // options from p.
    if (wantsPhotoModels(p))
        return runPhotoModels(p);
    if (!p.isSet(QStringLiteral("out")) && !p.isSet(QStringLiteral("touch")) &&
        !p.isSet(QStringLiteral("touch-device"))) {
        printError(QStringLiteral("give at least one of --out, --touch, --touch-device"));
        return UsageError;
    }
    PhotoSampleOptions o;
    int seed = 0;
    // images must be 1 to 500, camera 0 to 500, and seed 0 to 2^30. The seed is read as an int
    // before it becomes a uint32_t.
    if (!toCount(p.value(QStringLiteral("images")), 1, 500, o.images) ||
        !toCount(p.value(QStringLiteral("camera")), 0, 500, o.cameraPictures) ||
        !toCount(p.value(QStringLiteral("seed")), 0, 1 << 30, seed)) {
        printError(QStringLiteral("bad number in the options"));
        return UsageError;
    }
    o.seed = uint32_t(seed);

    try {
        // One sample serves every target, so the player, the touch data folder and the touch tree
        // describe the same pictures.
        const PhotoSample sample = makePhotoSample(o);
        if (p.isSet(QStringLiteral("out")))
            writeTree(p.value(QStringLiteral("out")), sample.playerFiles);
        if (p.isSet(QStringLiteral("touch")))
            writeTree(p.value(QStringLiteral("touch")), touchDataFolderFiles(sample));
        if (p.isSet(QStringLiteral("touch-device")))
            writeTree(p.value(QStringLiteral("touch-device")), sample.touchFiles);
        if (p.isSet(QStringLiteral("describe"))) {
            // player and touch are the two database layouts; camera holds only the number of
            // camera-roll pictures.
            const QJsonObject all{{QStringLiteral("player"), describe(sample.player)},
                                  {QStringLiteral("touch"), describe(sample.touch)},
                                  {QStringLiteral("camera"), int(sample.cameraPictures.size())}};
            writeFile(p.value(QStringLiteral("describe")), QJsonDocument(all).toJson());
        }
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return RuntimeError;
    }
    return Ok;
}

} // namespace sampleplayer
