#include "ArtworkSample.h"

#include "ByteWriter.h"
#include "PhotoDbWriter.h"
#include "PhotoPictures.h"

#include <QHash>

#include <stdexcept>

namespace sampleplayer {

namespace {

struct CoverStore {
    int32_t number;
    int width;
    int height;
};

// The cover stores of the player software for the two models (libgpod's cover-art tables).
QVector<CoverStore> coverStores(const QString& model) {
    const QString code = model.size() == 5 ? model.mid(1) : model;
    if (code == u"A450")
        return {{1028, 100, 100}, {1029, 200, 200}};
    if (code == u"B029")
        return {{1061, 56, 56}, {1055, 128, 128}, {1068, 128, 128}, {1060, 320, 320}};
    throw std::invalid_argument("no cover stores known for model " + model.toStdString());
}

constexpr int32_t kMissingImage = 9999;

class ArtWriter {
public:
    ArtWriter(const QString& model) : stores_(coverStores(model)) {}

    // An image of `picture` in every store; returns its identifier and the visible part of the
    // largest stored picture.
    int32_t add(const QImage& picture, uint64_t songDbid, QImage& visible) {
        PhotoImage image;
        image.id = nextId_++;
        image.songDbid = songDbid;
        image.fullSize = picture.width() * picture.height() * 3;
        int largest = 0;
        for (const CoverStore& s : stores_) {
            const Placement place = placeInBox(picture.size(), s.width, s.height);
            const QImage box = boxedPicture(picture, place, s.width, s.height, place.horizontalPadding,
                                            place.verticalPadding);
            const int size = s.width * s.height * 2;
            const QString file = QStringLiteral("F%1_1.ithmb").arg(s.number);
            QByteArray& store = files_[QStringLiteral("iPod_Control/Artwork/") + file];
            PhotoChild child;
            child.formatId = s.number;
            child.name = QLatin1Char(':') + file;
            child.offset = int32_t(store.size());
            child.size = size;
            child.verticalPadding = uint16_t(place.verticalPadding);
            child.horizontalPadding = uint16_t(place.horizontalPadding);
            child.height = uint16_t(place.contentHeight);
            child.width = uint16_t(place.contentWidth);
            store += encodeRgb565(box, s.width * 2, false, size);
            image.children.append(child);
            if (s.width * s.height > largest) {
                largest = s.width * s.height;
                visible = box.copy(place.horizontalPadding, place.verticalPadding, place.contentWidth,
                                   place.contentHeight);
            }
        }
        db_.images.append(image);
        return image.id;
    }

    QMap<QString, QByteArray> take() {
        files_.insert(QStringLiteral("iPod_Control/Artwork/ArtworkDB"), writePhotoDatabase(db_));
        return std::move(files_);
    }

private:
    QVector<CoverStore> stores_;
    PhotoDbDescription db_;
    QMap<QString, QByteArray> files_;
    int32_t nextId_ = 100;
};

QImage albumPicture(int album, int variant) {
    // Every other album is landscape, so its stored pictures carry bars.
    const bool wide = album % 2 == 0;
    return samplePicture(album * 10 + variant, wide ? 400 : 300, 300, 7);
}

} // namespace

SampleArt addSampleArt(MusicSample& sample, const QString& model) {
    ArtWriter writer(model);
    SampleArt art;
    art.trackArt.resize(sample.tracks.size());
    QHash<QString, QVector<int>> byAlbum;
    QStringList albums;
    for (int i = 0; i < sample.tracks.size(); ++i) {
        const QString album = sample.tracks[i].text(Album);
        if (!byAlbum.contains(album))
            albums.append(album);
        byAlbum[album].append(i);
    }
    for (int k = 0; k < albums.size(); ++k) {
        const QVector<int>& tracks = byAlbum[albums[k]];
        switch (k % 3) {
        case 0: { // one image, each track names it
            QImage visible;
            const int32_t id = writer.add(albumPicture(k, 0), sample.tracks[tracks[0]].dbid, visible);
            for (int i : tracks) {
                sample.tracks[i].artworkLink = id;
                art.trackArt[i] = visible;
            }
            if (k == 3) { // a link to an image that is not there: that track has no art
                sample.tracks[tracks[0]].artworkLink = kMissingImage;
                art.trackArt[tracks[0]] = QImage();
            }
            break;
        }
        case 1: // one image per track, found by the track's dbid
            for (int n = 0; n < tracks.size(); ++n) {
                const int i = tracks[n];
                const int variant = k == 1 && n == 1 ? 1 : 0;
                writer.add(albumPicture(k, variant), sample.tracks[i].dbid, art.trackArt[i]);
                sample.tracks[i].artworkLink = 0;
            }
            break;
        default: // no art
            break;
        }
    }
    art.files = writer.take();
    art.files.insert(
        QStringLiteral("iPod_Control/Device/SysInfo"),
        QStringLiteral("ModelNumStr: M%1\n").arg(model.size() == 5 ? model.mid(1) : model).toLatin1());
    return art;
}

QByteArray writePlayCounts(const MusicSample& sample, QVector<CountedTrack>* after) {
    constexpr uint32_t kHeader = 0x60;
    constexpr uint32_t kEntry = 0x1C;
    ByteWriter w;
    w.tag("mhdp");
    w.u32(kHeader);
    w.u32(kEntry);
    w.u32(uint32_t(sample.tracks.size()));
    w.padTo(0, kHeader);
    if (after)
        after->clear();
    for (int i = 0; i < sample.tracks.size(); ++i) {
        const SampleTrack& t = sample.tracks[i];
        const uint32_t plays = uint32_t(i % 3);
        const uint32_t played = plays ? 3400000000u + uint32_t(i) * 60u : 0;
        const uint32_t rating = uint32_t((i + 1) % 6) * 20;
        const uint32_t skips = uint32_t(i % 2);
        w.u32(plays);
        w.u32(played);
        w.u32(0); // bookmark
        w.u32(rating);
        w.u32(0);
        w.u32(skips);
        w.u32(skips ? 3400000000u : 0); // last skipped
        if (after)
            after->append({int32_t(rating), t.playCount + int32_t(plays), t.skipCount + int32_t(skips),
                           played ? played : t.lastPlayed});
    }
    return w.take();
}

} // namespace sampleplayer
