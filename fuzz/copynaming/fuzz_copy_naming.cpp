// The copy plan's naming against titles and paths a player may hold: every target is one plain,
// new file name inside the chosen folder; ordinary names come out as they always have; an
// extractor pattern picks one named file and survives the command line whole.

#include "CommandLine.h"
#include "CopyNaming.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Songs are planned into one folder against the names taken so far, as one plan does.
constexpr int kMaxSongs = 16;

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool ordinary(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.isSurrogate() ||
            c == QLatin1Char('/'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // UTF-16 as the database stores it, any code unit allowed; U+FFFF separates the fields:
    // title, colon path, title, colon path, ...
    const QString input = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const QList<QStringView> fields = QStringView(input).split(QChar(0xFFFF));

    const QString folder = QStringLiteral("/fuzz/chosen");
    QSet<QByteArray> taken;
    const auto exists = [&](const QString& path) {
        return taken.contains(QFile::encodeName(path));
    };
    for (qsizetype i = 0; i + 1 < fields.size() && i < 2 * kMaxSongs; i += 2) {
        const QString title = fields[i].toString();
        const QString colonPath = fields[i + 1].toString();

        const QString target = music::planTarget(folder, title, colonPath, exists);
        require(target.startsWith(folder + QLatin1Char('/')));
        const QString name = target.mid(folder.size() + 1);
        require(music::isPlainFileName(name));
        const QByteArray bytes = QFile::encodeName(name);
        require(!bytes.isEmpty() && bytes != "." && bytes != ".." && !bytes.contains('/') &&
                !bytes.contains('\0'));
        require(music::folderOf(target) == folder + QLatin1Char('/'));
        require(!taken.contains(QFile::encodeName(target)));
        taken.insert(QFile::encodeName(target));

        const QString plain = music::CleanFileName(title) + music::extensionOf(colonPath);
        if (ordinary(plain))
            require(music::targetPathFor(folder, title, colonPath) == folder + QLatin1Char('/') + plain);

        const QString source = music::sourcePathFor(music::itiPodMAC, colonPath, {});
        const QString pattern = music::extractorPatternFor(source);
        if (!pattern.isEmpty()) {
            require(pattern == QLatin1Char('*') + source);
            require(!source.contains(QLatin1Char('*')) && !source.contains(QLatin1Char('?')));
            require(source.startsWith(QLatin1Char('\\')));
            require(music::isPlainFileName(music::lastComponent(source)));
            require(korvid::splitCommandLine(korvid::quoteArgument(pattern)) == QStringList{pattern});
        }
    }
    return 0;
}
