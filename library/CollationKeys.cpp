#include "CollationKeys.h"
#include "CollatedList.h"

#include <QLocale>

namespace korvid {

namespace collation {

// The key of a text with a code point that folds to more than one, or a surrogate, written
// at the end; gives the end of what it wrote.
char* KeyBytes::appendFoldedByQt(const QString& text) {
    const QString folded = text.toCaseFolded();
    const char16_t* f = reinterpret_cast<const char16_t*>(folded.constData());
    const size_t m = size_t(folded.size());
    char* const start = room(3 * m + 1);
    char* k = start;
    for (size_t j = 0; j < m; ++j) {
        if (f[j] >= 0xD800 && f[j] < 0xE000) {
            std::fill(start, k, '\0');
            const QByteArray utf8 = folded.toUtf8();
            k = room(size_t(utf8.size()) + 1);
            std::memcpy(k, utf8.constData(), size_t(utf8.size()));
            return k + utf8.size();
        }
        appendUtf8(f[j], k);
    }
    return k;
}

Collation::Collation(const QByteArray& locale, bool plainKeysNow) : locale_(locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.constData(), &status);
    if (U_FAILURE(status)) {
        collator_ = nullptr;
        return;
    }
    const std::pair<UColAttribute, UColAttributeValue> settings[] = {
        {UCOL_NORMALIZATION_MODE, UCOL_ON},
        {UCOL_STRENGTH, UCOL_SECONDARY}, // case-blind
        {UCOL_NUMERIC_COLLATION, UCOL_OFF},
        {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
    };
    for (const auto& [attribute, value] : settings) {
        status = U_ZERO_ERROR;
        ucol_setAttribute(collator_, attribute, value, &status);
    }
    plain_ = PlainKeys::of(locale, collator_, plainKeysNow);
}

QByteArray collationLocale() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        return {};
    return locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
}

} // namespace collation

using namespace collation;

QByteArray collationKeyOf(const QString& text) {
    const QByteArray name = collationLocale();
    KeyBytes keys(64);
    if (name.isEmpty())
        return QByteArray(keys.at(keys.append(text)));
    Collation collation(name, true);
    if (!collation.opened())
        return {};
    return QByteArray(keys.at(collation(keys, text)));
}

} // namespace korvid
