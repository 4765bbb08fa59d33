// Queries of the song browser over the tables a load filled.

#include "CollatedList.h"
#include "iPodcomponent.h"

#include <vector>

namespace korvid {

namespace {

using Field = QString TSong::*;

QStringList distinctOf(const QVector<TSong>& songs, Field field, bool keepEmpty) {
    std::vector<const QString*> values;
    values.reserve(size_t(songs.size()));
    for (const TSong& s : songs)
        if (keepEmpty || !(s.*field).isEmpty())
            values.push_back(&(s.*field));
    return collatedDistinct(values);
}

// The field names the cross query accepts, compared exactly.
Field fieldNamed(const QString& name) {
    if (name == QLatin1String("title"))
        return &TSong::title;
    if (name == QLatin1String("artist"))
        return &TSong::artist;
    if (name == QLatin1String("genre"))
        return &TSong::Genre;
    if (name == QLatin1String("album"))
        return &TSong::album;
    return nullptr;
}

} // namespace

// The lists change only with a load, so each is worked out once per load.
const QStringList& TiPod::cachedList(CatalogueList which, const std::function<QStringList()>& make) const {
    std::optional<QStringList>& slot = listCache_[size_t(which)];
    if (!slot)
        slot = make();
    return *slot;
}

QStringList TiPod::allartists() const {
    return cachedList(CatalogueList::Artists, [this] { return distinctOf(Songs, &TSong::artist, false); });
}
QStringList TiPod::allalbums() const {
    return cachedList(CatalogueList::Albums, [this] { return distinctOf(Songs, &TSong::album, false); });
}
QStringList TiPod::allgenres() const {
    return cachedList(CatalogueList::Genres, [this] { return distinctOf(Songs, &TSong::Genre, false); });
}
QStringList TiPod::allfiletypes() const {
    return cachedList(CatalogueList::FileTypes, [this] { return distinctOf(Songs, &TSong::Filetype, true); });
}
QStringList TiPod::alltitles() const {
    return cachedList(CatalogueList::Titles, [this] { return distinctOf(Songs, &TSong::title, true); });
}
QStringList TiPod::allplaylist() const {
    return cachedList(CatalogueList::Playlists, [this] {
        std::vector<const QString*> names;
        for (const Tplaylist& p : playlists)
            names.push_back(&p.name);
        return collatedDistinct(names);
    });
}

TSong TiPod::getsong(int index) const {
    return index >= 0 && index < Songs.size() ? Songs[index] : TSong{};
}

Tplaylist TiPod::getplaylist(int index) const {
    return index >= 0 && index < playlists.size() ? playlists[index] : Tplaylist{};
}

const QHash<int32_t, int>& TiPod::songIndexById() const {
    if (!idIndexValid_) {
        idIndex_.clear();
        idIndex_.reserve(Songs.size());
        for (int i = 0; i < Songs.size(); ++i)
            idIndex_.insert(Songs[i].songid, i); // a later song with the same identifier wins
        idIndexValid_ = true;
    }
    return idIndex_;
}

TSong TiPod::getSongByID(int32_t ID) const {
    const auto& index = songIndexById();
    auto it = index.constFind(ID);
    return it == index.constEnd() ? TSong{} : Songs[it.value()];
}

TSong TiPod::getSongByTitle(const QString& title) const {
    for (int i = Songs.size() - 1; i >= 0; --i)
        if (collatedEqual(Songs[i].title, title))
            return Songs[i];
    return {};
}

QStringList TiPod::getAfromB(const QString& A, const QString& B, const QString& BValue) const {
    const Field a = fieldNamed(A);
    const Field b = fieldNamed(B);
    if (!a || !b)
        return {};
    const auto& index = songIndexById();
    std::vector<const QString*> values;
    for (const TSong& s : Songs)
        if (s.*b == BValue)
            values.push_back(&(Songs[index.value(s.songid)].*a)); // the last song with that identifier
    return collatedDistinct(values);
}

} // namespace korvid
