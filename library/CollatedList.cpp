#include "CollatedList.h"

#include "ParallelRanges.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>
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

// Sort keys of the texts, on a few threads when there are many: computing them is most of
// the work for a list such as the titles, where nearly every text differs.
std::vector<QCollatorSortKey> sortKeys(const std::vector<const QString*>& texts) {
    const size_t n = texts.size();
    std::vector<std::optional<QCollatorSortKey>> keys(n);
    auto work = [&](size_t from, size_t to) {
        const QCollator collator = caseBlindCollator(); // one per thread
        for (size_t i = from; i < to; ++i)
            // Folded first: some collation back ends (the C locale's) keep case in their keys.
            keys[i].emplace(collator.sortKey(texts[i]->toCaseFolded()));
    };
    forEachRange(n, 4000, work);
    std::vector<QCollatorSortKey> out;
    out.reserve(n);
    for (auto& k : keys)
        out.push_back(std::move(*k));
    return out;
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
    const std::vector<QCollatorSortKey> keys = sortKeys(unique);
    std::vector<size_t> order(unique.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stable: among texts that compare equal the one met first comes first and is kept.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    QStringList result;
    result.reserve(qsizetype(unique.size()));
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || keys[order[i - 1]].compare(keys[order[i]]) != 0)
            result.append(*unique[order[i]]);
    return result;
}

bool collatedEqual(const QString& a, const QString& b) {
    static thread_local const QCollator collator = caseBlindCollator();
    return collator.compare(a.toCaseFolded(), b.toCaseFolded()) == 0;
}

} // namespace korvid
