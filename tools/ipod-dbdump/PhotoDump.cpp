// ipod-dbdump photo: what the suite reads from a photo database, as JSON lines, and the
// thumbnails it decodes, as PNG files.

#include "Commands.h"
#include "iPodcomponent.h"
#include "SongJson.h"
#include "TiPodError.h"
#include "ToolCli.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace dbdump {

using namespace korvid::cli;

namespace {

QJsonArray numbers(const QStringList& texts, qsizetype from = 0) {
    QJsonArray out;
    for (qsizetype i = from; i < texts.size(); ++i)
        out.append(texts[i].toLongLong());
    return out;
}

void printLibrary(const korvid::TiPod& ipod) {
    for (int i = 0; i < ipod.PhotoAlbums.size(); ++i) {
        const QStringList items = ipod.PhotoAlbumsItems.value(i);
        printLine({{QStringLiteral("album"), ipod.PhotoAlbums[i]},
                   {QStringLiteral("index"), items.value(0).toInt()},
                   {QStringLiteral("items"), numbers(items, 1)}});
    }
    const QStringList& ids = ipod.photoImageIds();
    const QStringList& positions = ipod.photoImagePositions();
    for (int i = 0; i < ids.size(); ++i)
        printLine({{QStringLiteral("image"), ids[i].toLongLong()},
                   {QStringLiteral("position"), positions.value(i).toLongLong()}});
    printLine(
        {{QStringLiteral("PhotoModeList"), numbers(ipod.PhotoModeList)},
         {QStringLiteral("PhotoHadOriResolutiom"), ipod.PhotoHadOriResolutiom},
         {QStringLiteral("player_family"), QString::fromLatin1(korvid::familyName(ipod.photoPlayerFamily()))},
         {QStringLiteral("albums"), int(ipod.PhotoAlbums.size())},
         {QStringLiteral("images"), int(ids.size())}});
}

bool toInt32(const QString& text, int32_t& out) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    out = int32_t(v);
    return ok && v == out;
}

int saveBitmap(const QImage& bitmap, const QString& path, QJsonObject line) {
    if (bitmap.isNull()) {
        printLine(line);
        printError(QStringLiteral("nothing was decoded"));
        return RuntimeError;
    }
    if (!bitmap.save(path, "PNG")) {
        printError(path + QStringLiteral(": cannot write"));
        return RuntimeError;
    }
    line.insert(QStringLiteral("width"), bitmap.width());
    line.insert(QStringLiteral("height"), bitmap.height());
    line.insert(QStringLiteral("png"), path);
    printLine(line);
    return Ok;
}

// Whether a picture of the store decodes by its format: not where the size table shows it alike.
bool decidedByFormat(const korvid::ThumbnailFormat& f) {
    const QString name = QStringLiteral(":Thumbs:F%1_1.ithmb").arg(f.number);
    return korvid::chooseThumbnailDecode(name, f.pictureBytes(), f.family).format == &f;
}

// One JSON line per known store, as the decode uses the table.
int printFormats() {
    for (const korvid::ThumbnailFormat& f : korvid::thumbnailFormats())
        printLine({{QStringLiteral("format"), f.number},
                   {QStringLiteral("family"), QString::fromLatin1(korvid::familyName(f.family))},
                   {QStringLiteral("width"), f.width},
                   {QStringLiteral("height"), f.height},
                   {QStringLiteral("row_length"), f.rowLength},
                   {QStringLiteral("pixels"), QString::fromLatin1(korvid::pixelsName(f.pixels))},
                   {QStringLiteral("rotation"), f.rotation},
                   {QStringLiteral("padding"), QString::fromLatin1(korvid::paddingName(f.padding))},
                   {QStringLiteral("picture_bytes"), f.pictureBytes()},
                   {QStringLiteral("slot_bytes"), f.slotBytes},
                   {QStringLiteral("decoded_by"),
                    decidedByFormat(f) ? QStringLiteral("format") : QStringLiteral("size table")}});
    return Ok;
}

// The stored picture of `mode` that the mode search decodes: the first record of that mode.
int thumbnailOfMode(const QVector<korvid::TiPod::PhotoThumbnail>& all, int32_t mode) {
    for (int i = 0; i < all.size(); ++i)
        if (all[i].mode == mode)
            return i;
    return -1;
}

} // namespace

int runPhoto(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Loads a photo database and prints one JSON line per album (its items), per image (identifier and "
        "position in the database), then the mode list and the full-resolution flag. With --decode, "
        "--detail or --camera it prints what those lookups give instead."));
    p.addOptions({
        {QStringLiteral("drive"), QStringLiteral("Root of a mounted player (reads Photos/Photo Database)."),
         QStringLiteral("DIR")},
        {QStringLiteral("touch"),
         QStringLiteral("Data folder holding the connecter's copies (Pdbp.ant ...)."),
         QStringLiteral("DATAFOLDER")},
        {QStringLiteral("decode"),
         QStringLiteral("Decode image ID's picture of MODE into OUT.png (drive: the mode or the next above "
                        "it; touch: the copy of F3009_1 with MODE as the connecter's mode, usually 1)."),
         QStringLiteral("ID,MODE,OUT.png")},
        {QStringLiteral("copy"),
         QStringLiteral("With --decode on a drive: ask as a copy does, so an existing "
                        "full-resolution file is named instead.")},
        {QStringLiteral("detail"),
         QStringLiteral("Where image ID's picture of MODE + 15 lies on the device "
                        "(985: the full-resolution picture)."),
         QStringLiteral("ID,MODE")},
        {QStringLiteral("camera"), QStringLiteral("Touch: decode slot SLOT of the camera roll's store."),
         QStringLiteral("SLOT,OUT.png")},
        {QStringLiteral("by-size"),
         QStringLiteral("With --decode on a drive: decode the picture as the size table alone shows it, "
                        "even where its store's format is known.")},
        {QStringLiteral("formats"),
         QStringLiteral("Print the table of known thumbnail stores (no player needed) and stop.")},
    });
    if (int code = parseOrExit(p, args); code >= 0)
        return code;
    if (p.isSet(QStringLiteral("formats")))
        return printFormats();
    const bool drive = p.isSet(QStringLiteral("drive"));
    const bool touch = p.isSet(QStringLiteral("touch"));
    if (drive == touch || !p.positionalArguments().isEmpty()) {
        printError(QStringLiteral("give exactly one of --drive DIR or --touch DATAFOLDER"));
        return UsageError;
    }

    korvid::TiPod ipod;
    if (drive) {
        ipod.setDrive(QDir::cleanPath(p.value(QStringLiteral("drive"))));
        ipod.read_photodatabase();
    } else {
        ipod.setProcessInstalledPath(QDir::cleanPath(p.value(QStringLiteral("touch"))) + QLatin1Char('/'));
        ipod.read_photodatabasefortouch();
    }
    if (ipod.photoImageIds().isEmpty() && ipod.PhotoAlbums.isEmpty()) {
        printError(QStringLiteral("no photo database was read"));
        return RuntimeError;
    }

    if (p.isSet(QStringLiteral("decode"))) {
        const QStringList v = p.value(QStringLiteral("decode")).split(QLatin1Char(','));
        int32_t id = 0, mode = 0;
        if (v.size() != 3 || !toInt32(v[0], id) || !toInt32(v[1], mode)) {
            printError(QStringLiteral("--decode takes ID,MODE,OUT.png"));
            return UsageError;
        }
        QImage bitmap;
        if (touch) {
            ipod.ReadImageFrom_F3009_1(id, mode, bitmap);
            return saveBitmap(bitmap, v[2], {{QStringLiteral("decoded"), mode}});
        }
        QString full;
        ipod.ReadImageByIDAndMode(id, mode, bitmap, full, p.isSet(QStringLiteral("copy")));
        if (!full.isEmpty()) {
            printLine({{QStringLiteral("full_resolution"), full}});
            return Ok;
        }
        QJsonObject line{{QStringLiteral("decoded"), mode}};
        const QVector<korvid::TiPod::PhotoThumbnail> all = ipod.photoThumbnails(id);
        if (const int index = thumbnailOfMode(all, mode); index >= 0) {
            const bool bySize = p.isSet(QStringLiteral("by-size"));
            if (bySize && !ipod.decodePhotoThumbnail(id, index, bitmap, true))
                bitmap = QImage();
            line.insert(QStringLiteral("format"), all[index].formatNumber);
            line.insert(QStringLiteral("decoded_by"), all[index].format && !bySize
                                                          ? QStringLiteral("format")
                                                          : QStringLiteral("size table"));
        }
        return saveBitmap(bitmap, v[2], line);
    }
    if (p.isSet(QStringLiteral("detail"))) {
        const QStringList v = p.value(QStringLiteral("detail")).split(QLatin1Char(','));
        int32_t id = 0, mode = 0;
        if (v.size() != 2 || !toInt32(v[0], id) || !toInt32(v[1], mode)) {
            printError(QStringLiteral("--detail takes ID,MODE"));
            return UsageError;
        }
        QString path;
        int32_t offset = -1, size = -1, vp = -1, hp = -1;
        ipod.readImageDetailByIDAndMode(id, mode, path, offset, size, vp, hp);
        printLine({{QStringLiteral("APath"), path},
                   {QStringLiteral("AOffset"), offset},
                   {QStringLiteral("ASize"), size},
                   {QStringLiteral("VerticalPadding"), vp},
                   {QStringLiteral("HorizonPadding"), hp},
                   {QStringLiteral("IsiPhoneFullResolution"), ipod.IsiPhoneFullResolution},
                   {QStringLiteral("iPhoneFullResFileExt"), ipod.iPhoneFullResFileExt}});
        return path.isEmpty() ? RuntimeError : Ok;
    }
    if (p.isSet(QStringLiteral("camera"))) {
        const QStringList v = p.value(QStringLiteral("camera")).split(QLatin1Char(','));
        int32_t slot = 0;
        if (!touch || v.size() != 2 || !toInt32(v[0], slot)) {
            printError(QStringLiteral("--camera takes SLOT,OUT.png with --touch"));
            return UsageError;
        }
        QImage bitmap;
        try {
            ipod.ReadImageFrom_120x120(slot, bitmap);
        } catch (const korvid::TiPodError& e) {
            printError(e.message());
            return RuntimeError;
        }
        return saveBitmap(bitmap, v[1], {{QStringLiteral("slot"), slot}});
    }
    printLibrary(ipod);
    return Ok;
}

} // namespace dbdump
