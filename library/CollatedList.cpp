#include "CollatedList.h"

#include "ParallelRanges.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace korvid {

namespace {

QCollator caseBlindCollator() {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// Texts are case-folded before their keys are made: some collation back ends (the C locale's)
// keep case in their keys otherwise.
constexpr size_t kParallelKeys = 4000;
constexpr uint32_t kEmptySlot = UINT32_MAX;

// The order of a list of texts, each text's position among the others: index order among
// texts that compare equal, so the first met of an equal run comes first.
struct Ranked {
    std::vector<uint32_t> order; // indices into the texts, sorted
    std::vector<bool> startsRun; // per position in `order`: differs from the one before
};

// The C locale's key of a text: its case-folded form's UTF-8, compared as a C string (it ends at
// the first NUL), written to `out` with a NUL behind it. Case folding of ASCII is A-Z to a-z and
// its UTF-8 is itself, so a plain ASCII text needs neither Qt's folding nor a conversion; any
// other text is folded by Qt, and encoded here unless it holds a surrogate (Qt's own encoder
// decides what a lone one becomes).
void appendByteKey(const QString& text, std::string& out) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype ascii = 0;
    while (ascii < n && p[ascii] < 0x80)
        ++ascii;
    if (ascii == n) {
        const size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        char* k = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            k[i] = char(p[i] >= 'A' && p[i] <= 'Z' ? p[i] + ('a' - 'A') : p[i]);
        k[n] = '\0';
        return;
    }
    const QString folded = text.toCaseFolded();
    const char16_t* f = reinterpret_cast<const char16_t*>(folded.constData());
    const qsizetype m = folded.size();
    const size_t at = out.size();
    out.resize(at + 3 * size_t(m) + 1);
    char* k = out.data() + at;
    for (qsizetype i = 0; i < m; ++i) {
        const char16_t u = f[i];
        if (u < 0x80) {
            *k++ = char(u);
        } else if (u < 0x800) {
            *k++ = char(0xC0 | u >> 6);
            *k++ = char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            const QByteArray utf8 = folded.toUtf8();
            out.resize(at);
            out.append(utf8.constData(), size_t(utf8.size()));
            out.push_back('\0');
            return;
        } else {
            *k++ = char(0xE0 | u >> 12);
            *k++ = char(0x80 | (u >> 6 & 0x3F));
            *k++ = char(0x80 | (u & 0x3F));
        }
    }
    *k++ = '\0';
    out.resize(size_t(k - out.data()));
}

// Eight key bytes from `k` on, big-endian, zero from the key's end on: comparing two of these
// compares those bytes of the C strings. A zero lowest byte means the key ended within them.
uint64_t keyWord(const char* k) {
    uint64_t word = 0;
    bool ended = false;
    for (int b = 0; b < 8; ++b) {
        ended = ended || k[b] == '\0';
        word = word << 8 | (ended ? 0 : uint8_t(k[b]));
    }
    return word;
}

// The keys are laid end to end and sorted eight bytes at a time: by their first eight, then each
// run that agrees there (and goes on) by the next eight, and so on. Only integers are compared,
// and the index decides among equal keys, so the first met of an equal run comes first.
Ranked rankByBytes(const std::vector<const QString*>& texts) {
    const size_t n = texts.size();
    const size_t parts = n < kParallelKeys ? 1 : 4;
    std::vector<std::string> bytes(parts);
    std::vector<std::vector<uint32_t>> starts(parts);
    forEachRange(parts, 2, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            const size_t first = n * p / parts, last = n * (p + 1) / parts;
            starts[p].reserve(last - first);
            for (size_t i = first; i < last; ++i) {
                starts[p].push_back(uint32_t(bytes[p].size()));
                appendByteKey(*texts[i], bytes[p]);
            }
            bytes[p].append(8, '\0'); // a word read near the last key's end stays inside
        }
    });
    std::vector<const char*> key(n);
    struct Entry {
        uint64_t word;
        uint32_t index;
    };
    std::vector<Entry> entries(n);
    for (size_t p = 0, i = 0; p < parts; ++p)
        for (uint32_t start : starts[p]) {
            key[i] = bytes[p].data() + start;
            entries[i] = {keyWord(key[i]), uint32_t(i)};
            ++i;
        }
    auto byWord = [](const Entry& a, const Entry& b) {
        return a.word < b.word || (a.word == b.word && a.index < b.index);
    };
    struct Run {
        size_t from, to, depth;
    };
    std::vector<Run> runs{{0, n, 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        std::sort(entries.begin() + qsizetype(run.from), entries.begin() + qsizetype(run.to), byWord);
        for (size_t i = run.from; i < run.to;) {
            size_t j = i + 1;
            while (j < run.to && entries[j].word == entries[i].word)
                ++j;
            if (j - i > 1 && (entries[i].word & 0xFF) != 0) {
                for (size_t k = i; k < j; ++k)
                    entries[k].word = keyWord(key[entries[k].index] + run.depth + 8);
                runs.push_back({i, j, run.depth + 8});
            }
            i = j;
        }
    }
    Ranked r;
    r.order.resize(n);
    r.startsRun.resize(n);
    for (size_t i = 0; i < n; ++i) {
        r.order[i] = entries[i].index;
        r.startsRun[i] = i == 0 || std::strcmp(key[entries[i - 1].index], key[entries[i].index]) != 0;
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

namespace {

// Inserts into an open-addressing set of indices (never more than half full) unless an equal
// entry is there; true when inserted.
template <typename Hash, typename Equal>
bool insertOnce(std::vector<uint32_t>& slots, uint32_t index, size_t hash, Hash hashOf, Equal equal) {
    const size_t mask = slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        if (slots[s] == kEmptySlot) {
            slots[s] = index;
            return true;
        }
        if (hashOf(slots[s]) == hash && equal(slots[s]))
            return false;
    }
}

std::vector<uint32_t> emptySet(size_t entries) {
    return std::vector<uint32_t>(std::bit_ceil(std::max<size_t>(entries, 4) * 2), kEmptySlot);
}

} // namespace

QStringList collatedDistinct(qsizetype count, const std::function<const QString&(qsizetype)>& value) {
    // Identical texts are dropped first and cheaply, so the collation sees each text once. A
    // load builds a recurring text once and shares it, so most repeats are the same text data
    // and are dropped by its address, without reading the text.
    std::vector<const QString*> shared;
    {
        std::vector<const void*> data;
        std::vector<uint32_t> slots = emptySet(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const QString& v = value(i);
            const void* d = v.constData();
            if (insertOnce(
                    slots, uint32_t(data.size()), std::hash<const void*>{}(d),
                    [&](uint32_t k) { return std::hash<const void*>{}(data[k]); },
                    [&](uint32_t k) { return data[k] == d && shared[k]->size() == v.size(); })) {
                data.push_back(d);
                shared.push_back(&v);
            }
        }
    }
    // Then by content: the texts' hashes on a few threads (reading them is most of the cost).
    std::vector<size_t> hashes(shared.size());
    forEachRange(shared.size(), kParallelKeys, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            hashes[i] = qHash(QStringView(*shared[i]));
    });
    std::vector<const QString*> unique;
    std::vector<size_t> uniqueHashes;
    {
        std::vector<uint32_t> slots = emptySet(shared.size());
        for (size_t i = 0; i < shared.size(); ++i)
            if (insertOnce(
                    slots, uint32_t(unique.size()), hashes[i], [&](uint32_t k) { return uniqueHashes[k]; },
                    [&](uint32_t k) { return *unique[k] == *shared[i]; })) {
                unique.push_back(shared[i]);
                uniqueHashes.push_back(hashes[i]);
            }
    }
    const Ranked ranked =
        QLocale::system().language() == QLocale::C ? rankByBytes(unique) : rankByCollator(unique);
    std::vector<uint32_t> kept;
    kept.reserve(ranked.order.size());
    for (size_t i = 0; i < ranked.order.size(); ++i)
        if (ranked.startsRun[i])
            kept.push_back(ranked.order[i]);
    // Each copy counts a reference in the text's own memory: filled on a few threads too.
    QStringList result(qsizetype(kept.size()));
    QString* out = result.data();
    forEachRange(kept.size(), kParallelKeys, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out[i] = *unique[kept[i]];
    });
    return result;
}

bool collatedEqual(const QString& a, const QString& b) {
    static thread_local const QCollator collator = caseBlindCollator();
    return collator.compare(a.toCaseFolded(), b.toCaseFolded()) == 0;
}

} // namespace korvid
