#include "CollatedList.h"

#include "CollationKeys.h"
#include "ParallelRanges.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace korvid {

namespace {

using namespace collation;

QCollator caseBlindCollator() {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// Texts are case-folded before their keys are made: some collation back ends (the C locale's)
// keep case in their keys otherwise.
constexpr size_t kParallelKeys = 4000;
constexpr size_t kAhead = 8; // texts between a prefetch and the read
constexpr uint32_t kEmptySlot = UINT32_MAX;

// The order of a list of texts, each text's position among the others: index order among
// texts that compare equal, so the first met of an equal run comes first.
struct Ranked {
    std::vector<uint32_t> order; // indices into the texts, sorted
    std::vector<bool> startsRun; // per position in `order`: differs from the one before
};

// Eight key bytes from `k` on, big-endian, zero from the key's end on: comparing two of these
// compares those bytes of the C strings. A zero lowest byte means the key ended within them.
// Eight bytes are read whatever the key's length (see KeyBytes).
uint64_t keyWord(const char* k) {
    uint64_t word;
    std::memcpy(&word, k, 8);
    // The lowest flagged byte is the first zero one; the bytes from it on are cleared.
    const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
    if (zero)
        word &= (zero ^ (zero - 1)) >> 8;
    return __builtin_bswap64(word);
}

// A text of the list as the sort sees it: its key's first sixteen bytes inline, so nearly all
// comparisons stay inside the entries, and the text's place in the list for ties.
struct KeyedEntry {
    uint64_t head, next; // key bytes 0-7 and 8-15 (zero when the key ended within the first)
    uint32_t index;      // position in the list
    uint32_t keyAt;      // where its key starts in its part's key bytes
};

struct KeyedBefore {
    bool operator()(const KeyedEntry& a, const KeyedEntry& b) const {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.next != b.next)
            return a.next < b.next;
        return a.index < b.index;
    }
};

// Byte `b` (0-15) of an entry's inline key.
inline unsigned keyByte(const KeyedEntry& e, unsigned b) {
    return unsigned((b < 8 ? e.head >> (56 - 8 * b) : e.next >> (120 - 8 * b)) & 0xFF);
}

// Sorts entries that arrive in index order by their inline keys, a byte at a time from byte
// `b` on, with `spare` as room for as many entries. Each pass keeps the order among entries
// with the same byte, so entries whose keys agree throughout stay in index order. A byte the
// entries all share is passed over; short stretches are left to a comparison sort.
void sortByKeyBytes(KeyedEntry* e, KeyedEntry* spare, size_t n, unsigned b) {
    constexpr size_t kSmall = 48;
    while (n > 1 && b < 16) {
        if (n <= kSmall) {
            std::sort(e, e + n, KeyedBefore{});
            return;
        }
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++count[keyByte(e[i], b)];
        if (count[keyByte(e[0], b)] == n) { // all alike here
            if (keyByte(e[0], b) == 0)
                return; // the keys ended: they are equal, and in index order
            ++b;
            continue;
        }
        size_t start[256];
        for (size_t v = 0, at = 0; v < 256; ++v) {
            start[v] = at;
            at += count[v];
        }
        size_t fill[256];
        std::copy(start, start + 256, fill);
        for (size_t i = 0; i < n; ++i)
            spare[fill[keyByte(e[i], b)]++] = e[i];
        std::copy(spare, spare + n, e);
        // Byte 0 means the key ended: those are equal and already in order.
        for (size_t v = 1; v < 256; ++v)
            if (count[v] > 1)
                sortByKeyBytes(e + start[v], spare + start[v], count[v], b + 1);
        return;
    }
}

// True when the key goes on past its first sixteen bytes.
bool keyGoesOn(const KeyedEntry& e) {
    return (e.next & 0xFF) != 0;
}

// Texts met lately, by address: a load builds a recurring text once and shares it, so most
// repeats in a list such as the artists are the same text data and are passed over here without
// reading it. A slot keeps the last text that came to it; a repeat that finds another there goes
// on and is dropped as an equal key after the sort.
class RecentTexts {
public:
    bool seen(const QString& v) {
        const char16_t* d = reinterpret_cast<const char16_t*>(v.constData());
        const size_t slot = size_t((uintptr_t(d) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - kBits));
        Slot& s = slots_[slot];
        if (s.data == d && s.size == v.size())
            return true;
        s = {d, v.size()};
        return false;
    }

private:
    static constexpr int kBits = 12;
    struct Slot {
        const char16_t* data = nullptr;
        qsizetype size = -1;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(size_t(1) << kBits);
};

// The list by byte keys: each text is read once, on one of a few threads, while its key is made
// and its reference taken for the result; the keys are sorted by their first sixteen bytes and
// the list's index, and only runs that agree there are keyed further. Of equal keys the first met
// comes first and is the one kept.
class DistinctByKeys {
public:
    explicit DistinctByKeys(std::span<const QString* const> values)
        : values_(values), n_(values.size()),
          parts_(n_ < kParallelKeys ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4)),
          heldBytes_(new std::byte[n_ * sizeof(QString)]),
          held_(reinterpret_cast<QString*>(heldBytes_.get())), entries_(new KeyedEntry[n_]),
          spare_(new KeyedEntry[n_]), bytes_(parts_), kept_(parts_) {}

    // `makeKeyer()` gives each thread its key maker.
    template <typename MakeKeyer> QStringList run(const MakeKeyer& makeKeyer) {
        forEachRange(parts_, 2, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p)
                keyPart(p, makeKeyer());
        });
        mergeParts();
        cutBetweenRuns();
        forEachRange(parts_, 2, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p)
                settleRuns(p);
        });
        return gather();
    }

private:
    size_t firstOf(size_t p) const { return n_ * p / parts_; }
    size_t partOf(uint32_t index) const {
        size_t p = parts_ - 1;
        while (firstOf(p) > index)
            --p;
        return p;
    }

    // Keys part `p` of the texts, holding each text that reaches the sort, and sorts its entries.
    template <typename Keyer> void keyPart(size_t p, Keyer keyOf) {
        const size_t first = firstOf(p), last = firstOf(p + 1);
        const QString* const* values = values_.data();
        QString* held = held_;
        RecentTexts recent;
        KeyBytes& keys = bytes_[p].emplace((last - first) * 24);
        KeyedEntry* out = entries_.get() + first;
        for (size_t i = first; i < last; ++i) {
            // The songs and their texts lie far apart: ask for them well before they are read.
            if (i + 2 * kAhead < last)
                __builtin_prefetch(values[i + 2 * kAhead]);
            if (i + kAhead < last) {
                const char* d = reinterpret_cast<const char*>(values[i + kAhead]->constData());
                __builtin_prefetch(d - 16); // its reference count
                __builtin_prefetch(d);
            }
            const QString& v = *values[i];
            if (recent.seen(v))
                continue;
            new (held + i) QString(v);
            const uint32_t at = keyOf(keys, v);
            const char* k = keys.at(at);
            const uint64_t head = keyWord(k);
            *out++ = {head, (head & 0xFF) != 0 ? keyWord(k + 8) : 0, uint32_t(i), at};
        }
        kept_[p] = size_t(out - (entries_.get() + first));
        sortByKeyBytes(entries_.get() + first, spare_.get() + first, kept_[p], 0);
    }

    // The parts' sorted runs, moved together and merged.
    void mergeParts() {
        KeyedEntry* e = entries_.get();
        total_ = kept_[0];
        for (size_t p = 1; p < parts_; ++p) {
            std::move(e + firstOf(p), e + firstOf(p) + kept_[p], e + total_);
            std::inplace_merge(e, e + total_, e + total_ + kept_[p], KeyedBefore{});
            total_ += kept_[p];
        }
    }

    // Runs are independent, so the sorted entries are cut into stretches between runs, a stretch
    // to a thread.
    void cutBetweenRuns() {
        const KeyedEntry* e = entries_.get();
        repeat_.assign(total_, 0);
        cut_.assign(parts_ + 1, total_);
        cut_[0] = 0;
        for (size_t p = 1; p < parts_; ++p) {
            size_t c = std::max(cut_[p - 1], total_ * p / parts_);
            while (c > 0 && c < total_ && e[c].head == e[c - 1].head && e[c].next == e[c - 1].next)
                ++c;
            cut_[p] = c;
        }
        distinct_.assign(parts_, 0);
    }

    // Runs of stretch `p` that agree in their first sixteen bytes and go on are keyed again by
    // their next sixteen and sorted once more, as deep as they agree. Keys found equal throughout
    // are marked: all but the first of such a run are left out.
    void settleRuns(size_t p) {
        struct Run {
            size_t from, to, depth;
        };
        KeyedEntry* e = entries_.get();
        std::vector<Run> runs{{cut_[p], cut_[p + 1], 0}};
        while (!runs.empty()) {
            const Run run = runs.back();
            runs.pop_back();
            for (size_t i = run.from; i < run.to;) {
                size_t j = i + 1;
                while (j < run.to && e[j].head == e[i].head && e[j].next == e[i].next)
                    ++j;
                if (j - i > 1 && !keyGoesOn(e[i])) {
                    std::fill(repeat_.begin() + qsizetype(i + 1), repeat_.begin() + qsizetype(j), 1);
                } else if (j - i > 1) {
                    const size_t depth = run.depth + 16;
                    for (size_t r = i; r < j; ++r) {
                        const char* k = bytes_[partOf(e[r].index)]->at(e[r].keyAt) + depth;
                        e[r].head = keyWord(k);
                        e[r].next = (e[r].head & 0xFF) != 0 ? keyWord(k + 8) : 0;
                    }
                    sortByKeyBytes(e + i, spare_.get() + i, j - i, 0); // a run is in index order
                    runs.push_back({i, j, depth});
                }
                i = j;
            }
        }
        distinct_[p] = size_t(
            std::count(repeat_.begin() + qsizetype(cut_[p]), repeat_.begin() + qsizetype(cut_[p + 1]), 0));
    }

    // Each stretch moves its texts into its place in the list and lets go of its repeats.
    QStringList gather() {
        size_t listed = 0;
        std::vector<size_t> firstListed(parts_);
        for (size_t p = 0; p < parts_; ++p) {
            firstListed[p] = listed;
            listed += distinct_[p];
        }
        QStringList result(static_cast<qsizetype>(listed));
        QString* list = result.data();
        const KeyedEntry* e = entries_.get();
        forEachRange(parts_, 2, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p) {
                QString* out = list + firstListed[p];
                for (size_t i = cut_[p]; i < cut_[p + 1]; ++i) {
                    QString& text = held_[e[i].index];
                    if (!repeat_[i])
                        *out++ = std::move(text);
                    text.~QString();
                }
            }
        });
        return result;
    }

    std::span<const QString* const> values_;
    size_t n_;
    size_t parts_;
    // The texts that reach the sort, by index, and their entries: neither is set up beforehand
    // (each part fills its own stretch).
    std::unique_ptr<std::byte[]> heldBytes_;
    QString* held_;
    std::unique_ptr<KeyedEntry[]> entries_;
    std::unique_ptr<KeyedEntry[]> spare_;
    std::vector<std::optional<KeyBytes>> bytes_;
    std::vector<size_t> kept_;     // entries each part filled, from its first index on
    size_t total_ = 0;             // entries after the merge
    std::vector<uint8_t> repeat_;  // per sorted entry: an equal key comes before it
    std::vector<size_t> cut_;      // the stretches' bounds in the sorted entries
    std::vector<size_t> distinct_; // entries each stretch keeps
};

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

// Identical texts are dropped first and cheaply, so the collation sees each text once. A load
// builds a recurring text once and shares it, so most repeats are the same text data and are
// dropped by its address, without reading the text.
std::vector<const QString*> distinctByAddress(std::span<const QString* const> values) {
    std::vector<const QString*> shared;
    std::vector<const void*> data;
    std::vector<uint32_t> slots = emptySet(values.size());
    for (const QString* value : values) {
        const QString& v = *value;
        const void* d = v.constData();
        if (insertOnce(
                slots, uint32_t(data.size()), std::hash<const void*>{}(d),
                [&](uint32_t k) { return std::hash<const void*>{}(data[k]); },
                [&](uint32_t k) { return data[k] == d && shared[k]->size() == v.size(); })) {
            data.push_back(d);
            shared.push_back(&v);
        }
    }
    return shared;
}

// Then by content: the texts' hashes on a few threads (reading them is most of the cost).
std::vector<const QString*> distinctByContent(const std::vector<const QString*>& shared) {
    std::vector<size_t> hashes(shared.size());
    forEachRange(shared.size(), kParallelKeys, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            hashes[i] = qHash(QStringView(*shared[i]));
    });
    std::vector<const QString*> unique;
    std::vector<size_t> uniqueHashes;
    std::vector<uint32_t> slots = emptySet(shared.size());
    for (size_t i = 0; i < shared.size(); ++i)
        if (insertOnce(
                slots, uint32_t(unique.size()), hashes[i], [&](uint32_t k) { return uniqueHashes[k]; },
                [&](uint32_t k) { return *unique[k] == *shared[i]; })) {
            unique.push_back(shared[i]);
            uniqueHashes.push_back(hashes[i]);
        }
    return unique;
}

// The list by Qt's collator, for a locale ICU has no collation of its own for.
QStringList distinctByQtCollator(std::span<const QString* const> values) {
    const std::vector<const QString*> unique = distinctByContent(distinctByAddress(values));
    const Ranked ranked = rankByCollator(unique);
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

} // namespace

QStringList collatedDistinct(std::span<const QString* const> values) {
    const QByteArray name = collationLocale();
    if (name.isEmpty())
        return DistinctByKeys(values).run([] {
            return [](KeyBytes& keys, const QString& text) {
                return keys.append(text);
            };
        });
    if (Collation(name).opened())
        return DistinctByKeys(values).run([&] { return Collation(name); });
    // No collation of ICU's own for the locale: Qt's collator decides, text by text.
    return distinctByQtCollator(values);
}

bool collatedEqual(const QString& a, const QString& b) {
    static thread_local const QCollator collator = caseBlindCollator();
    return collator.compare(a.toCaseFolded(), b.toCaseFolded()) == 0;
}

} // namespace korvid
