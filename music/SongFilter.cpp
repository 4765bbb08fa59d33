#include "SongFilter.h"

#include "CollatedList.h"

#include <QHash>
#include <QSet>

namespace music {

namespace {

QString asciiLower(QString s) {
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return s;
}

// Membership of a field value in the picked list, compared as the category lists compare;
// each distinct value is compared once however many songs carry it.
class ListMatcher {
public:
    explicit ListMatcher(const QStringList& list) : list_(list) {}
    bool contains(const QString& value) {
        auto it = known_.constFind(value);
        if (it != known_.constEnd())
            return it.value();
        bool found = false;
        for (const QString& item : list_)
            if (korvid::collatedEqual(item, value)) {
                found = true;
                break;
            }
        known_.insert(value, found);
        return found;
    }

private:
    const QStringList& list_;
    QHash<QString, bool> known_;
};

} // namespace

namespace {

char16_t foldAZ(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether `word` (already without capitals A to Z) occurs in `field` once its capitals A to Z
// are lowered: the comparison the search makes, without a lowered copy of every field.
bool containsFolded(QStringView field, QStringView word) {
    const qsizetype n = field.size();
    const qsizetype m = word.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char16_t* f = reinterpret_cast<const char16_t*>(field.utf16());
    const char16_t* w = reinterpret_cast<const char16_t*>(word.utf16());
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (foldAZ(f[i]) != w[0])
            continue;
        qsizetype k = 1;
        while (k < m && foldAZ(f[i + k]) == w[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

// The search text split into its words once, each lowered once.
class SearchWords {
public:
    explicit SearchWords(const QString& search) {
        for (const QString& word : search.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words_ << asciiLower(word);
    }
    bool allIn(const QString& field) const {
        for (const QString& word : words_)
            if (!containsFolded(field, word))
                return false;
        return true;
    }

private:
    QStringList words_;
};

} // namespace

bool SearchFunc(const QString& search, const QString& field) {
    return SearchWords(search).allIn(field);
}

QVector<int> songsToShow(const korvid::TiPod& ipod, ShowMode mode, const QStringList& list,
                         const std::function<void()>& pump) {
    QVector<int> shown;
    const QVector<korvid::TSong>& songs = ipod.Songs;
    if (mode == ShowMode::Nothing)
        return shown;
    ListMatcher matcher(list);
    QSet<int32_t> ids;
    if (mode == ShowMode::SongIds)
        for (const QString& id : list)
            ids.insert(id.toInt());
    const SearchWords search(mode == ShowMode::Search ? list.value(0) : QString());
    for (int i = 0; i < songs.size(); ++i) {
        // The pump may let a reload of the library in, so the song is looked up only after it.
        if (mode == ShowMode::Search && pump && i % 256 == 0) {
            pump();
            if (i >= songs.size())
                break;
        }
        const korvid::TSong& s = songs[i];
        bool show = false;
        switch (mode) {
        case ShowMode::All:
            show = true;
            break;
        case ShowMode::Albums:
            show = matcher.contains(s.album);
            break;
        case ShowMode::Artists:
            show = matcher.contains(s.artist);
            break;
        case ShowMode::FileTypes:
            show = matcher.contains(s.Filetype);
            break;
        case ShowMode::SongIds:
            show = ids.contains(s.songid);
            break;
        case ShowMode::Search:
            show = search.allIn(s.title) || search.allIn(s.album) || search.allIn(s.artist) ||
                   search.allIn(s.Composer) || search.allIn(s.Comment);
            break;
        case ShowMode::Nothing:
            break;
        }
        if (show)
            shown.append(i);
    }
    return shown;
}

QString showCountText(ShowMode mode, const QStringList& list, int rows, int total,
                      const QStringList& selectedPlaylists) {
    const QString n = QString::number(rows);
    auto oneOrMany = [&](const QStringList& picked, const char* one, const char* many) {
        if (picked.size() == 1)
            return n + QLatin1String(one) + picked[0];
        return n + QStringLiteral(" files in ") + QString::number(picked.size()) + QLatin1String(many);
    };
    switch (mode) {
    case ShowMode::All:
        return QString::number(total) + QStringLiteral(" files in your iPod.");
    case ShowMode::Albums:
        return oneOrMany(list, " files in album ", " albums");
    case ShowMode::Artists:
        return list.size() == 1 ? n + QStringLiteral(" files by artist ") + list[0]
                                : n + QStringLiteral(" files by ") + QString::number(list.size()) +
                                      QStringLiteral(" artists");
    case ShowMode::SongIds:
        return oneOrMany(selectedPlaylists, " files in playlist ", " playlists");
    case ShowMode::FileTypes:
        return oneOrMany(list, " files in file type ", " file types");
    default:
        return {};
    }
}

QString selectedCountText(int selected) {
    return QString::number(selected) + (selected > 1 ? QStringLiteral(" files") : QStringLiteral(" file")) +
           QStringLiteral(" Selected");
}

QString notifierText(const QString& text) {
    return text.size() > 46 ? text.left(46) + QStringLiteral("...") : text;
}

QStringList playlistSongIds(const korvid::TiPod& ipod, const QStringList& names) {
    QStringList ids;
    for (const korvid::Tplaylist& p : ipod.playlists) {
        if (p.songs.isEmpty())
            continue;
        const bool picked = std::any_of(names.begin(), names.end(),
                                        [&](const QString& n) { return korvid::collatedEqual(n, p.name); });
        if (picked)
            for (int32_t id : p.songs)
                ids.append(QString::number(id));
    }
    return ids;
}

} // namespace music
