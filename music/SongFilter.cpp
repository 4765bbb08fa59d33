#include "SongFilter.h"

#include "CollatedList.h"
#include "ParallelRanges.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <bit>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// are lowered: the comparison the search makes, without a lowered copy of every field. The
// places where the word's first character stands (in either case) are found eight code units at
// a time; the rest of the word is compared at those places only.
bool containsFolded(QStringView field, QStringView word) {
    const qsizetype n = field.size();
    const qsizetype m = word.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char16_t* f = reinterpret_cast<const char16_t*>(field.utf16());
    const char16_t* w = reinterpret_cast<const char16_t*>(word.utf16());
    const char16_t first = w[0];
    const char16_t firstCapital = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    auto restMatches = [&](qsizetype i) {
        qsizetype k = 1;
        while (k < m && foldAZ(f[i + k]) == w[k])
            ++k;
        return k == m;
    };
    const qsizetype last = n - m; // the last place the word can start
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lower = _mm_set1_epi16(short(first));
    const __m128i capital = _mm_set1_epi16(short(firstCapital));
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lower), _mm_cmpeq_epi16(v, capital))));
        while (mask) {
            if (restMatches(i + std::countr_zero(mask) / 2))
                return true;
            mask &= mask - 1; // each code unit sets two bits
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= last; ++i)
        if ((f[i] == first || f[i] == firstCapital) && restMatches(i))
            return true;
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

namespace {

constexpr int kSearchSlice = 256;            // songs searched between two calls of the pump
constexpr int kSearchWorthTwoThreads = 8192; // below this a helper thread costs more than it saves

bool searchMatches(const SearchWords& search, const korvid::TSong& s) {
    return search.allIn(s.title) || search.allIn(s.album) || search.allIn(s.artist) ||
           search.allIn(s.Composer) || search.allIn(s.Comment);
}

// A search walks the songs a slice at a time, a helper thread taking slices beside this one on a
// large library; this thread calls the pump before each slice it takes. The walk reads its own
// shared copy of the table, so a library loaded during the pump never changes what the helper
// reads (the pump then throws, and the helper is stopped and waited for before that goes on).
QVector<int> searchSongs(const QVector<korvid::TSong>& table, const QString& text,
                         const std::function<void()>& pump) {
    const QVector<korvid::TSong> songs = table;
    const SearchWords search(text);
    const int n = int(songs.size());
    const int slices = (n + kSearchSlice - 1) / kSearchSlice;
    std::vector<char> hit(size_t(n), 0);
    std::atomic<int> next = 0;
    auto searchSlice = [&](int slice) {
        const int to = std::min(n, (slice + 1) * kSearchSlice);
        for (int i = slice * kSearchSlice; i < to; ++i)
            hit[size_t(i)] = searchMatches(search, songs[i]);
    };

    std::atomic<bool> stop = false;
    std::thread helper;
    if (n >= kSearchWorthTwoThreads && std::thread::hardware_concurrency() >= 2) {
        try {
            helper = std::thread([&] {
                for (int slice; !stop.load(std::memory_order_relaxed) && (slice = next++) < slices;)
                    searchSlice(slice);
            });
        } catch (const std::system_error&) {
            // no thread to be had: this one walks all of it
        }
    }
    const korvid::StopAndJoin join(helper, stop);

    for (;;) {
        if (pump)
            pump();
        const int slice = next++;
        if (slice >= slices)
            break;
        searchSlice(slice);
    }
    if (helper.joinable())
        helper.join();

    QVector<int> shown;
    for (int i = 0; i < n; ++i)
        if (hit[size_t(i)])
            shown.append(i);
    return shown;
}

} // namespace

QVector<int> songsToShow(const korvid::TiPod& ipod, ShowMode mode, const QStringList& list,
                         const std::function<void()>& pump) {
    QVector<int> shown;
    const QVector<korvid::TSong>& songs = ipod.Songs;
    if (mode == ShowMode::Nothing)
        return shown;
    if (mode == ShowMode::Search)
        return searchSongs(songs, list.value(0), pump);
    ListMatcher matcher(list);
    QSet<int32_t> ids;
    if (mode == ShowMode::SongIds)
        for (const QString& id : list)
            ids.insert(id.toInt());
    for (int i = 0; i < songs.size(); ++i) {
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
