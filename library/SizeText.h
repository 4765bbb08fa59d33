#pragma once

#include <QString>

namespace korvid {

// A number in the general floating-point form of the player software's home platform:
// up to `precision` significant digits, fixed notation unless the value is below 0.00001
// or needs more digits left of the point, then d.dddE-n. No group separators.
QString generalFloatText(double value, int precision, const QString& decimalPoint);

// The song table's size text: bytes in megabytes, cut two characters behind a "." (only a
// "."; other decimal points keep every digit), followed by "MB".
QString songSizeText(qint64 bytes, const QString& decimalPoint);

} // namespace korvid
