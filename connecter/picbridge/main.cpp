// picbridge: the photo program's connecter. On an iPod touch's arrival it fetches the photo
// library files and the camera-roll thumbnails into the data folder and reports what it got; on
// request it copies a whole camera file, or one picture's bytes out of a thumbnail store.
// Newer devices keep no thumbnail file beside a picture: such pictures are fetched themselves
// (the photo program makes their tiles), and such movies are listed by an empty file.
//
// Every file comes whole or not at all: the library database with its journal files as one set,
// each store and thumbnail alone. An arrival cut by the device's loss sends the loss and no
// fetch list; a request whose file failed sends the reason before its "2".

#include "ConnecterHost.h"
#include "ConnecterProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <memory>
#include <new>

#include <unistd.h>

namespace {

using korvid::connecter::ConnecterHost;
using korvid::connecter::Fetch;
using korvid::connecter::FetchEnd;
using korvid::connecter::PhotoRequest;
using korvid::device::AfcConnection;

// The photo program asks for thumbnails and originals; nothing it asks for comes near this, and a
// hostile request must not make us reserve gigabytes.
constexpr qint64 kSliceLimit = 64 * 1024 * 1024;

// A camera picture is fetched for its tile only up to this size; a larger one is listed like a
// movie (the photo program decodes nothing larger).
constexpr qint64 kPictureLimit = qint64(256) << 20;

// "Contains" of the camera-roll walks: found after the first character.
bool containsAfterFirst(const QByteArray& name, const char* what) {
    return name.size() > 1 && name.indexOf(what, 1) > 0;
}

// A device name that can stand in a flat local file name: no separator, no control character,
// not a step up. Anything else is the device's mistake or an attack, and is skipped.
bool usableName(const QByteArray& name) {
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || uchar(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// A camera-roll name without its extension, as thumbnails and originals share it, for one folder.
QByteArray baseKey(const QByteArray& folder, const QByteArray& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return (folder + '/' + (dot > 0 ? name.left(dot) : name)).toLower();
}

enum class CameraKind { Other, Picture, Movie };

CameraKind cameraKind(const QByteArray& name) {
    const QByteArray ext = name.mid(name.lastIndexOf('.') + 1).toUpper();
    if (name.lastIndexOf('.') <= 0)
        return CameraKind::Other;
    for (const char* e : {"HEIC", "HEIF", "JPG", "JPEG", "PNG"})
        if (ext == e)
            return CameraKind::Picture;
    for (const char* e : {"MOV", "MP4", "M4V"})
        if (ext == e)
            return CameraKind::Movie;
    return CameraKind::Other;
}

// A listing, closed when it goes out of scope.
class Listing {
public:
    Listing(AfcConnection* afc, const QByteArray& path) : afc_(afc) {
        ok_ = afc_ && afc_->directoryOpen(path, &dir_) == 0;
    }
    ~Listing() {
        if (ok_)
            afc_->directoryClose(dir_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    bool ok() const { return ok_; }
    bool next(QByteArray* name) {
        if (!ok_)
            return false;
        name->clear();
        return afc_->directoryRead(dir_, name) == 0 && !name->isNull();
    }

private:
    AfcConnection* afc_;
    korvid::device::DirectoryRef dir_ = 0;
    bool ok_ = false;
};

class PicBridge final : public ConnecterHost {
public:
    PicBridge()
        : ConnecterHost({.windowClass = QStringLiteral("picdrainconnecter"),
                         .guiClass = QStringLiteral("TFormMain"),
                         .guiTitle = QStringLiteral("korvidpicdrain"),
                         .statusSize = 2,
                         .wideTexts = false,
                         .lostStatus = '3',
                         .requireHidden = false,
                         .traceSteps = false,
                         .describeRecovery = false}) {}

private:
    void arrivalWork() override {
        thumbnailed_.clear();
        sendStatus('4');
        QByteArray file_list = "filelist";
        // The database and its journal files are one set: a journal of another moment (or of an
        // earlier device) would be replayed onto this database.
        if (got(fetchSet({{"/PhotoData/Photos.sqlite", QStringLiteral("pdsq.ant")},
                          {"/PhotoData/Photos.sqlite-wal", QStringLiteral("pdsq.ant-wal"), false},
                          {"/PhotoData/Photos.sqlite-shm", QStringLiteral("pdsq.ant-shm"), false}})))
            file_list += "1#";
        if (!afc())
            return; // the loss went out: nothing follows it
        const struct {
            const char* device;
            const char* local;
            const char* token;
        } stores[] = {{"/PhotoData/Thumbnails/120x120.ithmb", "pdst.ant", "2#"},
                      {"/Photos/Photo Database", "pdbp.ant", "3#"},
                      {"/Photos/Thumbs/F3009_1.ithmb", "pdaq.ant", "4#"},
                      {"/Photos/Thumbs/F3039_1.ithmb", "pdaq.ant", "6#"}};
        bool cameraStore = false;
        for (const auto& store : stores) {
            if (got(fetchSet({{store.device, QString::fromLatin1(store.local)}}))) {
                file_list += store.token;
                cameraStore = cameraStore || store.token == stores[0].token;
            }
            if (!afc())
                return;
        }
        QDir().mkpath(SelfPath + QStringLiteral("camera"));
        const QByteArray camera = "camera/";
        if (copycameraroll_5(afc(), camera))
            file_list += "5#";
        if (!afc())
            return;
        if (copycameraroll_7(afc(), camera))
            file_list += "7#";
        if (!afc())
            return;
        bool pictures = copycamerapictures(afc(), camera + "pictures/");
        if (!afc())
            return;
        if (!cameraStore)
            pictures = copysyncedpictures(afc(), camera + "synced/") || pictures;
        else
            QDir(SelfPath + QStringLiteral("camera/synced")).removeRecursively();
        if (!afc())
            return;
        if (pictures)
            file_list += "8#";
        trace(file_list);
        sendStatusText(file_list);
    }

    // Whether a fetch of the arrival came; why not is traced (the fetch list says only what came).
    bool got(const Fetch& f) {
        if (f.end == FetchEnd::Failed)
            trace("arrival fetch failed: " + f.reason);
        return f.end == FetchEnd::Whole;
    }

    // A thumbnail into camera/ (below the data folder), whole or not at all.
    void fetchThumbnail(AfcConnection* hAFC, const QByteArray& device, const QByteArray& local) {
        if (hAFC == afc())
            got(fetchSet({{device, QFile::decodeName(local)}}));
    }

    bool copycameraroll_5(AfcConnection* hAFC, const QByteArray& outputpath) {
        bool result = false;
        Listing dcim(hAFC, "/DCIM/");
        QByteArray folder;
        while (dcim.next(&folder)) {
            if (folder == "." || folder == ".." || folder == ".MISC")
                continue;
            if (!usableName(folder)) {
                skipped(folder);
                continue;
            }
            const QByteArray base = "/DCIM/" + folder;
            Listing roll(hAFC, base);
            QByteArray entry;
            while (roll.next(&entry)) {
                if (entry == "." || entry == "..")
                    continue;
                if (!usableName(entry)) {
                    skipped(entry);
                    continue;
                }
                if (containsAfterFirst(entry, "MISC")) {
                    Listing misc(hAFC, base + '/' + entry);
                    QByteArray name;
                    while (misc.next(&name)) {
                        if (!containsAfterFirst(name, "THM"))
                            continue;
                        if (!usableName(name)) {
                            skipped(name);
                            continue;
                        }
                        result = true;
                        thumbnailed_.insert(baseKey(folder, name));
                        fetchThumbnail(hAFC, base + '/' + entry + '/' + name,
                                       outputpath + folder + "SLASH" + name);
                    }
                }
                if (containsAfterFirst(entry, "THM")) {
                    result = true;
                    thumbnailed_.insert(baseKey(folder, entry));
                    fetchThumbnail(hAFC, base + '/' + entry, outputpath + folder + "SLASH" + entry);
                }
            }
        }
        return result;
    }

    bool copycameraroll_7(AfcConnection* hAFC, const QByteArray& outputpath) {
        bool result = false;
        const QByteArray ios4_path = "/PhotoData/";
        const QByteArray path = "/DCIM/";
        Listing data(hAFC, ios4_path);
        QByteArray folder;
        while (data.next(&folder)) {
            if (!containsAfterFirst(folder, "APPLE"))
                continue;
            if (!usableName(folder)) {
                skipped(folder);
                continue;
            }
            Listing roll(hAFC, ios4_path + folder);
            QByteArray name;
            while (roll.next(&name)) {
                if (!containsAfterFirst(name, "THM"))
                    continue;
                if (!usableName(name)) {
                    skipped(name);
                    continue;
                }
                const qsizetype p = name.indexOf("THM", 1);
                bool original = false;
                for (const char* ext : {"JPG", "PNG", "MOV"}) {
                    QByteArray candidate = name;
                    candidate.replace(p, 3, ext);
                    if (get_file_size(hAFC, path + folder + '/' + candidate) != 0) {
                        original = true;
                        break;
                    }
                }
                if (!original)
                    continue;
                result = true;
                thumbnailed_.insert(baseKey(folder, name));
                fetchThumbnail(hAFC, ios4_path + folder + '/' + name, outputpath + folder + "SLASH" + name);
            }
        }
        return result;
    }

    // Pictures and movies of the camera folders that no thumbnail file of the two layouts above
    // stands for (devices of iOS 11 and later keep none): each picture is fetched whole into
    // `outputpath` + folder + "SLASH" + name, each movie is listed there by an empty file of
    // that name. Those of another device left from an earlier arrival go first. True when
    // there was at least one.
    bool copycamerapictures(AfcConnection* hAFC, const QByteArray& outputpath) {
        return copyPictureFolders(hAFC, "/DCIM/", outputpath, true);
    }

    // The pictures a computer synced to a device whose library keeps no 120 x 120 store (iOS
    // 14 and later): fetched the same way into `outputpath` + folder + "SLASH" + name, so that
    // the library view has something to show for them.
    bool copysyncedpictures(AfcConnection* hAFC, const QByteArray& outputpath) {
        return copyPictureFolders(hAFC, "/PhotoData/Sync/", outputpath, false);
    }

    bool copyPictureFolders(AfcConnection* hAFC, const QByteArray& root, const QByteArray& outputpath,
                            bool camera) {
        const QString local = SelfPath + QFile::decodeName(outputpath);
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        bool result = false;
        Listing top(hAFC, root);
        QByteArray folder;
        while (top.next(&folder)) {
            if (folder == "." || folder == ".." || folder == ".MISC")
                continue;
            if (!usableName(folder)) {
                skipped(folder);
                continue;
            }
            Listing roll(hAFC, root + folder);
            QByteArray name;
            while (roll.next(&name)) {
                const CameraKind kind = cameraKind(name);
                if (kind == CameraKind::Other || (camera && thumbnailed_.contains(baseKey(folder, name))))
                    continue;
                if (!usableName(name)) {
                    skipped(name);
                    continue;
                }
                const QByteArray device = root + folder + '/' + name;
                const QByteArray target = outputpath + folder + "SLASH" + name;
                qint64 size = 0;
                if (!regularFile(hAFC, device, &size))
                    continue;
                result = true;
                if (kind == CameraKind::Picture && size <= kPictureLimit)
                    fetchThumbnail(hAFC, device, target);
                else
                    listOnly(target);
                if (hAFC != afc())
                    return result;
            }
        }
        return result;
    }

    // Whether a device path is a regular file, and its size.
    static bool regularFile(AfcConnection* hAFC, const QByteArray& path, qint64* size) {
        korvid::device::KeyValues info;
        if (!hAFC || hAFC->fileInfo(path, &info) != 0)
            return false;
        bool regular = false;
        for (const auto& [key, value] : info) {
            if (key == "st_ifmt")
                regular = value == "S_IFREG";
            else if (key == "st_size")
                *size = qint64(value.toULongLong());
        }
        return regular;
    }

    // An empty local file that says the device has an item of this name.
    void listOnly(const QByteArray& target) {
        const int fd = createLocalFile(QFile::encodeName(SelfPath) + target);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            trace("cannot list " + target + ": " + reasonOf(errno));
    }

    void handleRequest(const korvid::CopyData& data) override {
        const PhotoRequest r = korvid::connecter::parsePhotoRequest(data.data);
        QByteArray failure;
        switch (r.kind) {
        case PhotoRequest::Kind::Ignored:
            return;
        case PhotoRequest::Kind::Malformed:
            trace("request refused");
            break;
        case PhotoRequest::Kind::Camera: {
            // Each attempt appends to the paths as received; the first that is there is the one.
            Fetch f = fetchFile(afc(), r.device, r.local);
            for (const char* ext : {".JPG", ".PNG", ".MOV"}) {
                if (f.end != FetchEnd::Missing)
                    break;
                f = fetchFile(afc(), r.device + ext, r.local + ext);
            }
            failure = f.end == FetchEnd::Failed ? f.reason : QByteArray();
            break;
        }
        case PhotoRequest::Kind::Slice:
            failure = FileWriteToDiskPhoto(afc(), r.device, r.local, r.offset, r.size);
            break;
        }
        // A loss that cut this request short is reported before its end, a failure's reason too.
        handleDeviceEvents();
        if (!failure.isEmpty())
            sendFailure(failure);
        sendStatus('2');
    }

    // One picture's bytes out of a device file, into a local file created new. A range that does
    // not lie inside the file, or that is too big to reserve, fails without writing anything; so
    // does a read that ends early. A write that fails leaves nothing and gives its reason.
    QByteArray FileWriteToDiskPhoto(AfcConnection* hAFC, const QByteArray& inputpath,
                                    const QByteArray& outputpath, qint64 offset, qint64 imagesize) {
        if (!hAFC || imagesize <= 0 || imagesize > kSliceLimit || offset < 0)
            return {};
        const qint64 fileSize = get_file_size(hAFC, inputpath);
        if (offset + imagesize > fileSize) {
            trace("slice outside its file: " + inputpath);
            return {};
        }
        korvid::device::FileRef file = 0;
        if (hAFC->fileOpen(inputpath, &file) != 0)
            return {};
        std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(imagesize)]);
        if (!bytes) {
            hAFC->fileClose(file);
            return {};
        }
        qint64 got = 0;
        if (hAFC->fileSeek(file, offset) == 0) {
            // One read asks for the whole picture; a backend may hand it over in parts.
            while (got < imagesize) {
                quint32 length = quint32(imagesize - got);
                if (hAFC->fileRead(file, bytes.get() + got, &length) != 0 || length == 0)
                    break;
                got += length;
            }
        }
        hAFC->fileClose(file);
        if (got != imagesize)
            return {};
        const int fd = createLocalFile(outputpath);
        if (fd < 0)
            return reasonOf(errno);
        QByteArray failure;
        if (const int e = writeLocalFile(fd, bytes.get(), size_t(got)); e != 0)
            failure = reasonOf(e);
        if (::close(fd) != 0 && failure.isEmpty())
            failure = reasonOf(errno);
        if (!failure.isEmpty())
            ::unlink(outputpath.constData());
        return failure;
    }

    // "<folder>/<name without extension>", lower-cased, of every thumbnail file of this arrival.
    QSet<QByteArray> thumbnailed_;

    static void skipped(const QByteArray& name) {
        describe255(QStringLiteral("skipped device name: ") + QString::fromLatin1(name.toPercentEncoding()));
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return PicBridge().run(QCoreApplication::arguments());
}
