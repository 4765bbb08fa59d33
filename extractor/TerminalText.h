#pragma once

#include <QString>

namespace extractor {

// Names from a player as they may be printed: a name can hold any character, and control
// characters reaching a terminal move the cursor, rewrite earlier lines or change its state.
// The escape is reversible: '\' is written "\\"; C0 and C1 controls and DEL as "\xHH";
// characters that reorder or break lines on display (U+200E, U+200F, U+2028 to U+202E,
// U+2066 to U+2069) and unpaired surrogates as "\u{HHHH}". Everything else is unchanged.
QString terminalText(const QString& text);

// The text back from terminalText's output. Malformed escapes are kept as they stand.
QString fromTerminalText(const QString& text);

} // namespace extractor
