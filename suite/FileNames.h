#pragma once

#include <QChar>
#include <QString>

namespace suite {

// C0 and C1 control characters and DEL: never part of a name the suite writes.
bool isNameControl(QChar c);

// The name with what cannot stand in one file name on this system, or would make it hard to
// see, deleted: "/", NUL and other control characters, and surrogate halves without their
// partner (they would all encode to the same bytes, so two different names could meet on disk).
// Deleting only: an empty, "." or ".." result is left for the caller to refuse.
QString withoutUnsafeNameChars(const QString& name);

} // namespace suite
