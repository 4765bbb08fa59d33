#include "PathPattern.h"

namespace extractor {

namespace {

bool wildcardMatch(const QList<uint>& pattern, const QList<uint>& text) {
    // Greedy match with one remembered star: linear in practice, never exponential.
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == uint('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == uint('?') || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == uint('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

QList<uint> foldForMatch(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.contains(QLatin1String("//")))
        s.replace(QLatin1String("//"), QLatin1String("/"));
    return s.normalized(QString::NormalizationForm_C).toCaseFolded().toUcs4();
}

PathPattern::PathPattern(const QString& pattern, bool recursive) : original_(pattern) {
    units_ = foldForMatch(pattern);
    nameOnly_ = recursive && !units_.contains(uint('/'));
    if (!nameOnly_ && (units_.isEmpty() || (units_.front() != uint('/') && units_.front() != uint('*'))))
        units_.prepend(uint('/'));
}

bool PathPattern::matches(const QString& path, const QString& name) const {
    if (nameOnly_)
        return wildcardMatch(units_, foldForMatch(name));
    return wildcardMatch(units_, foldForMatch(QLatin1Char('/') + path));
}

} // namespace extractor
