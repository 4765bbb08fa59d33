// Any parameter text splits without failing, and any text quoted with quoteArgument comes back
// as exactly one argument, also among others.

#include "CommandLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)korvid::splitCommandLine(text);
    const QStringList once = korvid::splitCommandLine(korvid::quoteArgument(text));
    if (once != QStringList{text})
        std::abort();
    const QStringList among =
        korvid::splitCommandLine(QStringLiteral("e ") + korvid::quoteArgument(text) + QStringLiteral(" -y"));
    if (among != (QStringList{QStringLiteral("e"), text, QStringLiteral("-y")}))
        std::abort();
    return 0;
}
