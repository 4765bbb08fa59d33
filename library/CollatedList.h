#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>

namespace korvid {

// The catalogue's list of distinct values: sorted by the user's locale collation without regard
// to case; of values that compare equal that way, the first met stays. `values` are in table
// order; the texts must stay alive during the call.
QStringList collatedDistinct(std::span<const QString* const> values);

// The bytes `collatedDistinct` orders `text` by under the user's locale, without the zero that
// ends them; empty where no collation key of ICU's decides.
QByteArray collationKeyOf(const QString& text);

// True when the two texts are equal under the same comparison.
bool collatedEqual(const QString& a, const QString& b);

} // namespace korvid
