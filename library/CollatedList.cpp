#include "CollatedList.h"

#include "ParallelRanges.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvid {

namespace {

QCollator caseBlindCollator() {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

std::u16string_view view(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// Texts are case-folded before their keys are made: some collation back ends (the C locale's)
// keep case in their keys otherwise.
constexpr size_t kParallelKeys = 4000;

// The order of a list of texts, each text's position among the others: index order among
// texts that compare equal, so the first met of an equal run comes first.
struct Ranked {
    std::vector<uint32_t> order; // indices into the texts, sorted
    std::vector<bool> startsRun; // per position in `order`: differs from the one before
};

// The C locale's collation is the byte order of the folded text's UTF-8, read as a C string
// (it ends at the first NUL). Its keys are laid end to end and sorted by their first eight
// bytes, the rest compared only where those agree.
Ranked rankByBytes(const std::vector<const QString*>& texts) {
    const size_t n = texts.size();
    struct Part {
        std::string bytes;
        std::vector<size_t> starts;
    };
    const size_t parts = n < kParallelKeys ? 1 : 4;
    std::vector<Part> made(parts);
    forEachRange(parts, 2, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            Part& part = made[p];
            for (size_t i = n * p / parts; i < n * (p + 1) / parts; ++i) {
                const QByteArray key = texts[i]->toCaseFolded().toUtf8();
                part.starts.push_back(part.bytes.size());
                part.bytes.append(key.constData(), size_t(key.size()));
                part.bytes.push_back('\0');
            }
        }
    });
    std::vector<const char*> key(n);
    struct Entry {
        uint64_t prefix; // the key's first eight bytes, big-endian, zero behind its end
        uint32_t index;
    };
    std::vector<Entry> entries(n);
    for (size_t p = 0, i = 0; p < parts; ++p)
        for (size_t start : made[p].starts) {
            const char* k = made[p].bytes.data() + start;
            key[i] = k;
            uint64_t prefix = 0;
            bool ended = false;
            for (int b = 0; b < 8; ++b) {
                ended = ended || k[b] == '\0';
                prefix = prefix << 8 | (ended ? 0 : uint8_t(k[b]));
            }
            entries[i] = {prefix, uint32_t(i)};
            ++i;
        }
    auto compare = [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        if ((a.prefix & 0xFF) == 0) // the key ended within its first eight bytes
            return 0;
        return std::strcmp(key[a.index] + 8, key[b.index] + 8);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int c = compare(a, b);
        return c < 0 || (c == 0 && a.index < b.index);
    });
    Ranked r;
    r.order.resize(n);
    r.startsRun.resize(n);
    for (size_t i = 0; i < n; ++i) {
        r.order[i] = entries[i].index;
        r.startsRun[i] = i == 0 || compare(entries[i - 1], entries[i]) != 0;
    }
    return r;
}

// Any other locale: the collator's own sort keys, made on a few threads when there are many
// (for a list such as the titles, where nearly every text differs, they are most of the work).
Ranked rankByCollator(const std::vector<const QString*>& texts) {
    const size_t n = texts.size();
    std::vector<std::optional<QCollatorSortKey>> keys(n);
    forEachRange(n, kParallelKeys, [&](size_t from, size_t to) {
        const QCollator collator = caseBlindCollator(); // one per thread
        for (size_t i = from; i < to; ++i)
            keys[i].emplace(collator.sortKey(texts[i]->toCaseFolded()));
    });
    Ranked r;
    r.order.resize(n);
    std::iota(r.order.begin(), r.order.end(), uint32_t(0));
    std::sort(r.order.begin(), r.order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keys[a]->compare(*keys[b]);
        return c < 0 || (c == 0 && a < b);
    });
    r.startsRun.resize(n);
    for (size_t i = 0; i < n; ++i)
        r.startsRun[i] = i == 0 || keys[r.order[i - 1]]->compare(*keys[r.order[i]]) != 0;
    return r;
}

} // namespace

QStringList collatedDistinct(qsizetype count, const std::function<const QString&(qsizetype)>& value) {
    // Identical texts are dropped first and cheaply, so the collation sees each text once.
    std::vector<const QString*> unique;
    std::unordered_set<std::u16string_view> seen;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& v = value(i);
        if (seen.insert(view(v)).second)
            unique.push_back(&v);
    }
    const Ranked ranked =
        QLocale::system().language() == QLocale::C ? rankByBytes(unique) : rankByCollator(unique);
    QStringList result;
    result.reserve(qsizetype(unique.size()));
    for (size_t i = 0; i < ranked.order.size(); ++i)
        if (ranked.startsRun[i])
            result.append(*unique[ranked.order[i]]);
    return result;
}

bool collatedEqual(const QString& a, const QString& b) {
    static thread_local const QCollator collator = caseBlindCollator();
    return collator.compare(a.toCaseFolded(), b.toCaseFolded()) == 0;
}

} // namespace korvid
