// Any arguments (the input split at zero bytes, as a program receives them): parsing ends with a
// command or a usage error, every pattern it yields can be matched, and every text the extractor
// may print about them escapes to something without control characters that reads back as the
// text itself.

#include "CommandLine.h"
#include "PathPattern.h"
#include "TerminalText.h"

#include <cstdlib>

namespace {

void expectRoundTrip(const QString& text) {
    const QString printed = extractor::terminalText(text);
    for (QChar c : printed)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            std::abort();
    if (extractor::fromTerminalText(printed) != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace extractor;
    QStringList args;
    for (const QByteArray& arg :
         QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0'))
        args << QString::fromUtf8(arg);
    const CommandLine c = parseCommandLine(args);
    if (c.error.isEmpty() && c.kind != CommandLine::Kind::Help && c.drive.isEmpty())
        std::abort();
    expectRoundTrip(c.error);
    expectRoundTrip(c.drive);
    expectRoundTrip(c.outputFolder);
    for (const QString& p : c.patterns) {
        expectRoundTrip(p);
        const PathPattern pattern(p, c.recursive);
        (void)pattern.matches(QStringLiteral("iPod_Control/iTunes/iTunesDB"), QStringLiteral("iTunesDB"));
        (void)pattern.matches(p, p.section(QLatin1Char('/'), -1));
    }
    return 0;
}
